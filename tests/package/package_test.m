% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function package_test(tarball, workdir)
% PACKAGE_TEST  Install the Octave package, use it, and uninstall it again.
%
%   package_test(tarball, workdir) installs tarball with pkg into a prefix
%   below workdir (which it empties first), with package lists of its own there,
%   so that nothing outside workdir is touched. It checks that the reference
%   doc/reference.md is installed with it, then loads the package,
%   checks that help prints both help texts, that the package overview lists
%   both routines and the examples and that lookfor finds each routine once,
%   runs the examples of the help texts, "test Velkor", "test Quastel" and
%   every demo, two worked examples and the plain forms of the rules, and
%   uninstalls the package.

  if ~exist(tarball, 'file')
    error('package %s is missing; build the velkor_octave_package target', tarball);
  end
  confirm_recursive_rmdir(false);
  if exist(workdir, 'dir')
    rmdir(workdir, 's');
  end
  mkdir(workdir);
  prefix = fullfile(workdir, 'packages');
  archprefix = fullfile(workdir, 'arch');
  pkg('prefix', prefix, archprefix);
  pkg('local_list', fullfile(workdir, 'local_packages'));
  pkg('global_list', fullfile(workdir, 'global_packages'));

  pkg('install', '-local', '-nodeps', tarball);
  list = pkg('list');
  names = cellfun(@(p) p.name, list, 'UniformOutput', false);
  if ~isequal(names, {'velkor'})
    error('installed packages: %s', strjoin(names, ', '));
  end
  installed = list{1}.dir;
  if ~strncmp(installed, prefix, numel(prefix))
    error('package installed into %s, outside %s', installed, prefix);
  end
  % The reference that the help texts name, installed with the package.
  if ~exist(fullfile(installed, 'doc', 'reference.md'), 'file')
    error('the package installed no doc/reference.md in %s', installed);
  end

  pkg('load', 'velkor');
  for name = {'Velkor', 'Quastel'}
    where = which(name{1});
    [~, ~, ext] = fileparts(where);
    if ~strcmp(ext, '.mex')
      error('%s resolves to %s, not to a compiled module', name{1}, where);
    end
    printf('%s: %s\n', name{1}, where);
  end

  text = evalc('help Velkor');
  expect_text(text, 'VELKOR  Survivor selection', 'help Velkor');
  expect_text(text, '"Four input required."', 'help Velkor');
  expect_text(text, 'V < 1e-5', 'help Velkor');
  run_example(help_example(text), 'Velkor help example');
  text = evalc('help Quastel');
  expect_text(text, 'QUASTEL  Feasible non-dominated solutions', 'help Quastel');
  expect_text(text, '"Three input required."', 'help Quastel');
  expect_text(text, 'V <= 1e-5', 'help Quastel');
  run_example(help_example(text), 'Quastel help example');

  % The package overview lists both routines, each under a one-line description.
  text = evalc('pkg describe -verbose velkor');
  expect_text(text, sprintf('Survivor selection: Velkor(F, X, V, N) keeps N of n solutions'), ...
              'pkg describe -verbose velkor');
  expect_text(text, sprintf('\n\tVelkor\n'), 'pkg describe -verbose velkor');
  expect_text(text, sprintf('Non-dominated filter: Quastel(F, X, V) keeps the feasible'), ...
              'pkg describe -verbose velkor');
  expect_text(text, sprintf('\n\tQuastel\n'), 'pkg describe -verbose velkor');
  for name = {'constrained_moea_demo', 'bring_your_own_ea', 'velkor_plain', 'quastel_plain', 'dominance_plain'}
    expect_text(text, sprintf('\n\t%s\n', name{1}), 'pkg describe -verbose velkor');
  end
  % The description reads as one paragraph: no doubled spaces.
  text = evalc('pkg describe velkor');
  description = regexp(text, 'Short description:\n\t([^\n]*)', 'tokens', 'once');
  if isempty(description) || ~isempty(strfind(description{1}, '  '))
    error('pkg describe velkor: the description has doubled spaces or is missing:\n%s', text);
  end
  % lookfor finds each routine once: one help text on the path per routine.
  for q = {{'survivor selection', 'Velkor'}, {'feasible non-dominated', 'Quastel'}}
    text = evalc(sprintf('lookfor(''%s'')', q{1}{1}));
    found = numel(regexp(text, ['^' q{1}{2} '\s'], 'lineanchors'));
    if found ~= 1
      error('lookfor %s lists %s %d times:\n%s', q{1}{1}, q{1}{2}, found, text);
    end
  end

  % Quastel: six solutions; the third (V = 2) and the fifth (V = NaN) are
  % infeasible, the first is dominated by the sixth.
  F = [2 1 1 3 2 1.5; 2 3 1 1 3 1.5];
  X = [11 12 13 14 15 16; 21 22 23 24 25 26; 31 32 33 34 35 36];
  V = [0 0 2 1e-5 NaN 0];
  [F2, X2, V2] = Quastel(F, X, V);
  expect_equal(F2, [1 3 1.5; 3 1 1.5], 'Quastel F2');
  expect_equal(X2, X(:, [2 4 6]), 'Quastel X2');
  expect_equal(V2, [0 1e-5 0], 'Quastel V2');

  % Velkor: ten solutions, five survivors; X numbers the solutions 10 to 19.
  F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
  X = 10:19;
  V = [0 0.7 3 0 0 0 0 0 0.000006 0];
  [F2, X2, V2] = Velkor(F, X, V, 5);
  expect_equal(X2, [16 18 19 10 17], 'Velkor X2');
  expect_equal(F2, F(:, X2 - 9), 'Velkor F2');
  expect_equal(V2, [0 0.000006 0 0 0], 'Velkor V2');

  % Octave's own conventions: the tests and demos in the routines' files.
  for name = {'Velkor', 'Quastel'}
    [passed, total] = test(name{1}, 'quiet');
    if total == 0 || passed ~= total
      error('test %s: %d of %d tests pass', name{1}, passed, total);
    end
    printf('test %s: %d of %d tests pass\n', name{1}, passed, total);
  end
  % Each demo on its own (demo waits for a key between demos), its plots on
  % invisible figures.
  figures = get(0, 'defaultfigurevisible');
  set(0, 'defaultfigurevisible', 'off');
  for d = {{'Velkor', 1, 'X2 ='}, {'Velkor', 2, 'after 40 generations: '}, {'Quastel', 1, 'X2 ='}}
    [name, number, shown] = d{1}{:};
    what = sprintf('demo %s %d', name, number);
    text = evalc(sprintf('demo(''%s'', %d)', name, number));
    if ~isempty(strfind(text, 'failed'))
      error('%s failed:\n%s', what, text);
    end
    expect_text(text, shown, what);
  end
  close all;
  set(0, 'defaultfigurevisible', figures);

  % The examples come with the package: the plain forms give the modules' bits.
  P = cell(1, 3);
  M = cell(1, 3);
  [P{:}] = velkor_plain(F, X, V, 5);
  [M{:}] = Velkor(F, X, V, 5);
  for o = 1:3
    expect_equal(P{o}, M{o}, sprintf('velkor_plain output %d', o));
  end
  [P{:}] = quastel_plain(F, X, V);
  [M{:}] = Quastel(F, X, V);
  for o = 1:3
    expect_equal(P{o}, M{o}, sprintf('quastel_plain output %d', o));
  end
  for name = {'constrained_moea_demo', 'bring_your_own_ea'}
    where = which(name{1});
    if ~strncmp(where, installed, numel(installed))
      error('%s resolves to "%s", not into the package', name{1}, where);
    end
  end

  pkg('unload', 'velkor');
  pkg('uninstall', '-local', 'velkor');
  if ~isempty(pkg('list'))
    error('the package is still listed after pkg uninstall');
  end
  if exist(installed, 'dir')
    error('%s is still there after pkg uninstall', installed);
  end
  rmdir(workdir, 's');
  printf('package %s: installed, loaded, checked and uninstalled\n', tarball);
end

function expect_text(text, part, what)
  if isempty(strfind(text, part))
    error('%s does not print "%s"; it printed:\n%s', what, part, text);
  end
end

function expect_equal(actual, expected, what)
  if ~isequal(size(actual), size(expected)) || ~isequaln(actual, expected)
    error('%s is %s, expected %s', what, mat2str(actual, 17), mat2str(expected, 17));
  end
end
