# SPDX-License-Identifier: BSD-3-Clause
library(testthat)
library(velkor)

test_check("velkor")
