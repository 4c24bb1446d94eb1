% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function build_mex_flags_test
% The options that build_mex's MATLAB branch gives mex for each compiler family:
% MATLAB is not run here, so the branch is checked through its --matlab-args entry.
  msvc = build_mex('--matlab-args', 'Microsoft', 'MSVCPP170', 'windows');
  expect_args(msvc, {'COMPFLAGS=$COMPFLAGS /std:c++17 /EHsc /fp:precise'}, 'MSVC');
  gnu = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math -fvisibility=hidden -fvisibility-inlines-hidden';
  mingw = build_mex('--matlab-args', 'GNU', 'mingw64', 'windows');
  expect_args(mingw, {gnu, 'LDFLAGS=$LDFLAGS -static'}, 'MinGW-w64');
  gcc = build_mex('--matlab-args', 'GNU', 'g++', 'linux');
  expect_args(gcc, {gnu}, 'GCC on Linux');
  clangLinux = build_mex('--matlab-args', 'LLVM', 'clang++', 'linux');
  expect_args(clangLinux, {gnu}, 'Clang on Linux');

  % macOS, by what the options do, whatever mex calls Xcode's compiler: the flags
  % of buildtools/lists.txt and the export list of its entry points.
  lists = fileread(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'buildtools', 'lists.txt'));
  fpFlags = list_values(lists, 'FP_FLAGS_GNU');
  exported = strcat('_', list_values(lists, 'EXPORTED_FUNCTIONS'));
  macs = {};
  for name = {'Clang++', 'Xcode Clang++'}
    mac = build_mex('--matlab-args', 'Apple', name{1}, 'mac');
    what = ['Clang on macOS (' name{1} ')'];
    compile = words_after(mac, 'CXXFLAGS=$CXXFLAGS', what);
    for flag = [{'-std=c++17', '-fvisibility=hidden'}, fpFlags]
      if ~any(strcmp(compile, flag{1}))
        error('build_mex_flags_test: %s compiles without %s', what, flag{1});
      end
    end
    link = words_after(mac, 'LDFLAGS=$LDFLAGS', what);
    exports = regexprep(link(strncmp(link, '-Wl,-exported_symbol,', 21)), '^-Wl,-exported_symbol,', '');
    if ~isequal(sort(exports), sort(exported)) || numel(link) ~= numel(exports)
      error('build_mex_flags_test: %s links with {%s}, not the exports {%s}', what, ...
            strjoin(link, ' '), strjoin(exported, ' '));
    end
    macs = [macs, mac];
  end
  for a = [msvc, mingw, gcc, clangLinux, macs]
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

function values = list_values(text, name)
  % The values of the line NAME = ... of buildtools/lists.txt.
  line = regexp(text, ['(?m)^' name '\s*=\s*([^\r\n]*)'], 'tokens', 'once');
  values = regexp(strtrim(line{1}), '\s+', 'split');
end

function words = words_after(args, lead, what)
  % The words of the one argument that starts with LEAD, after LEAD.
  hit = args(strncmp(args, lead, numel(lead)));
  if numel(hit) ~= 1
    error('build_mex_flags_test: %s has %d arguments starting with %s', what, numel(hit), lead);
  end
  words = regexp(strtrim(hit{1}(numel(lead) + 1:end)), '\s+', 'split');
end
