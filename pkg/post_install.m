% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function post_install(desc)
% Run by pkg install once the files are in place. Octave reads the help of a
% compiled module from the .m file of the same name beside it, so each help text
% goes into the directory of the compiled module, and only there: a second copy
% on the path would make lookfor list the routine twice. The package ships the
% help texts outside inst/ for that reason (pkg uninstall removes the directories
% whole).
  here = fileparts(mfilename('fullpath'));
  for name = {'Velkor', 'Quastel'}
    modules = glob(fullfile(desc.archprefix, '*', [name{1} '.mex']));
    if isempty(modules)
      error('%s.mex was not installed below %s', name{1}, desc.archprefix);
    end
    for k = 1:numel(modules)
      [ok, msg] = copyfile(fullfile(here, 'help', [name{1} '.m']), fileparts(modules{k}));
      if ~ok
        error('cannot copy the help text of %s: %s', name{1}, msg);
      end
    end
  end
end
