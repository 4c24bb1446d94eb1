% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function checks = run_example(code, label)
% RUN_EXAMPLE  Run one documented example and check the results it shows.
%
%   checks = run_example(code, label) runs code (a char row, lines separated by
%   newlines) in a workspace of its own and returns the number of checks made.
%   Two kinds of line carry a check:
%     EXPR   % -> VALUE     EXPR must equal VALUE: same size, same values (NaN
%                           equal to NaN);
%     STMT   % error: TEXT  STMT must fail with a message that ends in TEXT
%                           (Octave puts "Name: " before a module's messages).
%   Any other line runs as it stands. The first error, or the first check that
%   fails, raises an error naming label and the line.

  lines = regexp(code, '\r?\n', 'split');
  script = cell(size(lines));
  checks = 0;
  for k = 1:numel(lines)
    line = lines{k};
    where = quote(sprintf('%s, line %d', label, k));
    value = regexp(line, '^\s*([^%\s][^%]*?)\s*%\s*->\s*(.+?)\s*$', 'tokens', 'once');
    failure = regexp(line, '^\s*([^%\s][^%]*?)\s*%\s*error:\s*(.+?)\s*$', 'tokens', 'once');
    if ~isempty(value)
      script{k} = sprintf('expect_value(%s, %s, %s);', value{1}, value{2}, where);
      checks = checks + 1;
    elseif ~isempty(failure)
      script{k} = sprintf(['failed__ = false; try, %s; catch err__, failed__ = true; ' ...
                           'expect_error(err__, %s, %s); end; ' ...
                           'if ~failed__, error(''%%s: no error'', %s); end'], ...
                          failure{1}, quote(failure{2}), where, where);
      checks = checks + 1;
    else
      script{k} = line;
    end
  end
  try
    evaluate(strjoin(script, "\n"));
  catch err
    error('example %s failed: %s', label, err.message);
  end
end

function evaluate(code__)
  % A workspace of its own for each example.
  eval(code__);
end

function expect_value(actual, expected, where)
  if ~isequal(size(actual), size(expected))
    error('%s: size %s, expected %s', where, mat2str(size(actual)), mat2str(size(expected)));
  end
  if ~isequaln(actual, expected)
    error('%s: value %s, expected %s', where, mat2str(actual, 17), mat2str(expected, 17));
  end
end

function expect_error(err, text, where)
  message = err.message;
  if numel(message) < numel(text) || ~strcmp(message(end - numel(text) + 1:end), text)
    error('%s: error "%s", expected "%s"', where, message, text);
  end
end

function q = quote(s)
  q = ['''' strrep(s, '''', '''''') ''''];
end
