function varargout = test_reliability(action, varargin)
  % Calls of every kind, good and bad, from Octave: each either writes a
  % stream that ffmpeg decodes into the expected pictures, or fails with
  % its exact message; none brings Octave down; and a call that fails
  % leaves its directory as it was, with no new file, no temporary file,
  % and an earlier file of the same name byte for byte unchanged.
  %
  % One row a case; each row runs twice, to a new name and over an earlier
  % file. Every refusal the plug-in makes, with its identifier, and every
  % argument slot are here (test_reliability.cpp holds the same through the
  % stand-in host), with the calls that must encode. A refusal row gives
  % {identifier, message}; add a row for each new refusal.
  % Rows that need a mount are skipped, with the reason printed, where
  % mounting is not allowed; run as root where the build requires every
  % tool (REELCAST_REQUIRE_TOOLS=1), they fail instead.
  %
  % test_reliability()                     runs the table
  % rows = test_reliability('rows')        the table, for other tests
  % [faults, skip] = test_reliability('run', row, earlier, dir_name[, inspect])
  %                                        runs one row in an empty dir_name;
  %                                        inspect(dir_name), when given, adds
  %                                        its faults before any mount goes
  if nargin == 0
    run_table();
    return;
  end
  switch action
    case 'rows'
      varargout{1} = table_rows();
    case 'run'
      [varargout{1}, varargout{2}] = run_row(varargin{:});
    otherwise
      error('reelcast_test:usage', 'unknown action %s', action);
  end
end

function run_table()
  [root, cleanup] = rc_tempdir();
  rows = table_rows();
  faults = {};
  skipped = {};
  n = 0;
  for k = 1:size(rows, 1)
    for earlier = [false true]
      n = n + 1;
      run_dir = fullfile(root, sprintf('run%d', n));
      mkdir(run_dir);
      [row_faults, skip] = run_row(rows(k, :), earlier, run_dir);
      if ~isempty(skip)
        skipped{end + 1} = sprintf('%s: %s', rows{k, 1}, skip);
      end
      where = {'to a new name', 'over an earlier file'}{earlier + 1};
      faults = [faults, cellfun(@(f) sprintf('%s, %s: %s', rows{k, 1}, where, f), row_faults, ...
                                'UniformOutput', false)];
    end
  end
  [info, err] = stat('/dev/full');
  if err ~= 0 || ~S_ISCHR(info.mode)
    faults{end + 1} = '/dev/full is no longer a device';
  end
  skipped = unique(skipped, 'stable');
  for k = 1:numel(skipped)
    printf('skipped %s\n', skipped{k});
  end
  rc_check(isempty(faults), '%d faults in %d calls:\n  %s', numel(faults), n, ...
           strjoin(faults, '\n  '));
  printf('%d rows, %d calls, %d skipped\n', size(rows, 1), n, numel(skipped));
end

% ---- The table ------------------------------------------------------------

function rows = table_rows()
  good = im2frame(rc_scene(32, 48, 0));
  five = frames(5);
  three = frames(3);
  frame = @(cdata, colormap) struct('cdata', {cdata}, 'colormap', {colormap});
  indexed = uint8(mod((0:31)' * ones(1, 48) + ones(32, 1) * (0:47), 256));
  rgb = double(rc_scene(32, 48, 0)) / 255;
  indices = double(indexed) + 1;
  not_a_movie = {'reelcast:notAMovie', ['First argument must be a movie: a structure array ' ...
                 'with a "cdata" field, a packed movie matrix, or an image array of uint8, ' ...
                 'single or double (height x width x 3 x frames, or height x width x 1 x ' ...
                 'frames indexed).']};
  image_colormap = {'reelcast:imageNeedsColormap', ['An indexed image array needs a colormap ' ...
                    'as second argument: an n x 3 matrix (red, green, blue).']};
  no_frames = {'reelcast:noFrames', 'The movie has no frames.'};
  too_small = {'reelcast:movieTooSmall', 'Movie is too small.'};
  name_not_string = {'reelcast:fileNameNotString', 'Third argument (file name) must be a string.'};
  cdata_class = {'reelcast:cdataClass', 'A movie frame''s "cdata" must be a real uint8, uint16, single, double or logical array.'};
  colormap_argument = {'reelcast:colormapArgument', 'Second argument (colormap) must be a real numeric array.'};
  options_argument = {'reelcast:optionsArgument', 'Fourth argument (options) must be a real numeric vector.'};
  name_too_long = {'reelcast:fileNameTooLong', 'File name is too long: at most 1023 characters, with ".mpg" when it is added.'};
  repeat_not_finite = {'reelcast:repeatNotFinite', 'The repeat count (option index 0) must be a finite number.'};
  name_not_row = {'reelcast:fileNameNotRow', 'Third argument (file name) must be a single row of characters.'};
  name_empty = {'reelcast:fileNameEmpty', 'File name must not be empty.'};
  colormap_class = {'reelcast:colormapClass', 'A movie frame''s "colormap" must be a real numeric matrix.'};
  wide = im2frame(rc_scene(32, 64, 0));
  tall = im2frame(rc_scene(48, 48, 0));
  huge = im2frame(zeros(1024, 1024, 3, 'uint8'));
  tiny = im2frame(rc_scene(8, 8, 0));
  packed = rc_packed_column(48, 32, 0, [1 0 0], zeros(32, 48));
  packed_small = @(w, h) [w; h; packed(3:end)];
  % The refusal of a movie whose frame k is w x h, the first 48 x 32.
  same_size = @(k, w, h) {'reelcast:frameSizesDiffer', ...
                          sprintf('All movie frames must have the same size: frame %d is %dx%d, frame 1 is 48x32.', k, w, h)};
  too_many = {'reelcast:tooManyPictures', 'Too many pictures: the repeat count times the number of movie frames exceeds 2147483647.'};
  % The output's refusals name the file and the system's reason after
  % their text: {identifier, text, reason}, or {identifier, text, reason to
  % a new name, reason over an earlier file}.
  could_not_open = @(varargin) [{'reelcast:openFailed', 'Could not open output file.'}, varargin];
  % No new file could be made beside an earlier file: it is refused, not
  % written in place.
  beside = @(reason) sprintf('no new file can be made beside it to replace it with (%s)', reason);
  write_error = {'reelcast:writeFailed', 'Error while writing to output file.'};
  % Root meets a read-only mount, an ordinary user a directory without
  % write permission (see prepare).
  if getuid() == 0
    read_only = 'Read-only file system';
  else
    read_only = 'Permission denied';
  end
  % Noise coded at the finest scale: about 150 KB of stream, which the
  % first 64 KiB dump already cannot put on a small file system.
  noisy = im2frame(noise(240, 320));
  finest = [1 0 1 0 10 1];

  % Description, results asked for, the place (see prepare), the call
  % given the output name, the message ('' when the call encodes), and the
  % pictures the stream holds, with their size, when it encodes.
  rows = {
    % The argument checks.
    'a result asked for', 1, '', @(f) reelcast(good, [], f), {'reelcast:returnsNothing', 'REELCAST returns nothing.'}, []
    'a result, before the other checks', 1, '', @(f) reelcast(), {'reelcast:returnsNothing', 'REELCAST returns nothing.'}, []
    'five arguments', 0, '', @(f) reelcast(good, [], f, [], 1), {'reelcast:tooManyArguments', 'Too many arguments.'}, []
    'two arguments', 0, '', @(f) reelcast(good, []), {'reelcast:tooFewArguments', 'Too few arguments.'}, []
    'no arguments', 0, '', @(f) reelcast(), {'reelcast:tooFewArguments', 'Too few arguments.'}, []
    'numeric file name', 0, '', @(f) reelcast(good, [], 42), {'reelcast:fileNameNotString', 'Third argument (file name) must be a string.'}, []
    'cell file name', 0, '', @(f) reelcast(good, [], {f}), {'reelcast:fileNameNotString', 'Third argument (file name) must be a string.'}, []
    'options matrix', 0, '', @(f) reelcast(good, [], f, ones(2)), {'reelcast:optionsNotVector', 'Fourth argument must be a vector'}, []
    'second frame wider', 0, '', @(f) reelcast([good wide], [], f), same_size(2, 64, 32), []
    'last frame taller', 0, '', @(f) reelcast([good good tall], [], f), same_size(3, 48, 48), []
    'packed movie 7 wide', 0, '', @(f) reelcast(packed_small(7, 32), [], f), {'reelcast:movieTooSmall', 'Movie is too small.'}, []
    'packed movie 7 high', 0, '', @(f) reelcast(packed_small(48, 7), [], f), {'reelcast:movieTooSmall', 'Movie is too small.'}, []
    'frame of 8x8 pixels', 0, '', @(f) reelcast(tiny, [], f), {'reelcast:movieTooSmall', 'Movie is too small.'}, []
    'directory does not exist', 0, '', @(f) reelcast(good, [], fullfile(fileparts(f), 'no', 'such', 'out.mpg')), could_not_open('No such file or directory'), []
    'the full device through a link with a dot', 0, 'devlink', @(f) reelcast(good, [], f), write_error, []
    'search range 512 on 1024x1024', 0, '', @(f) reelcast(huge, [], f, [1 0 0 0 512]), {'reelcast:searchRange', 'Error: invalid search range.'}, []
    % File names.
    'name of 1024 characters', 0, '', @(f) reelcast(good, [], [repmat('a', 1, 1020) '.mpg']), name_too_long, []
    'name of 1020 characters, no dot', 0, '', @(f) reelcast(good, [], repmat('a', 1, 1020)), name_too_long, []
    'name with a NUL character', 0, '', @(f) reelcast(good, [], [f char(0) 'x']), {'reelcast:fileNameHasNul', 'File name must not contain a NUL character.'}, []
    % Colormap and options arguments.
    'colormap argument of text', 0, '', @(f) reelcast(good, 'gray', f), colormap_argument, []
    'colormap argument in a cell', 0, '', @(f) reelcast(good, {gray(4)}, f), colormap_argument, []
    'complex colormap argument', 0, '', @(f) reelcast(good, complex(gray(4)), f), colormap_argument, []
    'options of text', 0, '', @(f) reelcast(good, [], f, 'fast'), options_argument, []
    'options in a cell', 0, '', @(f) reelcast(good, [], f, {1}), options_argument, []
    'complex options', 0, '', @(f) reelcast(good, [], f, [1 2i]), options_argument, []
    'options structure', 0, '', @(f) reelcast(good, [], f, struct('q', 1)), options_argument, []
    'repeat count past 2^31 pictures', 0, '', @(f) reelcast([good good], [], f, 1e10), {'reelcast:tooManyPictures', 'Too many pictures: the repeat count times the number of movie frames exceeds 2147483647.'}, []
    % Movies of the wrong kind.
    'empty double movie', 0, '', @(f) reelcast([], [], f), {'reelcast:noFrames', 'The movie has no frames.'}, []
    'complex packed movie', 0, '', @(f) reelcast(complex(packed), [], f), {'reelcast:packedNotReal', 'A packed movie matrix must be a real, full double matrix.'}, []
    'sparse packed movie', 0, '', @(f) reelcast(sparse(packed), [], f), {'reelcast:packedNotReal', 'A packed movie matrix must be a real, full double matrix.'}, []
    'cell array movie', 0, '', @(f) reelcast({good}, [], f), not_a_movie, []
    'text movie', 0, '', @(f) reelcast('movie', [], f), not_a_movie, []
    'structure without cdata', 0, '', @(f) reelcast(struct('image', 1), [], f), not_a_movie, []
    'image of two planes', 0, '', @(f) reelcast(zeros(16, 16, 2), [], f), not_a_movie, []
    'image stack of four planes', 0, '', @(f) reelcast(zeros(16, 16, 4, 2, 'uint8'), [], f), not_a_movie, []
    'image stack of five dimensions', 0, '', @(f) reelcast(zeros(16, 16, 3, 2, 2), [], f), not_a_movie, []
    'int16 image', 0, '', @(f) reelcast(zeros(16, 16, 3, 'int16'), [], f), not_a_movie, []
    'logical image', 0, '', @(f) reelcast(true(16, 16), gray(2), f), not_a_movie, []
    'complex image', 0, '', @(f) reelcast(complex(zeros(16, 16, 3)), [], f), not_a_movie, []
    'image stack of no frames', 0, '', @(f) reelcast(zeros(16, 16, 3, 0), [], f), no_frames, []
    'image 15 pixels wide', 0, '', @(f) reelcast(zeros(16, 15, 3), [], f), too_small, []
    'indexed stack without colormap', 0, '', @(f) reelcast(zeros(16, 16, 1, 2, 'uint8'), [], f), image_colormap, []
    'indexed image, colormap 2 columns', 0, '', @(f) reelcast(ones(16, 16, 'single'), ones(4, 2), f), image_colormap, []
    'empty structure movie', 0, '', @(f) reelcast(good([]), [], f), {'reelcast:noFrames', 'The movie has no frames.'}, []
    'frame with empty cdata', 0, '', @(f) reelcast(frame([], []), [], f), {'reelcast:noCdata', 'Every movie frame needs a non-empty "cdata" image.'}, []
    'later frame with empty cdata', 0, '', @(f) reelcast([good frame([], [])], [], f), {'reelcast:noCdata', 'Every movie frame needs a non-empty "cdata" image.'}, []
    'frame 15 pixels wide', 0, '', @(f) reelcast(frame(zeros(16, 15, 3, 'uint8'), []), [], f), {'reelcast:movieTooSmall', 'Movie is too small.'}, []
    'frame 4096 pixels wide', 0, '', @(f) reelcast(frame(zeros(16, 4096, 3, 'uint8'), []), [], f), {'reelcast:movieTooLarge', 'Movie frames must be at most 4095 pixels wide and high.'}, []
    'frame 4096 pixels high', 0, '', @(f) reelcast(frame(zeros(4096, 16, 3, 'uint8'), []), [], f), {'reelcast:movieTooLarge', 'Movie frames must be at most 4095 pixels wide and high.'}, []
    % Frames of the wrong class or shape.
    'int16 cdata', 0, '', @(f) reelcast(frame(zeros(16, 16, 3, 'int16'), []), [], f), cdata_class, []
    'logical cdata', 0, '', @(f) reelcast(frame(true(16, 16), gray(2)), [], f), cdata_class, []
    'complex cdata', 0, '', @(f) reelcast(frame(complex(zeros(16, 16, 3)), []), [], f), cdata_class, []
    'later frame of another class', 0, '', @(f) reelcast([good frame(int16(good.cdata), [])], [], f), cdata_class, []
    'cdata of four dimensions', 0, '', @(f) reelcast(frame(zeros(32, 48, 3, 2, 'uint8'), []), [], f), {'reelcast:cdataDimensions', 'A movie frame''s "cdata" must have two dimensions (indexed, or grey levels) or three (truecolour).'}, []
    'cdata of four planes', 0, '', @(f) reelcast(frame(zeros(32, 48, 4, 'uint8'), []), [], f), {'reelcast:cdataPlanes', 'A truecolour "cdata" must have three colour planes (red, green, blue).'}, []
    'grey frame (no colormap)', 0, '', @(f) reelcast(frame(zeros(16, 16, 'uint8'), []), [], f), '', [1 16 16]
    'colormap of text', 0, '', @(f) reelcast(frame(zeros(16, 16, 'uint8'), 'abc'), [], f), colormap_class, []
    'colormap in a cell', 0, '', @(f) reelcast(frame(zeros(16, 16, 'uint8'), {gray(4)}), [], f), colormap_class, []
    'colormap of two columns', 0, '', @(f) reelcast(frame(zeros(16, 16, 'uint8'), ones(4, 2)), [], f), {'reelcast:colormapColumns', 'A movie frame''s "colormap" must have three columns (red, green, blue).'}, []
    % Packed movies that cannot be read.
    'packed movie 16.5 wide', 0, '', @(f) reelcast(packed_small(16.5, 32), [], f), {'reelcast:packedSizeNotWhole', 'Packed movie: the frame width and height must be whole numbers.'}, []
    'packed movie NaN high', 0, '', @(f) reelcast(packed_small(48, NaN), [], f), {'reelcast:packedSizeNotWhole', 'Packed movie: the frame width and height must be whole numbers.'}, []
    'packed column too short', 0, '', @(f) reelcast(packed(1:500), [], f), {'reelcast:packedColumnTooShort', 'Packed movie: the frame columns are shorter than their pixels need.'}, []
    'packed counts above 256', 0, '', @(f) reelcast(rc_packed_column(48, 32, 200, ones(57, 3), zeros(32, 48)), gray(4), f), {'reelcast:packedColourCounts', 'Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256.'}, []
    'packed negative count', 0, '', @(f) reelcast(rc_packed_column(48, 32, -1, ones(1, 3), zeros(32, 48)), gray(4), f), {'reelcast:packedColourCounts', 'Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256.'}, []
    'packed frame without colours', 0, '', @(f) reelcast(rc_packed_column(48, 32, 0, zeros(0, 3), zeros(32, 48)), [], f), {'reelcast:packedNoColours', 'Packed movie: a frame has no colours.'}, []
    'packed frame, colormap empty', 0, '', @(f) reelcast(rc_packed_column(48, 32, 2, zeros(0, 3), zeros(32, 48)), [], f), {'reelcast:packedNeedsColormap', 'Packed movie: a frame takes colours from the colormap, which needs at least one row of three columns.'}, []
    % Classes of every argument.
    'file name logical',                 0, '', @(f) reelcast(good, [], true),             name_not_string, []
    'file name int16',                   0, '', @(f) reelcast(good, [], int16(f)),         name_not_string, []
    'file name a structure',             0, '', @(f) reelcast(good, [], struct('n', f)),   name_not_string, []
    'file name an empty double',         0, '', @(f) reelcast(good, [], []),               name_not_string, []
    'file name complex',                 0, '', @(f) reelcast(good, [], 1i),               name_not_string, []
    'movie logical',                     0, '', @(f) reelcast(true(16), [], f),            not_a_movie, []
    'movie int16',                       0, '', @(f) reelcast(zeros(16, 'int16'), [], f),  not_a_movie, []
    'movie a uint8 image',               0, '', @(f) reelcast(rc_scene(32, 48, 0), [], f), '', [1 48 32]
    'movie single, no colormap',         0, '', @(f) reelcast(zeros(16, 'single'), [], f), image_colormap, []
    'movie a function handle',           0, '', @(f) reelcast(@sin, [], f),                not_a_movie, []
    'colormap argument logical',         0, '', @(f) reelcast(good, true(4, 3), f),        '', [1 48 32]
    'colormap argument int16',           0, '', @(f) reelcast(good, int16(ones(4, 3)), f), '', [1 48 32]
    'colormap argument sparse',          0, '', @(f) reelcast(good, sparse(gray(4)), f),   colormap_argument, []
    'colormap argument a structure',     0, '', @(f) reelcast(good, struct('m', 1), f),    colormap_argument, []
    'options sparse',                    0, '', @(f) reelcast(good, [], f, sparse([1 0 1])), options_argument, []
    'options logical on three frames',   0, '', @(f) reelcast(three, [], f, [true true]),  '', [3 48 32]
    'options int16 on three frames',     0, '', @(f) reelcast(three, [], f, int16([2 2 2 1 4 3 4 5])), '', [6 48 32]
    'options single on three frames',    0, '', @(f) reelcast(three, [], f, single([1.5 1 0])), '', [3 48 32]
    'options empty on three frames',     0, '', @(f) reelcast(three, [], f, []),           '', [3 48 32]
    'options a column on three frames',  0, '', @(f) reelcast(three, [], f, [2 1 0 1 4 2 3 4]'), '', [6 48 32]
    'cdata sparse',                      0, '', @(f) reelcast(frame(sparse(16, 16), gray(4)), [], f), cdata_class, []
    'cdata text',                        0, '', @(f) reelcast(frame(repmat('a', 16, 16), gray(4)), [], f), cdata_class, []
    'cdata a cell array',                0, '', @(f) reelcast(frame(cell(16, 16), gray(4)), [], f), cdata_class, []
    'cdata uint16 truecolour',           0, '', @(f) reelcast(frame(zeros(16, 16, 3, 'uint16'), []), [], f), '', [1 16 16]
    'cdata uint16 indices',              0, '', @(f) reelcast(frame(zeros(16, 16, 'uint16'), gray(4)), [], f), cdata_class, []
    'cdata logical, no colormap',        0, '', @(f) reelcast(frame(true(16, 16), []), [], f), '', [1 16 16]
    % Frames that must be coded.
    'cdata double, truecolour in 0..1',  0, '', @(f) reelcast([frame(rgb, []) frame(1 - rgb, [])], [], f), '', [2 48 32]
    'cdata double, 1-based indices',     0, '', @(f) reelcast(repmat(frame(indices, jet(256)), 1, 3), [], f), '', [3 48 32]
    'cdata single, truecolour',          0, '', @(f) reelcast(frame(single(rgb), []), [], f), '', [1 48 32]
    'cdata double with NaN and Inf',     0, '', @(f) reelcast(frame(odd_values(rgb), []), [], f), '', [1 48 32]
    'uint8 samples past the colormap',   0, '', @(f) reelcast(repmat(frame(indexed, gray(3)), 1, 4), [], f), '', [4 48 32]
    'double indices past the colormap',  0, '', @(f) reelcast(frame(indices * 1e3, gray(2)), [], f), '', [1 48 32]
    'indexed and truecolour frames',     0, '', @(f) reelcast([frame(indexed, gray(256)) good], [], f), '', [2 48 32]
    'frames larger than the first',      0, '', @(f) reelcast([good im2frame(rc_scene(48, 64, 1))], [], f), same_size(2, 64, 48), []
    'second frame narrower',             0, '', @(f) reelcast([good im2frame(rc_scene(32, 32, 1))], [], f), same_size(2, 32, 32), []
    'the first frame that differs',      0, '', @(f) reelcast([good good tall wide], [], f), same_size(3, 48, 48), []
    % Option values that do not fit a 32-bit integer, or are not whole, on
    % a movie of five frames (I, B and P pictures).
    'repeat count NaN',                  0, '', @(f) reelcast(five, [], f, NaN),             repeat_not_finite, []
    'repeat count -Inf',                 0, '', @(f) reelcast(five, [], f, -Inf),            repeat_not_finite, []
    'repeat count -2',                   0, '', @(f) reelcast(five, [], f, -2),              '', [5 48 32]
    'repeat count 2.9',                  0, '', @(f) reelcast(five, [], f, 2.9),             '', [10 48 32]
    'repeat count Inf',                  0, '', @(f) reelcast(five, [], f, Inf),             repeat_not_finite, []
    'repeat count Inf as single',        0, '', @(f) reelcast(five, [], f, single(Inf)),     repeat_not_finite, []
    'repeat count 1e12',                 0, '', @(f) reelcast(five, [], f, 1e12),            too_many, []
    'P search NaN',                      0, '', @(f) reelcast(five, [], f, [1 NaN]),         '', [5 48 32]
    'P search Inf',                      0, '', @(f) reelcast(five, [], f, [1 Inf]),         '', [5 48 32]
    'P search -1e12',                    0, '', @(f) reelcast(five, [], f, [1 -1e12]),       '', [5 48 32]
    'P search 1.7 (subsample)',          0, '', @(f) reelcast(five, [], f, [1 1.7]),         '', [5 48 32]
    'B search -Inf',                     0, '', @(f) reelcast(five, [], f, [1 2 -Inf]),      '', [5 48 32]
    'B search 1e12',                     0, '', @(f) reelcast(five, [], f, [1 2 1e12]),      '', [5 48 32]
    'B search -0.9 (simple)',            0, '', @(f) reelcast(five, [], f, [1 2 -0.9]),      '', [5 48 32]
    'B search 2.5 (exhaustive)',         0, '', @(f) reelcast(five, [], f, [1 0 2.5]),       '', [5 48 32]
    'reference NaN',                     0, '', @(f) reelcast(five, [], f, [1 0 0 NaN]),     '', [5 48 32]
    'reference 1.9 (decoded)',           0, '', @(f) reelcast(five, [], f, [1 0 0 1.9]),     '', [5 48 32]
    'reference Inf',                     0, '', @(f) reelcast(five, [], f, [1 0 0 Inf]),     '', [5 48 32]
    'search range NaN',                  0, '', @(f) reelcast(five, [], f, [1 1 1 1 NaN]),   '', [5 48 32]
    'search range Inf',                  0, '', @(f) reelcast(five, [], f, [1 2 2 0 Inf]),   '', [5 48 32]
    'search range -Inf',                 0, '', @(f) reelcast(five, [], f, [1 0 0 1 -Inf]),  '', [5 48 32]
    'search range 1e12',                 0, '', @(f) reelcast(five, [], f, [1 0 1 0 1e12]),  '', [5 48 32]
    'search range -5',                   0, '', @(f) reelcast(five, [], f, [1 2 0 0 -5]),    '', [5 48 32]
    'search range 3.5',                  0, '', @(f) reelcast(five, [], f, [1 1 0 1 3.5]),   '', [5 48 32]
    'quantizer scales NaN',              0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 NaN NaN NaN]), '', [5 48 32]
    'quantizer scales Inf',              0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 Inf Inf Inf]), '', [5 48 32]
    'quantizer scales -Inf',             0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 -Inf -Inf -Inf]), '', [5 48 32]
    'quantizer scales 1e12',             0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 1e12 1e12 1e12]), '', [5 48 32]
    'quantizer scales -4',               0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 -4 -4 -4]), '', [5 48 32]
    'quantizer scales 1.5, 30.9, 2.2',   0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 1.5 30.9 2.2]), '', [5 48 32]
    'every option NaN',                  0, '', @(f) reelcast(five, [], f, NaN(1, 8)),       repeat_not_finite, []
    'every option but the repeat NaN',   0, '', @(f) reelcast(five, [], f, [1 NaN(1, 7)]),   '', [5 48 32]
    'every option -1e12',                0, '', @(f) reelcast(five, [], f, -1e12 * ones(1, 8)), '', [5 48 32]
    % File names that are no single row of characters.
    'file name empty',                   0, '', @(f) reelcast(good, [], ''),               name_empty, []
    'file name an empty string row',     0, '', @(f) reelcast(good, [], char(zeros(1, 0))), name_empty, []
    'file name of two rows',             0, '', @(f) reelcast(good, [], [f; f]),           name_not_row, []
    'file name a column',                0, '', @(f) reelcast(good, [], f'),               name_not_row, []
    % File names at the length limit.
    'name of 1023 characters with a dot', 0, 'name1023dot', @(f) reelcast(good, [], f), '', [1 48 32]
    'name of 1019 characters, no dot',   0, 'name1019',    @(f) reelcast(good, [], f), '', [1 48 32]
    'name of 1023 characters, no dot',   0, 'name1023',    @(f) reelcast(good, [], f), name_too_long, []
    'name of 1024 characters, no dot',   0, 'name1024',    @(f) reelcast(good, [], f), name_too_long, []
    % Places.
    'a directory as the file name',      0, 'directory',   @(f) reelcast(good, [], f), could_not_open('Is a directory'), []
    'a directory without a dot',         0, 'plaindir',    @(f) reelcast(good, [], f), '', [1 48 32]
    'a file used as a directory',        0, 'filedir',     @(f) reelcast(good, [], f), could_not_open('Not a directory'), []
    'a directory that cannot be written', 0, 'readonly',   @(f) reelcast(good, [], f), could_not_open(read_only), []
    % No free inode: the earlier file is refused, never cut and written in
    % place, by reelcast and by a writer's open alike.
    'a file system without a free inode', 0, 'noinode',    @(f) reelcast(good, [], f), could_not_open('No space left on device', beside('No space left on device')), []
    'a writer on a file system without a free inode', 0, 'noinode', @(f) write_movie(f, good), could_not_open('No space left on device', beside('No space left on device')), []
    % Write faults.
    'the full device, /dev/./full',      0, 'devfull',     @(f) reelcast(good, [], f), write_error, []
    'the full device through a link without a dot', 0, 'devlinkplain', @(f) reelcast(good, [], f), write_error, []
    'a full file system at a dump',      0, 'fulldump',    @(f) reelcast(noisy, [], f, finest), write_error, []
    'a full file system at the flush',   0, 'fullflush',   @(f) reelcast(noisy, [], f, [1 0 1 0 10 31]), write_error, []
    'a file system without any room',    0, 'noroom',      @(f) reelcast(good, [], f), write_error, []
    'a small file system with room',     0, 'roomy',       @(f) reelcast(good, [], f), '', [1 48 32]
  };
end

function write_movie(file, movie)
  % A writer's whole life: open, the frames, close.
  w = reelcast_writer(file);
  open(w);
  writeVideo(w, movie);
  close(w);
end

function movie = frames(count)
  for k = 1:count
    movie(k) = im2frame(rc_scene(32, 48, 2 * (k - 1)));
  end
end

function rgb = noise(height, width)
  % The same samples on every run, whatever the state of rand.
  n = height * width * 3;
  x = mod(cumsum(mod((1:n)' * 7919, 65521)), 251);
  rgb = uint8(reshape(x, height, width, 3));
end

function rgb = odd_values(rgb)
  rgb(1:7:end) = NaN;
  rgb(2:11:end) = Inf;
  rgb(3:13:end) = -Inf;
  rgb(4:17:end) = -1;
end

% ---- One row ------------------------------------------------------------------

function [faults, skip] = run_row(row, earlier, dir_name, inspect)
  % Runs one row in the empty directory dir_name: to a new name, or over
  % an earlier file when earlier is true.
  if nargin < 4
    inspect = @(d) {};
  end
  [~, results, place, call, message, pictures] = row{:};
  faults = {};
  earlier_bytes = uint8([0:255 10 13 0 255])';
  [file, undo, skip] = prepare(place, dir_name, earlier, earlier_bytes);
  if ~isempty(skip)
    undo();
    % Root can mount: where the build requires every tool, a row that
    % could not be arranged is a fault.
    if getuid() == 0 && strcmp(getenv('REELCAST_REQUIRE_TOOLS'), '1')
      faults = {sprintf('not arranged, though required: %s', skip)};
      skip = '';
    end
    return;
  end
  unwind_protect
    before = snapshot(dir_name);
    got = outcome(call, results, file);
    after = snapshot(dir_name);
    faults = check(got, message, pictures, before, after, dir_name, earlier);
    faults = [faults, inspect(dir_name)];
  unwind_protect_cleanup
    undo();
  end_unwind_protect
end

function faults = check(got, message, pictures, before, after, dir_name, earlier)
  % message: {identifier, text} for a refusal, '' for a call that encodes;
  % {identifier, text, reason...} for a refusal that names the file and
  % the reason (the reason over an earlier file last).
  faults = {};
  expected = '';
  if ~isempty(message)
    expected = sprintf('reelcast: %s [%s]', message{2}, message{1});
  end
  if numel(message) > 2
    reason = message{min(3 + earlier, numel(message))};
    % From reelcast, or from a writer (reelcast_writer: ...).
    caller = 'reelcast';
    if strncmp(got, 'reelcast_writer: ', 17)
      caller = 'reelcast_writer';
    end
    head = sprintf('%s: %s ', caller, message{2});
    tail = sprintf(': %s. [%s]', reason, message{1});
    expected = [head '<file>' tail];
    if numel(got) > numel(head) + numel(tail) && strncmp(got, head, numel(head)) && ...
       strcmp(got(end - numel(tail) + 1:end), tail)
      got = expected;
    end
  end
  if ~strcmp(got, expected)
    faults{end + 1} = sprintf('the outcome is "%s", not "%s"', got, expected);
  end
  if ~isempty(message)
    if ~isequal(after, before)
      faults{end + 1} = sprintf('the directory changed: %s', difference(before, after));
    end
    return;
  end
  % Encoded: one entry is new or changed, none is gone, and it decodes.
  changed = changed_files(before, after);
  gone = setdiff(before(:, 1), after(:, 1));
  if ~isempty(gone)
    faults{end + 1} = sprintf('the call removed %s', strjoin(gone', ', '));
  end
  if numel(changed) ~= 1
    faults{end + 1} = sprintf('%d files are new or changed (%s), not one', numel(changed), ...
                              strjoin(changed, ', '));
    return;
  end
  try
    [decoded, width, height] = rc_decode(fullfile(dir_name, changed{1}));
    got = [size(decoded, 3) width height];
    if ~isequal(got, pictures)
      faults{end + 1} = sprintf('the stream holds %s (pictures, width, height), not %s', ...
                                mat2str(got), mat2str(pictures));
    end
  catch err
    faults{end + 1} = err.message;
  end
end

function got = outcome(call, results, file)
  got = '';
  try
    if results > 0
      x = call(file);
    else
      call(file);
    end
  catch err
    got = sprintf('%s [%s]', err.message, err.identifier);
  end
end

function [file, undo, skip] = prepare(place, dir_name, earlier, earlier_bytes)
  % The output name of a row, with what its place needs; undo puts the
  % place back, skip says why it cannot be made here.
  file = fullfile(dir_name, 'out.mpg');
  undo = @() [];
  skip = '';
  switch place
    case ''
    case {'name1023dot', 'name1019', 'name1023', 'name1024'}
      lengths = struct('name1023dot', 1023, 'name1019', 1019, 'name1023', 1023, 'name1024', 1024);
      file = path_of_length(dir_name, lengths.(place), strcmp(place, 'name1023dot'));
    case 'directory'
      file = fullfile(dir_name, 'sub.d');
      mkdir(file);
      return;
    case 'plaindir'
      % "plain" is a directory; the stream goes to plain.mpg.
      mkdir(fullfile(dir_name, 'plain'));
      file = fullfile(dir_name, 'plain');
      if earlier
        put([file '.mpg'], earlier_bytes);
      end
      return;
    case 'filedir'
      put(fullfile(dir_name, 'plain.file'), uint8(1));
      file = fullfile(dir_name, 'plain.file', 'out.mpg');
      return;
    case 'readonly'
      locked = fullfile(dir_name, 'locked');
      mkdir(locked);
      file = fullfile(locked, 'out.mpg');
      if getuid() == 0
        % Root writes wherever permissions say no: a read-only mount.
        [ok, why] = mount_tmpfs(locked, 'size=64k');
        if ~ok
          skip = why;
          return;
        end
        undo = @() unmount(locked);
        if earlier
          put(file, earlier_bytes);
        end
        if system(sprintf('mount -o remount,ro %s 2>&1', rc_quote(locked))) ~= 0
          skip = 'cannot make the mount read-only';
        end
      else
        % As on the read-only mount, the earlier file cannot be written
        % either (a writable one would be written in place).
        if earlier
          put(file, earlier_bytes);
          chmod_dir(file, '444');
        end
        chmod_dir(locked, '555');
        undo = @() chmod_dir(locked, '755');
      end
      return;
    case 'devfull'
      file = '/dev/./full';
      return;
    case 'noinode'
      % The root directory and one file: the earlier file, or another.
      small = fullfile(dir_name, 'small');
      mkdir(small);
      [ok, why] = mount_tmpfs(small, 'size=1m,nr_inodes=2');
      if ~ok
        skip = why;
        return;
      end
      undo = @() unmount(small);
      file = fullfile(small, 'out.mpg');
      if earlier
        put(file, earlier_bytes);
      else
        put(fullfile(small, 'other'), earlier_bytes);
      end
      return;
    case {'devlink', 'devlinkplain'}
      % A link to /dev/full; ".mpg" must not be added to the name without
      % a dot, which names a device.
      names = struct('devlink', 'full.dev', 'devlinkplain', 'fulldev');
      file = fullfile(dir_name, names.(place));
      rc_check(symlink('/dev/full', file) == 0, 'cannot link to /dev/full');
      return;
    case {'fulldump', 'fullflush', 'noroom', 'roomy'}
      small = fullfile(dir_name, 'small');
      mkdir(small);
      sizes = struct('fulldump', '32k', 'fullflush', '64k', 'noroom', '64k', 'roomy', '64k');
      [ok, why] = mount_tmpfs(small, ['size=' sizes.(place)]);
      if ~ok
        skip = why;
        return;
      end
      undo = @() unmount(small);
      file = fullfile(small, 'out.mpg');
      if earlier
        put(file, earlier_bytes);
      end
      free = struct('fulldump', -1, 'fullflush', 8192, 'noroom', 0, 'roomy', -1);
      if free.(place) >= 0
        fill(small, free.(place));
      end
      return;
    otherwise
      error('reelcast_test:place', 'unknown place %s', place);
  end
  if earlier
    put(file, earlier_bytes);
  end
end

function file = path_of_length(dir_name, total, dot)
  % A path of exactly total characters in dir_name, through directories of
  % 200 characters (one name may not exceed 255), ending in ".mpg" or in a
  % name without a dot; the directories are made.
  tail = '';
  if dot
    tail = '.mpg';
  end
  file = dir_name;
  while total - numel(file) > 201 + numel(tail)
    file = [file '/' repmat('d', 1, 200)];
    mkdir(file);
  end
  file = [file '/' repmat('n', 1, total - numel(file) - 1 - numel(tail)) tail];
end

function [ok, why] = mount_tmpfs(dir_name, options)
  [status, out] = system(sprintf('mount -t tmpfs -o %s tmpfs %s 2>&1', options, rc_quote(dir_name)));
  ok = status == 0;
  why = '';
  if ~ok
    % The first line of mount's complaint, without the path of this run.
    first = strtrim(strtok(strrep(out, dir_name, 'DIR'), "\n"));
    why = sprintf('cannot mount a tmpfs here (%s)', first);
  end
end

function unmount(dir_name)
  system(sprintf('umount -l %s 2>&1', rc_quote(dir_name)));
end

function chmod_dir(dir_name, mode)
  system(sprintf('chmod %s %s', mode, rc_quote(dir_name)));
end

function fill(dir_name, left)
  % Fills the file system of dir_name until `left` bytes are free.
  filler = fullfile(dir_name, 'filler.bin');
  system(sprintf('dd if=/dev/zero of=%s bs=4096 2>/dev/null', rc_quote(filler)));
  info = stat(filler);
  system(sprintf('truncate -s %d %s', max(info.size - left, 0), rc_quote(filler)));
end

function put(file, bytes)
  fid = fopen(file, 'w');
  rc_check(fid >= 0, 'cannot create %s', file);
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

% ---- What a directory holds -----------------------------------------------------

function entries = snapshot(dir_name)
  % Every entry under dir_name, sorted, as {relative name, contents}: the
  % bytes of a regular file, a mark for anything else.
  entries = cell(0, 2);
  pending = {''};
  while ~isempty(pending)
    sub = pending{end};
    pending(end) = [];
    [names, err] = readdir(fullfile(dir_name, sub));
    if err ~= 0
      continue;
    end
    names = setdiff(names, {'.', '..'});
    for k = 1:numel(names)
      name = fullfile(sub, names{k});
      path = fullfile(dir_name, name);
      [info, err] = lstat(path);
      if err ~= 0
        contents = 'gone';
      elseif S_ISLNK(info.mode)
        contents = ['link to ' readlink(path)];
      elseif S_ISDIR(info.mode)
        contents = 'directory';
        pending{end + 1} = name;
      elseif S_ISREG(info.mode)
        contents = rc_read_bytes(path);
      else
        contents = 'special';
      end
      entries(end + 1, :) = {name, contents};
    end
  end
  [~, order] = sort(entries(:, 1));
  entries = entries(order, :);
end

function names = changed_files(before, after)
  names = {};
  for k = 1:size(after, 1)
    j = find(strcmp(before(:, 1), after{k, 1}));
    if isempty(j) || ~isequal(before{j, 2}, after{k, 2})
      names{end + 1} = after{k, 1};
    end
  end
end

function text = difference(before, after)
  added = setdiff(after(:, 1), before(:, 1));
  gone = setdiff(before(:, 1), after(:, 1));
  changed = setdiff(changed_files(before, after), added);
  text = sprintf('new: %s; gone: %s; changed: %s', strjoin(added', ', '), strjoin(gone', ', '), ...
                 strjoin(changed, ', '));
end
