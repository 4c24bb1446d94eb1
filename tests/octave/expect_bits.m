% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function expect_bits(actual, expected, what)
% EXPECT_BITS  Raises unless actual is a real double array of expected's size
% whose every element has the same bit pattern as the one in expected.
  if ~isa(actual, 'double') || ~isreal(actual)
    error('%s: a %s array, expected real double', what, class(actual));
  end
  if ~isequal(size(actual), size(expected))
    error('%s: size %s, expected %s', what, mat2str(size(actual)), mat2str(size(expected)));
  end
  a = num2hex(actual(:));
  e = num2hex(expected(:));
  if ~isequal(a, e)
    k = find(any(a ~= e, 2), 1);
    error('%s: element %d has bits %s, expected %s', what, k, a(k, :), e(k, :));
  end
end
