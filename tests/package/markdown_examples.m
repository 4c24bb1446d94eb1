% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function [blocks, starts] = markdown_examples(file)
% MARKDOWN_EXAMPLES  The ```matlab (or ```octave) code blocks of a Markdown file.
%
%   [blocks, starts] = markdown_examples(file) returns the blocks' code as a
%   cell array of char rows (lines joined by newlines) and, in starts, the line
%   number of each block's first code line.

  lines = regexp(fileread(file), '\r?\n', 'split');
  blocks = {};
  starts = [];
  k = 1;
  while k <= numel(lines)
    if ~isempty(regexp(lines{k}, '^\s*```\s*(matlab|octave)\s*$', 'once'))
      first = k + 1;
      k = first;
      while k <= numel(lines) && isempty(regexp(lines{k}, '^\s*```\s*$', 'once'))
        k = k + 1;
      end
      if k > numel(lines)
        error('%s: code block from line %d is not closed', file, first - 1);
      end
      blocks{end + 1} = strjoin(lines(first:k - 1), "\n");
      starts(end + 1) = first;
    end
    k = k + 1;
  end
end
