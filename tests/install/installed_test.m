% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function installed_test(folder)
% Both routines run from the installed folder alone, with their help texts.
  addpath(folder);
  for name = {'Velkor', 'Quastel'}
    where = which(name{1});
    if ~strncmp(where, folder, numel(folder))
      error('%s resolves to "%s", outside %s', name{1}, where, folder);
    end
    text = evalc(['help ' name{1}]);
    if isempty(strfind(text, ['[F2, X2, V2] = ' name{1} '(']))
      error('help %s does not show its call:\n%s', name{1}, text);
    end
  end
  [~, X2, ~] = Velkor([1 2 3; 3 2 1], 1:3, [0 0 0], 2);
  if ~isequal(X2, [1 2])   % one front reaching one past the cut: cut by position
    error('Velkor returned X2 = %s', mat2str(X2));
  end
  [~, X2, ~] = Quastel([1 2 3; 1 2 3], 1:3, [0 0 0]);
  if ~isequal(X2, 1)
    error('Quastel returned X2 = %s', mat2str(X2));
  end
  printf('PASS installed_test\n');
end
