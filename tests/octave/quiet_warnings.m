% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function restore = quiet_warnings(ids)
% QUIET_WARNINGS  Turns off the warnings with the identifiers IDS (a cell array)
% and returns an onCleanup object that puts their states back when it is
% cleared, for a test that meets those warnings on purpose and checks them
% elsewhere. Cost O(numel(ids)); raises nothing.
  saved = cellfun(@(id) warning('query', id), ids);
  restore = onCleanup(@() warning(saved));
  for id = ids
    warning('off', id{1});
  end
end
