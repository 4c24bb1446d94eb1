% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function code = help_example(text)
% HELP_EXAMPLE  The example code of a help text.
%
%   code = help_example(text) finds the line that starts with "Example" and
%   returns the lines after it that are indented deeper than it, up to the
%   first blank line, as one char row with newlines; lines at the header's own
%   indentation right after it continue the header's prose and are skipped.
%   Errors when the text has no example.

  lines = regexp(text, '\r?\n', 'split');
  header = find(~cellfun(@isempty, regexp(lines, '^\s*Example', 'once')), 1);
  if isempty(header)
    error('help text has no example');
  end
  indent = @(s) numel(s) - numel(regexprep(s, '^\s*', ''));
  depth = indent(lines{header});
  k = header + 1;
  while k <= numel(lines) && ~isempty(strtrim(lines{k})) && indent(lines{k}) == depth
    k = k + 1;
  end
  code = {};
  while k <= numel(lines) && ~isempty(strtrim(lines{k})) && indent(lines{k}) > depth
    code{end + 1} = lines{k};
    k = k + 1;
  end
  if isempty(code)
    error('help text has an example header but no example code');
  end
  code = strjoin(code, "\n");
end
