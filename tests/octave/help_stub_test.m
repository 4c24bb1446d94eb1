% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function help_stub_test
% The body of each help file runs when no module is ahead of it on the path. Alone
% it says that the module is missing; beside a MATLAB module of its name (a
% ready-made archive's folder), Octave, which loads none of them, is told to
% install the package instead. A MATLAB module of the other routine does not count.
  helpDir = fullfile(fileparts(mfilename('fullpath')), '..', '..', 'help');
  package = 'this folder holds modules for MATLAB; in Octave install the package (pkg install velkor-1.0.0.tar.gz)';
  for name = {'Velkor', 'Quastel'}
    other = setdiff({'Velkor', 'Quastel'}, name){1};
    % {file beside the help file, reason, message after "<name>: "}
    cases = {
      '',                         'missingModule', 'the compiled module'
      [name{1} '.mexa64'],        'matlabModule',  package
      [name{1} '.mexw64'],        'matlabModule',  package
      [name{1} '.mexmaci64'],     'matlabModule',  package
      [name{1} '.mexmaca64'],     'matlabModule',  package
      [other '.mexmaca64'],       'missingModule', 'the compiled module'
      [name{1} '.mexglx'],        'missingModule', 'the compiled module'
    };
    for k = 1:rows(cases)
      [beside, reason, message] = cases{k, :};
      what = sprintf('%s beside "%s"', name{1}, beside);
      dir = tempname();
      mkdir(dir);
      cleanup = onCleanup(@() remove_dir(dir));
      copyfile(fullfile(helpDir, [name{1} '.m']), dir);
      if ~isempty(beside)
        fclose(fopen(fullfile(dir, beside), 'w'));
      end
      addpath(dir);
      clear(name{1});
      try
        feval(name{1}, 1);
        error('help_stub_test: %s returned', what);
      catch e
      end
      rmpath(dir);
      clear(name{1});
      expect(e.identifier, [name{1} ':' reason], [what ': identifier']);
      prefix = [name{1} ': ' message];
      if strcmp(reason, 'matlabModule')
        expect(e.message, prefix, [what ': message']);
      elseif ~strncmp(e.message, prefix, numel(prefix))
        error('help_stub_test: %s: message "%s"', what, e.message);
      end
      clear cleanup;
    end
  end
  printf('PASS help_stub_test\n');
end

function expect(got, want, what)
  if ~strcmp(got, want)
    error('help_stub_test: %s is "%s", not "%s"', what, got, want);
  end
end
