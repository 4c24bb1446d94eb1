% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function doc_examples(varargin)
% DOC_EXAMPLES  Run the MATLAB/Octave examples of Markdown documents.
%
%   doc_examples(file, ...) runs every ```matlab (and ```octave) block of the
%   given files with run_example, each block in a workspace of its own, and
%   checks the results that the blocks show. The modules must be on the path.
%   Errors on the first failing block, and when the files hold no block at all.

  blocks = 0;
  checks = 0;
  for f = 1:numel(varargin)
    file = varargin{f};
    [code, starts] = markdown_examples(file);
    [~, name, ext] = fileparts(file);
    for b = 1:numel(code)
      label = sprintf('%s%s block at line %d', name, ext, starts(b));
      checks = checks + run_example(code{b}, label);
      blocks = blocks + 1;
    end
    printf('%s%s: %d examples\n', name, ext, numel(code));
  end
  if blocks == 0
    error('no MATLAB/Octave examples found');
  end
  printf('%d examples run, %d shown results checked\n', blocks, checks);
end
