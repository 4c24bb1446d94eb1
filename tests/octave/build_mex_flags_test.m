% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function build_mex_flags_test
% The options that build_mex's MATLAB branch gives mex for each compiler family:
% MATLAB is not run here, so the branch is checked through its --matlab-args entry.
  msvc = build_mex('--matlab-args', 'Microsoft', 'MSVCPP170', 'windows');
  expect_args(msvc, {'COMPFLAGS=$COMPFLAGS /std:c++17 /EHsc /fp:precise'}, 'MSVC');
  gnu = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math';
  mingw = build_mex('--matlab-args', 'GNU', 'mingw64', 'windows');
  expect_args(mingw, {gnu, 'LDFLAGS=$LDFLAGS -static'}, 'MinGW-w64');
  clang = build_mex('--matlab-args', 'Apple', 'Clang++', 'mac');
  expect_args(clang, {[gnu ' -fvisibility=hidden']}, 'Clang on macOS');
  gcc = build_mex('--matlab-args', 'GNU', 'g++', 'linux');
  expect_args(gcc, {[gnu ' -fvisibility=hidden']}, 'GCC on Linux');
  for a = [msvc, mingw, clang, gcc]
    if ~isempty(strfind(a{1}, 'contract=fast')) || ~isempty(strfind(a{1}, '/fp:contract')) || ...
       ~isempty(strfind(a{1}, 'fast-math')) && isempty(strfind(a{1}, '-fno-fast-math'))
      error('build_mex_flags_test: "%s" allows contraction or fast-math', a{1});
    end
  end
end

function expect_args(got, want, what)
  if ~isequal(got, want)
    error('build_mex_flags_test: %s gets {%s}, not {%s}', what, strjoin(got, ' | '), strjoin(want, ' | '));
  end
end
