% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function varargout = build_mex(outdir, varargin)
% BUILD_MEX  Compile the Velkor and Quastel modules with this host's own mex.
%
%   build_mex           writes the modules into the folder build/ next to this
%                       script (ignored by version control)
%   build_mex(outdir)   writes them into outdir (created when missing)
%   args = build_mex('--matlab-args', manufacturer, shortname, platform)
%                       returns, without building, the options the MATLAB branch
%                       passes to mex for a compiler (the Manufacturer and
%                       ShortName of mex.getCompilerConfigurations) on platform
%                       'windows', 'mac' or 'linux'; for checking them anywhere
%
% Run it inside GNU Octave or MATLAB. Octave gets Velkor.mex and Quastel.mex,
% MATLAB gets Velkor.<mexext> and Quastel.<mexext>; the help texts Velkor.m and
% Quastel.m are copied beside them. Add outdir to the path to call them.
%
% The modules, their sources and the floating-point flags come from
% buildtools/lists.txt, the list the CMake build and the Octave package read too,
% so every build compiles the same files, with no fused multiply-add and no
% fast-math.
%
% On a Mac, MATLAB's mex uses Xcode's Clang (xcode-select --install brings the
% Command Line Tools). The modules use MATLAB's C interface (mexFunction and the
% mx functions), not the C++ MEX interface, so the trouble that newer Xcode
% linkers give its C++ adapter library does not touch them. Ready-made modules
% for both kinds of Mac need no compiler at all (velkor-<version>-maca64.zip and
% -maci64.zip).

  here = fileparts(mfilename('fullpath'));
  if nargin >= 1 && ischar(outdir) && strcmp(outdir, '--matlab-args')
    lists = read_lists(fullfile(here, 'buildtools', 'lists.txt'));
    cc = struct('Manufacturer', varargin{1}, 'ShortName', varargin{2});
    varargout{1} = matlab_compiler_args(cc, lists, varargin{3});
    return;
  end
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(here, 'build');
  end
  if ~exist(outdir, 'dir')
    [ok, msg] = mkdir(outdir);
    if ~ok
      error('build_mex: cannot create %s: %s', outdir, msg);
    end
  end

  lists = read_lists(fullfile(here, 'buildtools', 'lists.txt'));
  files = @(names) cellfun(@(f) source_path(here, f), names, 'UniformOutput', false);
  host = files(lists.HOST_SOURCES);
  version = files(lists.VERSION_SOURCE);
  includes = cellfun(@(d) ['-I' fullfile(here, d)], lists.INCLUDE_DIRS, 'UniformOutput', false);

  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  for m = 1:numel(lists.MODULES)
    name = lists.MODULES{m};
    % The module's sources: the core, the stages of the lists its _STAGES names,
    % and its gateway.
    stages = cellfun(@(list) lists.(list), lists.([name '_STAGES']), 'UniformOutput', false);
    sources = [files(lists.CORE_SOURCES), files([stages{:}]), files(lists.([name '_GATEWAY']))];
    % A module that is loaded must be released before its file is replaced.
    clear(name);
    if is_octave
      build_octave(name, [sources, host, version], includes, lists, here, outdir);
    else
      % MATLAB's mex compiles a version file of its own into every module, which
      % defines the version symbol; ours is left out.
      build_matlab(name, [sources, host], includes, lists, here, outdir);
    end
    copy_help(here, name, outdir);
  end
  fprintf('build_mex: %s built in %s\n', strjoin(lists.MODULES, ' and '), outdir);
end

function build_octave(name, sources, includes, lists, here, outdir)
  % mkoctfile passes only -D, -I, -W and -l options on to the compiler, so the
  % language level and the floating-point flags go through CXXFLAGS, which is put
  % back afterwards.
  saved = getenv('CXXFLAGS');
  restore = onCleanup(@() restore_env('CXXFLAGS', saved));
  base = strtrim(mkoctfile('-p', 'CXXFLAGS'));
  flags = strjoin([{base}, lists.STD_FLAGS_GNU, lists.FP_FLAGS_GNU, lists.VISIBILITY_FLAGS_GNU], ' ');
  setenv('CXXFLAGS', flags);
  % On Linux only the entry points are exported. The linker option separates its
  % words with commas, so a project folder whose path holds one goes without.
  link = {};
  if isunix() && ~ismac() && ~any(here == ',')
    link = strrep(lists.MODULE_LINK_FLAGS_LINUX, '$(ROOT)', here);
  end
  target = fullfile(outdir, [name '.mex']);
  mex('-DMODULE_HOST_OCTAVE', includes{:}, link{:}, '-o', target, sources{:});
  clear restore;
end

function build_matlab(name, sources, includes, lists, here, outdir)
  % The modules use the 64-bit size interface with separate complex storage.
  if verLessThan('matlab', '9.3')   % before R2017b
    api = {'-largeArrayDims'};
  else
    api = {'-R2017b'};
  end
  cc = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(cc)
    error('build_mex: no C++ compiler is selected for mex; run mex -setup C++');
  end
  if ispc()
    platform = 'windows';
  elseif ismac()
    platform = 'mac';
  else
    platform = 'linux';
  end
  args = [api, matlab_compiler_args(cc(1), lists, platform)];
  % mex exports mexFunction on every platform (and, with its own version file,
  % mexfilerequiredapiversion), so ours is left out of this build.
  mex(args{:}, includes{:}, '-outdir', outdir, '-output', name, sources{:});
end

function args = matlab_compiler_args(cc, lists, platform)
  % Options for MATLAB's mex by compiler family: MSVC takes its options through
  % COMPFLAGS, GCC, MinGW-w64 and Clang through CXXFLAGS. Every family gets the
  % language standard and the floating-point flags of buildtools/lists.txt (no
  % contraction into fused multiply-adds, no fast-math), and the GNU families the
  % hidden visibility of everything but the entry points.
  gnu = strjoin([{'CXXFLAGS=$CXXFLAGS'}, lists.STD_FLAGS_GNU, lists.FP_FLAGS_GNU, lists.VISIBILITY_FLAGS_GNU], ' ');
  if ~isempty(strfind(cc.Manufacturer, 'Microsoft'))
    family = 'msvc';
  elseif strcmp(platform, 'windows') || strncmpi(cc.ShortName, 'mingw', 5)
    family = 'mingw';
  elseif strcmp(platform, 'mac')
    family = 'mac';
  else
    family = 'gcc';
  end
  switch family
    case 'msvc'
      % The precise model; /fp:contract is never given. C++ exceptions are caught
      % inside the gateway (/EHsc).
      args = {strjoin([{'COMPFLAGS=$COMPFLAGS'}, lists.STD_FLAGS_MSVC, {'/EHsc'}, lists.FP_FLAGS_MSVC], ' ')};
    case 'mingw'
      % The C and C++ run time linked in (LINK_FLAGS_MINGW), so the module needs no
      % DLL but MATLAB's libmx and libmex and Windows' own; MATLAB ends on a C++
      % exception that leaves a MinGW module, and the gateway lets none leave.
      args = {gnu, strjoin([{'LDFLAGS=$LDFLAGS'}, lists.LINK_FLAGS_MINGW], ' ')};
    case 'mac'
      % Clang (Xcode) on macOS, maci64 and maca64 alike, with what the ready-made
      % macOS modules are built with: only the entry points of EXPORTED_FUNCTIONS
      % are exported (Mach-O names carry a leading underscore), besides mex's own
      % export list.
      exports = strcat('-Wl,-exported_symbol,_', lists.EXPORTED_FUNCTIONS);
      args = {gnu, strjoin([{'LDFLAGS=$LDFLAGS'}, exports], ' ')};
    otherwise
      % GCC or Clang on Linux: mex's own export list names the entry points.
      args = {gnu};
  end
end

function copy_help(here, name, outdir)
  text = fullfile(here, 'help', [name '.m']);
  if ~strcmp(fileparts(text), outdir)
    [ok, msg] = copyfile(text, outdir);
    if ~ok
      error('build_mex: cannot copy the help text of %s: %s', name, msg);
    end
  end
end

function restore_env(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end

function lists = read_lists(file)
  % The NAME = value ... lines of buildtools/lists.txt, as cell arrays of strings.
  lists = struct();
  lines = strsplit(fileread(file), {sprintf('\n'), sprintf('\r')});
  for k = 1:numel(lines)
    tokens = regexp(lines{k}, '^([A-Za-z][A-Za-z0-9_]*)\s*=\s*(.*)$', 'tokens', 'once');
    if ~isempty(tokens)
      values = strtrim(tokens{2});
      if isempty(values)
        lists.(tokens{1}) = {};
      else
        lists.(tokens{1}) = regexp(values, '\s+', 'split');
      end
    end
  end
end

function path = source_path(here, name)
  path = fullfile(here, strrep(name, '/', filesep));
  if ~exist(path, 'file')
    error('build_mex: source %s is missing', name);
  end
end
