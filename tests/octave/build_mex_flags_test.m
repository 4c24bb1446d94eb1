% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function build_mex_flags_test
% What the options that build_mex's MATLAB branch gives mex do, for each compiler
% family: MATLAB is not run here, so the branch is checked through its
% --matlab-args entry, against the flags of buildtools/lists.txt. Every family
% keeps the compiler's own options ($COMPFLAGS or $CXXFLAGS) and adds the list's
% standard and floating-point flags for it (the GNU families their hidden
% visibility too); MSVC adds /EHsc; MinGW-w64 links with the list's MinGW flags,
% macOS with the export list of its entry points and nothing else; on Linux mex's
% own export list is left alone. No family allows contraction or fast-math.
  lists = fileread(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'buildtools', 'lists.txt'));
  gnu = [list_values(lists, 'STD_FLAGS_GNU'), list_values(lists, 'FP_FLAGS_GNU'), ...
         list_values(lists, 'VISIBILITY_FLAGS_GNU')];
  msvc = [list_values(lists, 'STD_FLAGS_MSVC'), {'/EHsc'}, list_values(lists, 'FP_FLAGS_MSVC')];
  exports = strcat('-Wl,-exported_symbol,_', list_values(lists, 'EXPORTED_FUNCTIONS'));
  mingw = list_values(lists, 'LINK_FLAGS_MINGW');
  cxx = 'CXXFLAGS=$CXXFLAGS';
  ld = 'LDFLAGS=$LDFLAGS';
  % {what, Manufacturer, ShortName, platform, compile options' lead, flags they
  %  hold, link options' lead (empty: none), the link options' words exactly}
  families = {
    'MSVC',                           'Microsoft', 'MSVCPP170',     'windows', 'COMPFLAGS=$COMPFLAGS', msvc, '', {}
    'MinGW-w64',                      'GNU',       'mingw64',       'windows', cxx, gnu, ld, mingw
    'GCC on Linux',                   'GNU',       'g++',           'linux',   cxx, gnu, '', {}
    'Clang on Linux',                 'LLVM',      'clang++',       'linux',   cxx, gnu, '', {}
    'Clang on macOS (Clang++)',       'Apple',     'Clang++',       'mac',     cxx, gnu, ld, exports
    'Clang on macOS (Xcode Clang++)', 'Apple',     'Xcode Clang++', 'mac',     cxx, gnu, ld, exports
  };
  for k = 1:size(families, 1)
    [what, manufacturer, shortname, platform, lead, flags, linkLead, linkFlags] = families{k, :};
    args = build_mex('--matlab-args', manufacturer, shortname, platform);
    compile = words_after(args, lead, what);
    for flag = flags
      if ~any(strcmp(compile, flag{1}))
        error('build_mex_flags_test: %s compiles without %s: {%s}', what, flag{1}, strjoin(args, ' | '));
      end
    end
    if isempty(linkLead)
      if numel(args) ~= 1
        error('build_mex_flags_test: %s passes more than its compile options: {%s}', what, strjoin(args, ' | '));
      end
    else
      link = words_after(args, linkLead, what);
      if ~isequal(sort(link), sort(linkFlags)) || numel(args) ~= 2
        error('build_mex_flags_test: %s links with {%s}, not with {%s}', what, strjoin(args, ' | '), ...
              strjoin(linkFlags, ' '));
      end
    end
    for a = args
      if ~isempty(strfind(a{1}, 'contract=fast')) || ~isempty(strfind(a{1}, '/fp:contract')) || ...
         ~isempty(strfind(a{1}, 'fast-math')) && isempty(strfind(a{1}, '-fno-fast-math'))
        error('build_mex_flags_test: %s: "%s" allows contraction or fast-math', what, a{1});
      end
    end
  end
end

function values = list_values(text, name)
  % The values of the line NAME = ... of buildtools/lists.txt.
  line = regexp(text, ['(?m)^' name '\s*=\s*([^\r\n]*)'], 'tokens', 'once');
  if isempty(line)
    error('build_mex_flags_test: buildtools/lists.txt has no %s', name);
  end
  values = regexp(strtrim(line{1}), '\s+', 'split');
end

function words = words_after(args, lead, what)
  % The words of the one argument that starts with LEAD and a space, after LEAD.
  hit = args(strncmp(args, [lead ' '], numel(lead) + 1));
  if numel(hit) ~= 1
    error('build_mex_flags_test: %s has %d arguments starting with %s: {%s}', what, numel(hit), lead, ...
          strjoin(args, ' | '));
  end
  words = regexp(strtrim(hit{1}(numel(lead) + 1:end)), '\s+', 'split');
end
