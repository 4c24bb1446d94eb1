% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function ids = value_warnings()
% VALUE_WARNINGS  The identifiers of both modules' warnings about the values of a
% population (failed evaluations, NaN violations, no objectives), for the tests
% whose populations hold such values on purpose and check the warnings elsewhere.
  ids = {'Velkor:nanObjective', 'Quastel:nanObjective', 'Velkor:nanViolation', ...
         'Quastel:nanViolation', 'Velkor:noObjectives', 'Quastel:noObjectives'};
end
