% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function expect_equal(actual, expected, what)
% EXPECT_EQUAL  Raises unless isequal(actual, expected), showing both.
  if ~isequal(actual, expected)
    error('%s: got %s, expected %s', what, disp(actual), disp(expected));
  end
end
