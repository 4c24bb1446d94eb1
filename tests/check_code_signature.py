#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks the ad-hoc code signature of a 64-bit Mach-O file, as macOS on Apple
silicon checks it before it runs any of the file's code: LC_CODE_SIGNATURE points
at a signature that covers every byte before it, whose code directory is ad hoc
(no certificate) and holds the SHA-256 hash of each page, and every page of the
file matches its hash. A file changed after the linker signed it fails.

    check_code_signature.py FILE
"""
import hashlib
import struct
import sys

LC_CODE_SIGNATURE = 0x1D
SUPERBLOB = 0xFADE0CC0
CODE_DIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
HASH_SHA256 = 2


def fail(path, why):
    sys.exit(f"FAIL: {path}: {why}")


def main(path):
    data = open(path, "rb").read()
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    if magic != 0xFEEDFACF:
        fail(path, "not a 64-bit little-endian Mach-O file")
    signature = None
    offset = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, offset)
        if cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", data, offset + 8)
        offset += size
    if signature is None:
        fail(path, "no LC_CODE_SIGNATURE")
    start, length = signature
    blob = data[start:start + length]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != SUPERBLOB:
        fail(path, "the signature is not a signature blob")
    directories = []
    for i in range(count):
        _, at = struct.unpack_from(">II", blob, 12 + 8 * i)
        if struct.unpack_from(">I", blob, at)[0] == CODE_DIRECTORY:
            directories.append(at)
    if len(directories) != 1:
        fail(path, f"{len(directories)} code directories, not one")
    at = directories[0]
    (_, _, _, flags, hash_offset, ident_offset, _, pages, limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, at)
    if not flags & CS_ADHOC:
        fail(path, f"the signature is not ad hoc (flags 0x{flags:x})")
    if hash_type != HASH_SHA256 or hash_size != 32:
        fail(path, f"hash type {hash_type} of {hash_size} bytes, not SHA-256")
    if limit != start:
        fail(path, f"the signature covers {limit} bytes, not the {start} before it")
    page = 1 << page_shift
    if pages != (limit + page - 1) // page:
        fail(path, f"{pages} page hashes for {limit} bytes")
    for k in range(pages):
        want = blob[at + hash_offset + k * hash_size:at + hash_offset + (k + 1) * hash_size]
        if hashlib.sha256(data[k * page:min((k + 1) * page, limit)]).digest() != want:
            fail(path, f"page {k} does not match its hash")
    ident = blob[at + ident_offset:blob.index(b"\0", at + ident_offset)].decode()
    print(f"ok: {path}: ad-hoc signature of {pages} pages, identifier {ident}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_code_signature.py FILE")
    main(sys.argv[1])
