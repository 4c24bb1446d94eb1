% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function expect_error(name, message, nout, varargin)
% EXPECT_ERROR  Calls the module NAME with the inputs VARARGIN and NOUT outputs and
% raises unless the call fails with MESSAGE. Octave puts the function's name and a
% colon before the module's own text; the rest must match exactly.
  module = str2func(name);
  out = cell(1, nout);
  try
    if nout == 0
      module(varargin{:});
    else
      [out{:}] = module(varargin{:});
    end
  catch err
    expected = [name ': ' message];
    if ~strcmp(err.message, expected)
      error('%s with %d inputs and %d outputs: message "%s", expected "%s"', ...
            name, numel(varargin), nout, err.message, expected);
    end
    return;
  end
  error('%s with %d inputs and %d outputs returned; expected the error "%s"', ...
        name, numel(varargin), nout, message);
end
