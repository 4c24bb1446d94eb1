function build_mex(outdir)
% BUILD_MEX  Compile the Velkor and Quastel modules with this host's own mex.
%
%   build_mex           writes the modules next to this script
%   build_mex(outdir)   writes them into outdir (created when missing)
%
% Run it inside GNU Octave or MATLAB. Octave gets Velkor.mex and Quastel.mex,
% MATLAB gets Velkor.<mexext> and Quastel.<mexext>. Add outdir to the path to
% call them.
%
% The source lists are read from CMakeLists.txt next to this script, so the two
% builds always compile the same files. Every build uses C++17 and
% -ffp-contract=off without fast-math, so the numbers come out the same bits as
% in the CMake build.

  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = here;
  end
  if ~exist(outdir, 'dir')
    [ok, msg] = mkdir(outdir);
    if ~ok
      error('build_mex: cannot create %s: %s', outdir, msg);
    end
  end

  core = source_list(here, 'CORE_SOURCES');
  modules = { ...
    'Velkor',  [core, source_list(here, 'SELECTION_SOURCES'), source_list(here, 'SELECTION_GATEWAY')]; ...
    'Quastel', [core, source_list(here, 'FILTERING_SOURCES'), source_list(here, 'FILTERING_GATEWAY')]};
  includes = {['-I' fullfile(here, 'core')], ['-I' fullfile(here, 'selection')], ...
              ['-I' fullfile(here, 'filtering')]};
  % C++17, and floating-point results that are exact and the same everywhere: no
  % fused multiply-add, no fast-math.
  flags = '-std=c++17 -ffp-contract=off -fno-fast-math';

  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  for m = 1:size(modules, 1)
    name = modules{m, 1};
    sources = modules{m, 2};
    % A module that is loaded must be released before its file is replaced.
    clear(name);
    if is_octave
      build_octave(name, sources, includes, flags, here, outdir);
    else
      build_matlab(name, sources, includes, flags, outdir);
    end
  end
  fprintf('build_mex: Velkor and Quastel built in %s\n', outdir);
end

function build_octave(name, sources, includes, flags, here, outdir)
  % mkoctfile takes its compiler flags from the environment; put them back after.
  saved = getenv('CXXFLAGS');
  restore = onCleanup(@() restore_env('CXXFLAGS', saved));
  base = strtrim(mkoctfile('-p', 'CXXFLAGS'));
  % Only the two entry points are exported.
  setenv('CXXFLAGS', [base ' ' flags ' -fvisibility=hidden']);
  link = {};
  map = fullfile(here, 'buildtools', 'module.map');
  if exist(map, 'file') && ~any(map == ',')
    link = {['-Wl,--version-script=' map]};
  end
  target = fullfile(outdir, [name '.mex']);
  mex('-DMODULE_HOST_OCTAVE', includes{:}, link{:}, '-o', target, sources{:});
  clear restore;
end

function restore_env(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end

function build_matlab(name, sources, includes, flags, outdir)
  % The modules use the 64-bit size interface with separate complex storage.
  if verLessThan('matlab', '9.3')   % before R2017b
    api = '-largeArrayDims';
  else
    api = '-R2017b';
  end
  args = {api, ['CXXFLAGS=$CXXFLAGS ' flags]};
  if isunix && ~ismac
    % The modules define mexfilerequiredapiversion themselves; the release's own
    % version object may define it too, so let the linker keep one of the two.
    args{end + 1} = 'LDFLAGS=$LDFLAGS -Wl,--allow-multiple-definition';
  end
  mex(args{:}, includes{:}, '-outdir', outdir, '-output', name, sources{:});
end

function files = source_list(here, variable)
  % The files that set(<variable> ...) in CMakeLists.txt names, as full paths.
  text = fileread(fullfile(here, 'CMakeLists.txt'));
  tokens = regexp(text, ['set\(\s*' variable '\s+([^)]*)\)'], 'tokens', 'once');
  if isempty(tokens)
    error('build_mex: CMakeLists.txt does not set %s', variable);
  end
  names = regexp(strtrim(tokens{1}), '\s+', 'split');
  files = cell(1, numel(names));
  for k = 1:numel(names)
    files{k} = fullfile(here, names{k});
    if ~exist(files{k}, 'file')
      error('build_mex: source %s is missing', names{k});
    end
  end
end
