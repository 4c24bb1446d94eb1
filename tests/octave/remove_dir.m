% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function remove_dir(d)
% REMOVE_DIR  Removes the folder d and everything in it, without asking; nothing
% when it is not there. For the tests' temporary folders.
  if exist(d, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(d, 's');
  end
end
