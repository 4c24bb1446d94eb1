% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function messages_test
% The messages both modules raise for wrong calls, word for word: one table over
% the module for the argument counts and the population, then Velkor's survivor
% count.
  % The sizes before the column error are tested in transposed_input_test.
  restore = quiet_warnings({'Velkor:columnSizes', 'Quastel:columnSizes'});
  [sF, sX, sV] = example_population('selection');
  [qF, qX, qV] = example_population('filter');
  % {module, a valid call's inputs, the input-count message, the call's X2}
  modules = {'Velkor',  {sF, sX, sV, 5}, 'Four input required.',  [16 18 19 10 17]
             'Quastel', {qF, qX, qV},    'Three input required.', [102 104 106]};
  % {message, the inputs as made from F, X and V (N follows for Velkor)}
  faults = {
    'Input F and X must have the same number.',   @(F, X, V) {F(:, 1:5), X(:, 1:4), V}
    'Input F must be a real double array.',       @(F, X, V) {single(F), X, V}
    'Input F must be a real double array.',       @(F, X, V) {F + 1i, X, V}
    'Input F must be a real double array.',       @(F, X, V) {sparse(F), X, V}
    'Input X must be a real double array.',       @(F, X, V) {F, int32(X), V}
    'Input X must be a real double array.',       @(F, X, V) {F, X + 1i, V}
    'Input X must be a real double array.',       @(F, X, V) {F, sparse(X), V}
    'Input V must be a real double array.',       @(F, X, V) {F, X, V > 0}
    'Input V must be a real double array.',       @(F, X, V) {F, X, uint8(V > 0)}
    'Input V must be a real double array.',       @(F, X, V) {F, X, {V}}
    'Input V must have at least one value per column of F.', @(F, X, V) {F, X, V(1:end - 1)}
    'Input V must have at least one value per column of F.', @(F, X, V) {F, X, []}
    'Input F is too large for 32-bit sizes.',     @(F, X, V) {zeros(2^31, 0), zeros(1, 0), []}
    'Input X is too large for 32-bit sizes.',     @(F, X, V) {zeros(1, 0), zeros(2^31, 0), []}
    % The column count of X is compared with the low 32 bits of that of F.
    'Input F and X must have the same number.',   @(F, X, V) {zeros(0, 2^31), zeros(0, 2^31), []}
  };
  for m = 1:size(modules, 1)
    [name, args, inputs, X2] = modules{m, :};
    % Argument counts: one input too few or too many, none, then the outputs.
    expect_error(name, inputs, 3, args{1:end - 1});
    expect_error(name, inputs, 3, args{:}, 1);
    expect_error(name, inputs, 0);
    expect_error(name, inputs, 1, args{1:end - 1});
    for nout = [1 2 0]
      expect_error(name, 'Three output arguments', nout, args{:});
    end
    % The population.
    for k = 1:size(faults, 1)
      [message, make] = faults{k, :};
      in = make(args{1:3});
      expect_error(name, message, 3, in{:}, args{4:end});
    end
    % A failed call leaves the module ready for the next one.
    out = cell(1, 3);
    [out{:}] = feval(name, args{:});
    expect_bits(out{2}, X2, [name ' X2 after the failed calls']);
  end

  % Velkor: the survivor count.
  nmsg = 'Input N must be a finite number with 0 <= fix(N) < 2^31.';
  for N = {-1, -2^31, NaN, Inf, -Inf, 2^31, 1e300, []}
    expect_error('Velkor', nmsg, 3, sF, sX, sV, N{1});
  end
  expect_error('Velkor', 'Input N must be a real double array.', 3, sF, sX, sV, int32(5));
  expect_error('Velkor', 'Input N must be a real double array.', 3, sF, sX, sV, '5');
  expect_error('Velkor', 'Input N must be a real double array.', 3, sF, sX, sV, 5 + 1i);
  printf('PASS messages_test\n');
end
