% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function [F, X, V] = example_population(kind)
% EXAMPLE_POPULATION  The two small populations whose results are worked out by hand.
%   'selection': ten solutions, two objectives; the X value of solution c
%                (numbered from 0) is 10 + c.
%   'filter':    six solutions, two objectives; X holds 101 .. 106.
  switch kind
    case 'selection'
      F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
      X = 10:19;
      V = [0 0.7 3 0 0 0 0 0 0.000006 0];
    case 'filter'
      F = [2 1 1 3 2 1.5; 2 3 1 1 3 1.5];
      X = 101:106;
      V = [0 0 2 1e-5 NaN 0];
    otherwise
      error('example_population: unknown kind %s', kind);
  end
end
