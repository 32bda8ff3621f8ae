function test_bad_calls()
  % Every refused call ends with its exact message and leaves the output
  % directory as it was: no new file, no temporary file, and an earlier
  % file of the same name byte for byte unchanged.
  [dir_name, cleanup] = rc_tempdir();

  good = im2frame(rc_scene(32, 48, 0));
  wide = im2frame(rc_scene(32, 64, 0));
  tall = im2frame(rc_scene(48, 48, 0));
  huge = im2frame(zeros(1024, 1024, 3, 'uint8'));
  tiny = im2frame(rc_scene(8, 8, 0));
  packed = rc_packed_column(48, 32, 0, [1 0 0], zeros(32, 48));
  packed_small = @(w, h) [w; h; packed(3:end)];
  missing_dir = fullfile(dir_name, 'no', 'such', 'directory', 'out.mpg');
  % A name with a dot for /dev/full, which refuses every write, kept
  % outside the directory under watch.
  [device_dir, device_cleanup] = rc_tempdir();
  full_device = fullfile(device_dir, 'full.dev');
  rc_check(symlink('/dev/full', full_device) == 0, 'cannot link to /dev/full');
  frame = @(cdata, colormap) struct('cdata', {cdata}, 'colormap', {colormap});
  not_a_movie = ['First argument must be a movie: a structure array with a "cdata" field, ' ...
                 'a packed movie matrix, or an image array of uint8, single or double ' ...
                 '(height x width x 3 x frames, or height x width x 1 x frames indexed).'];
  image_colormap = ['An indexed image array needs a colormap as second argument: ' ...
                    'an n x 3 matrix (red, green, blue).'];
  cdata_class = 'A movie frame''s "cdata" must be a real uint8, single or double array.';
  colormap_class = 'A movie frame''s "colormap" must be a real numeric matrix.';
  colormap_argument = 'Second argument (colormap) must be a real numeric array.';
  options_argument = 'Fourth argument (options) must be a real numeric vector.';
  name_too_long = 'File name is too long: at most 1023 characters, with ".mpg" when it is added.';

  % Description, results asked for, the call given the output file name,
  % and the message (without the host's prefix). Add a row for each new
  % refusal.
  calls = {
    'a result asked for',               1, @(f) reelcast(good, [], f),                 'REELCAST returns nothing.'
    'a result, before the other checks', 1, @(f) reelcast(),                           'REELCAST returns nothing.'
    'five arguments',                   0, @(f) reelcast(good, [], f, [], 1),          'Too many arguments.'
    'two arguments',                    0, @(f) reelcast(good, []),                    'Too few arguments.'
    'no arguments',                     0, @(f) reelcast(),                            'Too few arguments.'
    'numeric file name',                0, @(f) reelcast(good, [], 42),                'Third argument (file name) must be a string.'
    'cell file name',                   0, @(f) reelcast(good, [], {f}),               'Third argument (file name) must be a string.'
    'options matrix',                   0, @(f) reelcast(good, [], f, ones(2)),        'Fourth argument must be a vector'
    'second frame wider',               0, @(f) reelcast([good wide], [], f),          'All movie frames must have the same size'
    'last frame taller',                0, @(f) reelcast([good good tall], [], f),     'All movie frames must have the same size'
    'packed movie 7 wide',              0, @(f) reelcast(packed_small(7, 32), [], f),  'Movie is too small.'
    'packed movie 7 high',              0, @(f) reelcast(packed_small(48, 7), [], f),  'Movie is too small.'
    'frame of 8x8 pixels',              0, @(f) reelcast(tiny, [], f),                 'Movie is too small.'
    'directory does not exist',         0, @(f) reelcast(good, [], missing_dir),       'Could not open output file.'
    'device that is full',              0, @(f) reelcast(good, [], full_device),       'Error while writing to output file.'
    'search range 512 on 1024x1024',    0, @(f) reelcast(huge, [], f, [1 0 0 0 512]),  'Error: invalid search range.'
    % File names.
    'name of 1024 characters',          0, @(f) reelcast(good, [], [repmat('a', 1, 1020) '.mpg']), name_too_long
    'name of 1020 characters, no dot',  0, @(f) reelcast(good, [], repmat('a', 1, 1020)), name_too_long
    'name with a NUL character',        0, @(f) reelcast(good, [], [f char(0) 'x']),    'File name must not contain a NUL character.'
    % Colormap and options arguments.
    'colormap argument of text',        0, @(f) reelcast(good, 'gray', f),             colormap_argument
    'colormap argument in a cell',      0, @(f) reelcast(good, {gray(4)}, f),          colormap_argument
    'complex colormap argument',        0, @(f) reelcast(good, complex(gray(4)), f),   colormap_argument
    'options of text',                  0, @(f) reelcast(good, [], f, 'fast'),         options_argument
    'options in a cell',                0, @(f) reelcast(good, [], f, {1}),            options_argument
    'complex options',                  0, @(f) reelcast(good, [], f, [1 2i]),         options_argument
    'options structure',                0, @(f) reelcast(good, [], f, struct('q', 1)), options_argument
    'repeat count past 2^31 pictures',  0, @(f) reelcast([good good], [], f, 1e10),    'Too many pictures: the repeat count times the number of movie frames exceeds 2147483647.'
    % Movies of the wrong kind.
    'empty double movie',               0, @(f) reelcast([], [], f),                   'The movie has no frames.'
    'complex packed movie',             0, @(f) reelcast(complex(packed), [], f),      'A packed movie matrix must be a real, full double matrix.'
    'sparse packed movie',              0, @(f) reelcast(sparse(packed), [], f),       'A packed movie matrix must be a real, full double matrix.'
    'cell array movie',                 0, @(f) reelcast({good}, [], f),               not_a_movie
    'text movie',                       0, @(f) reelcast('movie', [], f),              not_a_movie
    'structure without cdata',          0, @(f) reelcast(struct('image', 1), [], f),   not_a_movie
    'image of two planes',              0, @(f) reelcast(zeros(16, 16, 2), [], f),     not_a_movie
    'image stack of four planes',       0, @(f) reelcast(zeros(16, 16, 4, 2, 'uint8'), [], f), not_a_movie
    'image stack of five dimensions',   0, @(f) reelcast(zeros(16, 16, 3, 2, 2), [], f), not_a_movie
    'int16 image',                      0, @(f) reelcast(zeros(16, 16, 3, 'int16'), [], f), not_a_movie
    'logical image',                    0, @(f) reelcast(true(16, 16), gray(2), f),    not_a_movie
    'complex image',                    0, @(f) reelcast(complex(zeros(16, 16, 3)), [], f), not_a_movie
    'image stack of no frames',         0, @(f) reelcast(zeros(16, 16, 3, 0), [], f),  'The movie has no frames.'
    'image 15 pixels wide',             0, @(f) reelcast(zeros(16, 15, 3), [], f),     'Movie is too small.'
    'indexed stack without colormap',   0, @(f) reelcast(zeros(16, 16, 1, 2, 'uint8'), [], f), image_colormap
    'indexed image, colormap 2 columns', 0, @(f) reelcast(ones(16, 16, 'single'), ones(4, 2), f), image_colormap
    'empty structure movie',            0, @(f) reelcast(good([]), [], f),             'The movie has no frames.'
    'frame with empty cdata',           0, @(f) reelcast(frame([], []), [], f),        'Every movie frame needs a non-empty "cdata" image.'
    'later frame with empty cdata',     0, @(f) reelcast([good frame([], [])], [], f), 'Every movie frame needs a non-empty "cdata" image.'
    'frame 15 pixels wide',             0, @(f) reelcast(frame(zeros(16, 15, 3, 'uint8'), []), [], f), 'Movie is too small.'
    'frame 4096 pixels wide',           0, @(f) reelcast(frame(zeros(16, 4096, 3, 'uint8'), []), [], f), 'Movie frames must be at most 4095 pixels wide and high.'
    'frame 4096 pixels high',           0, @(f) reelcast(frame(zeros(4096, 16, 3, 'uint8'), []), [], f), 'Movie frames must be at most 4095 pixels wide and high.'
    % Frames of the wrong class or shape.
    'int16 cdata',                      0, @(f) reelcast(frame(zeros(16, 16, 3, 'int16'), []), [], f), cdata_class
    'logical cdata',                    0, @(f) reelcast(frame(true(16, 16), gray(2)), [], f), cdata_class
    'complex cdata',                    0, @(f) reelcast(frame(complex(zeros(16, 16, 3)), []), [], f), cdata_class
    'later frame of another class',     0, @(f) reelcast([good frame(int16(good.cdata), [])], [], f), cdata_class
    'cdata of four dimensions',         0, @(f) reelcast(frame(zeros(32, 48, 3, 2, 'uint8'), []), [], f), 'A movie frame''s "cdata" must have two dimensions (indexed) or three (truecolour).'
    'cdata of four planes',             0, @(f) reelcast(frame(zeros(32, 48, 4, 'uint8'), []), [], f), 'A truecolour "cdata" must have three colour planes (red, green, blue).'
    'indexed frame without colormap',   0, @(f) reelcast(frame(zeros(16, 16, 'uint8'), []), [], f), 'An indexed movie frame needs a non-empty "colormap".'
    'colormap of text',                 0, @(f) reelcast(frame(zeros(16, 16, 'uint8'), 'abc'), [], f), colormap_class
    'colormap in a cell',               0, @(f) reelcast(frame(zeros(16, 16, 'uint8'), {gray(4)}), [], f), colormap_class
    'colormap of two columns',          0, @(f) reelcast(frame(zeros(16, 16, 'uint8'), ones(4, 2)), [], f), 'A movie frame''s "colormap" must have three columns (red, green, blue).'
    % Packed movies that cannot be read.
    'packed movie 16.5 wide',           0, @(f) reelcast(packed_small(16.5, 32), [], f), 'Packed movie: the frame width and height must be whole numbers.'
    'packed movie NaN high',            0, @(f) reelcast(packed_small(48, NaN), [], f), 'Packed movie: the frame width and height must be whole numbers.'
    'packed column too short',          0, @(f) reelcast(packed(1:500), [], f),        'Packed movie: the frame columns are shorter than their pixels need.'
    'packed counts above 256',          0, @(f) reelcast(rc_packed_column(48, 32, 200, ones(57, 3), zeros(32, 48)), gray(4), f), 'Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256.'
    'packed negative count',            0, @(f) reelcast(rc_packed_column(48, 32, -1, ones(1, 3), zeros(32, 48)), gray(4), f), 'Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256.'
    'packed frame without colours',     0, @(f) reelcast(rc_packed_column(48, 32, 0, zeros(0, 3), zeros(32, 48)), [], f), 'Packed movie: a frame has no colours.'
    'packed frame, colormap empty',     0, @(f) reelcast(rc_packed_column(48, 32, 2, zeros(0, 3), zeros(32, 48)), [], f), 'Packed movie: a frame takes colours from the colormap, which needs at least one row of three columns.'
  };

  keep = fullfile(dir_name, 'keep.mpg');
  earlier = uint8(mod(0:4999, 251))';
  write_bytes(keep, earlier);

  % Every row is tried; the failures are reported together.
  failures = {};
  for k = 1:rows(calls)
    [what, results, call, message] = calls{k, :};
    expected = ['reelcast: ' message];
    % Once over the earlier file, once to a new name.
    for target = {keep, fullfile(dir_name, 'new.mpg')}
      got = refusal(call, results, target{1});
      if ~strcmp(got, expected)
        failures{end + 1} = sprintf('%s: the message is "%s", not "%s"', what, got, expected);
      end
      listing = dir(dir_name);
      names = setdiff({listing.name}, {'.', '..'});
      if ~isequal(names, {'keep.mpg'})
        failures{end + 1} = sprintf('%s: the directory now holds %s', what, strjoin(names, ', '));
        write_bytes(keep, earlier);
        cellfun(@(n) delete(fullfile(dir_name, n)), setdiff(names, {'keep.mpg'}));
      elseif ~isequal(rc_read_bytes(keep), earlier)
        failures{end + 1} = sprintf('%s: the earlier file changed', what);
        write_bytes(keep, earlier);
      end
    end
  end
  [info, err] = stat('/dev/full');
  if err ~= 0 || ~S_ISCHR(info.mode)
    failures{end + 1} = '/dev/full is no longer a device';
  end
  failures = unique(failures, 'stable');
  rc_check(isempty(failures), '%d faults in %d refused calls:\n  %s', numel(failures), ...
           2 * rows(calls), strjoin(failures, '\n  '));
end

function message = refusal(call, results, file)
  message = '(the call succeeded)';
  try
    if results > 0
      x = call(file);
    else
      call(file);
    end
  catch err
    message = err.message;
  end
end

function write_bytes(file, bytes)
  fid = fopen(file, 'w');
  rc_check(fid >= 0, 'cannot create %s', file);
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end
