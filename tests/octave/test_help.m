function test_help()
  % "help reelcast" prints the usage, the options table and where to read
  % more. The text comes from reelcast.m, which the build puts beside the
  % plug-in (octave/reelcast.m is its source); the host still calls the
  % plug-in, not the file of the help text.
  [dir_name, cleanup] = rc_tempdir();
  called = which('reelcast');
  [plugin_dir, ~, ext] = fileparts(called);
  rc_check(strcmp(ext, '.mex'), 'reelcast is %s, not the plug-in', called);
  beside = fullfile(plugin_dir, 'reelcast.m');
  source = fullfile(fileparts(fileparts(fileparts(mfilename('fullpath')))), 'octave', 'reelcast.m');
  rc_check(exist(beside, 'file') == 2, 'there is no %s beside the plug-in', beside);
  rc_check(strcmp(fileread(beside), fileread(source)), '%s is not a copy of %s', beside, source);

  text = evalc('help reelcast');
  % What the text must say, each as a pattern of one line (blanks between
  % the words of a table row may vary).
  lines = {
    'the first usage',          'reelcast\(movie, colormap, filename\)\s*$'
    'the usage with options',   'reelcast\(movie, colormap, filename, options\)'
    'the options header',       'Index\s+Meaning\s+Values\s+Default'
    'index 0, repeat count',    '^\s*0\s+repeat count.*below 1 counts as 1;\s+1\s*$'
    'index 0, not finite',      '^\s+encoded this many times\s+Inf and NaN are refused\s*$'
    'index 1, P search',        '^\s*1\s+P-picture motion search\s+1 SUBSAMPLE, 2 EXHAUSTIVE,\s+LOGARITHMIC\s*$'
    'index 1, other values',    '^\s+other LOGARITHMIC\s*$'
    'index 2, B search',        '^\s*2\s+B-picture motion search\s+0 SIMPLE, 2 EXHAUSTIVE,\s+CROSS2\s*$'
    'index 2, other values',    '^\s+other CROSS2\s*$'
    'index 3, reference',       '^\s*3\s+motion reference pictures\s+1 DECODED, other ORIGINAL\s+ORIGINAL\s*$'
    'index 4, search range',    '^\s*4\s+search range in pixels\s+a given value is clamped to\s+10\s*$'
    'index 4, the clamp',       'half the frame width and\s*$'
    'index 5, I scale',         '^\s*5\s+I-picture quantizer scale\s+1\.\.31 \(fractions cut\),\s+8\s*$'
    'index 6, P scale',         '^\s*6\s+P-picture quantizer scale\s+anything else gives the\s+10\s*$'
    'index 7, B scale',         '^\s*7\s+B-picture quantizer scale\s+default\s+25\s*$'
    'where to read more',       'Read more in README\.md'
  };
  missing = {};
  for k = 1:rows(lines)
    [what, pattern] = lines{k, :};
    if isempty(regexp(text, pattern, 'once', 'lineanchors'))
      missing{end + 1} = what;
    end
  end
  rc_check(isempty(missing), 'the help text lacks %s:\n%s', strjoin(missing, ', '), text);

  % Calls reach the plug-in: a good call writes a stream, a bad one ends
  % with the plug-in's own message.
  file = fullfile(dir_name, 'help.mpg');
  reelcast(im2frame(rc_scene(16, 16, 0)), [], file);
  bytes = rc_read_bytes(file);
  rc_check(numel(bytes) > 8 && isequal(bytes(1:4)', uint8([0 0 1 179])), 'no stream was written');
  message = '';
  identifier = '';
  try
    reelcast(1);
  catch err
    message = err.message;
    identifier = err.identifier;
  end
  rc_check(strcmp(message, 'reelcast: Too few arguments.'), 'a bad call ends with "%s"', message);
  rc_check(strcmp(identifier, 'reelcast:tooFewArguments'), 'a bad call has the identifier "%s"', ...
           identifier);
end
