function test_writer()
  % reelcast_writer end to end: the usage example, every kind of frames
  % writeVideo takes, the bare stream byte for byte reelcast's for 1, 4, 7
  % and 10 frames under several settings (with reelcast's decisions), writers open at once written in
  % turn, and refusals with their identifiers that leave a writer usable.
  [dir_name, cleanup] = rc_tempdir();

  % The usage example, with plot-like frames drawn from arrays (octave-cli
  % has no graphics toolkit, so getframe cannot run here), 120 rows high
  % as a figure's capture may be: every pixel comes back, and 12 frames at
  % 10 a second last 1.2 s, each shown for three pictures of 30 a second.
  file = fullfile(dir_name, 'run.mpg');
  w = reelcast_writer(file, 'FrameRate', 10);
  rc_check(strcmp(w.Container, 'system') && w.KeepSize && strcmp(w.Reference, 'DECODED') ...
           && strcmp(w.Decisions, 'RD'), 'the defaults of a .mpg writer: %s, %d, %s, %s', ...
           w.Container, w.KeepSize, w.Reference, w.Decisions);
  open(w);
  for k = 1:12
    writeVideo(w, rc_plot_frame(120, 160, k));
  end
  rc_check(w.FrameCount == 12 && w.IsOpen, 'FrameCount %d after 12 frames', w.FrameCount);
  close(w);
  rc_check(~w.IsOpen && w.FrameCount == 12, 'after close: open %d, FrameCount %d', w.IsOpen, w.FrameCount);
  [pictures, width, height] = rc_decode(file);
  rc_check(width == 160 && height == 120, 'the example decodes to %dx%d', width, height);
  rc_check(size(pictures, 3) == 36, 'the example decodes to %d pictures', size(pictures, 3));
  [status, out] = system(sprintf(['ffprobe -v error -show_entries format=format_name,duration ' ...
                                  '-of default=noprint_wrappers=1 %s'], rc_quote(file)));
  duration = regexp(out, 'duration=([0-9.]+)', 'tokens', 'once');
  rc_check(status == 0 && ~isempty(strfind(out, 'format_name=mpeg')) && ~isempty(duration) ...
           && abs(str2double(duration{1}) - 1.2) <= 1 / 30 + 1e-6, ...
           'the example as ffprobe reads it: %s', out);
  for k = 1:12
    frame = rc_plot_frame(120, 160, k);
    for r = 1:3
      shown = pictures(:, :, 3 * (k - 1) + r);
      rc_check(isequal(shown, pictures(:, :, 3 * k - 2)), 'frame %d: repeat %d differs', k, r);
    end
    db = rc_psnr(rc_luma(frame.cdata, 120, 160), shown);
    rc_check(db >= 28, 'frame %d of the example: luminance PSNR %.2f dB', k, db);
  end

  % Sizes as kept and as cropped: the decoded luminance against the colour
  % formula's (rc_luma) over the whole picture and along its last row and
  % column. Padding that did not repeat the edge (black, say) spills into
  % those: 5 to 7 on 17x17 and 33x17 frames, 2.3 to 2.8 on 100x75 ones, as
  % measured when the bounds were set. The frames are coded at I scale 4:
  % under the writer's own intra matrix (every AC step 32 / 8 of the scale)
  % about as fine as scale 6 under the default matrix, the writer's default
  % then, when the bounds were set. The 8x6 frame's single block is too
  % small to tell.
  sizes = {
    % rows, columns, KeepSize, decoded rows, decoded columns, bounds on the average and the edges
    17,  17,  true,  17,  17,  4.5, 2.5
    6,   8,   true,  6,   8,   9,   8
    75,  100, true,  75,  100, 2,   2.1
    17,  33,  true,  17,  33,  3,   2.5
    120, 160, false, 112, 160, 2,   2
    48,  64,  true,  48,  64,  2.5, 2.5
  };
  for k = 1:size(sizes, 1)
    [rows, columns, keep, want_rows, want_columns, mean_bound, edge_bound] = sizes{k, :};
    file = fullfile(dir_name, 'size.m1v');
    w = reelcast_writer(file, 'KeepSize', keep, 'QScaleI', 4);
    open(w);
    frame = rc_scene(rows, columns, 3);
    writeVideo(w, frame);
    close(w);
    [pictures, width, height] = rc_decode(file);
    rc_check(width == want_columns && height == want_rows && size(pictures, 3) == 1, ...
             '%dx%d frames with KeepSize %d decode to %d pictures of %dx%d', columns, rows, keep, ...
             size(pictures, 3), width, height);
    err = abs(double(pictures(:, :, 1)) - rc_luma(frame, want_rows, want_columns));
    rc_check(mean(err(:)) <= mean_bound && mean(err(end, :)) <= edge_bound && ...
             mean(err(:, end)) <= edge_bound, ['%dx%d frames with KeepSize %d: luminance off by ' ...
             '%.2f on average, %.2f on the last row, %.2f on the last column'], columns, rows, keep, ...
             mean(err(:)), mean(err(end, :)), mean(err(:, end)));
  end

  % Every kind of frames: written in the calls shown, the bare stream is
  % byte for byte reelcast's of the same four frames.
  rgb = stack(@(t) rc_scene(48, 64, t), 4);
  index = uint8(mod(stack(@(t) pattern(48, 64, t), 4), 200));
  map = jet(200);
  for k = 1:4
    frames(k) = im2frame(rgb(:, :, :, k));
    indexed(k) = im2frame(index(:, :, :, k), map);
  end
  % Description, the writeVideo arguments of each call, reelcast's movie
  % and colormap.
  kinds = {
    'frames one at a time',         arrayfun(@(k) {frames(k)}, 1:4, 'UniformOutput', false), frames, []
    'a structure array',            {{frames}},                                          frames, []
    'two structure arrays',         {{frames(1)}, {frames(2:4)}},                        frames, []
    'uint8 images',                 arrayfun(@(k) {rgb(:, :, :, k)}, 1:4, 'UniformOutput', false), rgb, []
    'a uint8 stack',                {{rgb}},                                             rgb, []
    'a double stack',               {{double(rgb) / 255}},                               rgb, []
    'single images',                arrayfun(@(k) {single(rgb(:, :, :, k)) / 255}, 1:4, 'UniformOutput', false), rgb, []
    'indexed frames',               {{indexed}},                                         indexed, []
    'indexed images with their map', arrayfun(@(k) {index(:, :, 1, k), map}, 1:4, 'UniformOutput', false), index, map
    'an indexed stack and its map', {{index, map}},                                      index, map
    'double indices from 1',        {{double(index) + 1, map}},                          index, map
    'image, then frames, then a stack', {{rgb(:, :, :, 1)}, {frames(2)}, {rgb(:, :, :, 3:4)}}, rgb, []
  };
  for k = 1:size(kinds, 1)
    [what, calls, movie, colormap] = kinds{k, :};
    expected = reelcast_bytes(dir_name, movie, colormap, [1 0 1 1]);
    got = writer_bytes(dir_name, {'Container', 'video', 'KeepSize', false, 'Decisions', 'CLASSIC'}, calls);
    rc_check(numel(got) > 12 && isequal(got, expected), '%s: %d bytes, reelcast''s %d', ...
             what, numel(got), numel(expected));
  end

  % 1, 4, 7 and 10 frames under several settings, against reelcast's
  % options vector for the same settings.
  settings = {
    'the writer''s defaults',        {},                                               [1 0 1 1]
    'original references',           {'Reference', 'original'},                        [1 0 1 0]
    'every search, other scales',    {'PSearch', 'Exhaustive', 'BSearch', 'simple', 'QScaleI', 4, 'QScaleP', 6, 'QScaleB', 12}, [1 2 0 1 10 4 6 12]
    'subsample, exhaustive B, range 3', {'psearch', 'SUBSAMPLE', 'bsearch', 'EXHAUSTIVE', 'SearchRange', 3}, [1 1 2 1 3]
    'a range clamped to the frame',  {'SearchRange', 100, 'Threads', 1},               [1 0 1 1 100 8 10 25 1]
    'on three threads',              {'Threads', 3},                                   [1 0 1 1 10 8 10 25 3]
  };
  all_frames = stack(@(t) rc_scene(32, 48, t), 10);
  for n = [1 4 7 10]
    movie = all_frames(:, :, :, 1:n);
    calls = arrayfun(@(k) {movie(:, :, :, k)}, 1:n, 'UniformOutput', false);
    for k = 1:size(settings, 1)
      [what, named, options] = settings{k, :};
      expected = reelcast_bytes(dir_name, movie, [], options);
      got = writer_bytes(dir_name, [{'Container', 'video', 'KeepSize', false, 'Decisions', 'classic'}, named], calls);
      rc_check(isequal(got, expected), '%d frames, %s: %d bytes, reelcast''s %d', n, what, ...
               numel(got), numel(expected));
    end
  end

  % Quality: larger files the higher it is; scales given override it, and
  % an empty one is Quality's again.
  calls = arrayfun(@(k) {all_frames(:, :, :, k)}, 1:7, 'UniformOutput', false);
  sizes = arrayfun(@(q) numel(writer_bytes(dir_name, {'Container', 'video', 'Quality', q}, calls)), [10 50 90]);
  rc_check(all(diff(sizes) > 0), 'file sizes at Quality 10, 50, 90: %s', mat2str(sizes));
  scales = {'Container', 'video', 'QScaleI', 5, 'QScaleP', 7, 'QScaleB', 9};
  low = writer_bytes(dir_name, [scales, {'Quality', 10}], calls);
  rc_check(isequal(low, writer_bytes(dir_name, [scales, {'Quality', 90}], calls)), ...
           'Quality changed a stream whose scales are all given');
  w = reelcast_writer(fullfile(dir_name, 'q.m1v'), 'QScaleP', 3);
  w.QScaleP = [];
  rc_check(isempty(w.QScaleP), 'QScaleP set empty reads back %g', w.QScaleP);

  % Three writers open at once, written in turn, each with frames of its
  % own size and settings: each file is the one it writes alone.
  sizes = [32 48; 48 64; 16 32];
  named = {{'Reference', 'ORIGINAL'}, {'QScaleP', 3}, {'Threads', 2}};
  for j = 1:3
    writers{j} = reelcast_writer(fullfile(dir_name, sprintf('w%d.m1v', j)), 'KeepSize', false, named{j}{:});
    open(writers{j});
  end
  for k = 1:7
    for j = 1:3
      writeVideo(writers{j}, rc_scene(sizes(j, 1), sizes(j, 2), k + 5 * j));
    end
  end
  for j = [2 3 1]
    close(writers{j});
  end
  for j = 1:3
    calls = arrayfun(@(k) {rc_scene(sizes(j, 1), sizes(j, 2), k + 5 * j)}, 1:7, 'UniformOutput', false);
    alone = writer_bytes(dir_name, [{'Container', 'video', 'KeepSize', false}, named{j}], calls);
    together = rc_read_bytes(fullfile(dir_name, sprintf('w%d.m1v', j)));
    rc_check(isequal(alone, together), 'writer %d of three at once: other bytes than alone', j);
  end

  check_refusals(dir_name, frames, rgb, index, map);
  check_files_and_handles(dir_name, frames);
end

function check_files_and_handles(dir_name, frames)
  % One file, one open writer: a second writer of a file that an open
  % writer writes is refused, by any name of it, until that one is closed;
  % devices may be written by several. A handle is never that of another
  % writer: a closed writer refuses frames and its clearing leaves the
  % writer opened after it alone.
  dir_name = fullfile(dir_name, 'files');
  mkdir(dir_name);
  frames = frames(1 + mod(0:9, numel(frames)));
  mkdir(fullfile(dir_name, 'sub'));
  file = fullfile(dir_name, 'one.mpg');
  first = reelcast_writer(file);
  open(first);
  writeVideo(first, frames(1:2));
  [status, out] = system(sprintf('ln -s one.mpg %s', rc_quote(fullfile(dir_name, 'link.mpg'))));
  rc_check(status == 0, 'ln -s: %s', out);
  names = {
    'the same name',               file
    'through a subfolder and ..',  fullfile(dir_name, 'sub', '..', 'one.mpg')
    'without its extension',       fullfile(dir_name, 'one')
    'through a symbolic link',     fullfile(dir_name, 'link.mpg')
  };
  for k = 1:size(names, 1)
    [what, name] = names{k, :};
    second = reelcast_writer(name);
    message = expect_refusal(@() open(second), 'reelcast:writerFileInUse', what);
    rc_check(~isempty(strfind(message, second.Filename)), '%s: the refusal "%s" does not name %s', ...
             what, message, second.Filename);
    rc_check(~second.IsOpen && first.IsOpen && first.FrameCount == 2, ...
             '%s: the refusal changed a writer', what);
  end
  % Once the first is closed the name is free again.
  close(first);
  second = reelcast_writer(fullfile(dir_name, 'link.mpg'));
  open(second);
  writeVideo(second, frames(1:3));
  close(second);
  rc_check(size(rc_decode(file), 3) == 3, 'the second writer of one.mpg did not write its frames');
  devices = {reelcast_writer('/dev/null'), reelcast_writer('/dev/null')};
  for k = 1:2
    open(devices{k});
    writeVideo(devices{k}, frames(k));
  end
  cellfun(@close, devices);

  % Handles: closed, then another writer opened; the closed one refuses
  % frames, and clearing it leaves the other as it was.
  w1 = reelcast_writer(fullfile(dir_name, 'w1.mpg'));
  open(w1);
  writeVideo(w1, frames(1:4));
  close(w1);
  w2 = reelcast_writer(fullfile(dir_name, 'w2.mpg'));
  open(w2);
  writeVideo(w2, frames(1:5));
  expect_refusal(@() writeVideo(w1, frames(6)), 'reelcast:writerNotOpen', 'a closed writer''s frames');
  rc_check(~w1.IsOpen && w1.FrameCount == 4, 'the closed writer: open %d, %d frames', w1.IsOpen, ...
           w1.FrameCount);
  clear w1
  rc_check(w2.IsOpen && w2.FrameCount == 5, 'clearing a closed writer changed the open one');
  writeVideo(w2, frames(6));
  close(w2);
  rc_check(size(rc_decode(fullfile(dir_name, 'w1.mpg')), 3) == 4 && ...
           size(rc_decode(fullfile(dir_name, 'w2.mpg')), 3) == 6, ...
           'two writers one after the other: other frames than written');
end

function check_refusals(dir_name, frames, rgb, index, map)
  % Refused settings and calls, each with its identifier; a refused
  % writeVideo leaves the writer open, and what it writes afterwards is
  % what it would have written without the refused call.
  dir_name = fullfile(dir_name, 'refusals');
  mkdir(dir_name);
  file = fullfile(dir_name, 'refused.m1v');
  new = @(varargin) reelcast_writer(file, varargin{:});
  settings = {
    'FrameRate 0',            {'FrameRate', 0},             'reelcast:writerFrameRate'
    'FrameRate -10',          {'FrameRate', -10},           'reelcast:writerFrameRate'
    'FrameRate Inf',          {'FrameRate', Inf},           'reelcast:writerFrameRate'
    'FrameRate NaN',          {'FrameRate', NaN},           'reelcast:writerFrameRate'
    'FrameRate as text',      {'FrameRate', '30'},          'reelcast:writerFrameRate'
    'FrameRate of two values', {'FrameRate', [10 20]},      'reelcast:writerFrameRate'
    'FrameRate 120',          {'FrameRate', 120},           'reelcast:frameRate'
    'FrameRate 60.5',         {'FrameRate', 60.5},          'reelcast:frameRate'
    'an unknown P search',    {'PSearch', 'FAST'},          'reelcast:writerPSearch'
    'a P search by number',   {'PSearch', 2},               'reelcast:writerPSearch'
    'a B search of P',        {'BSearch', 'LOGARITHMIC'},   'reelcast:writerBSearch'
    'an unknown reference',   {'Reference', 'SOURCE'},      'reelcast:writerReference'
    'search range -1',        {'SearchRange', -1},          'reelcast:writerSearchRange'
    'search range 2.5',       {'SearchRange', 2.5},         'reelcast:writerSearchRange'
    'I scale 0',              {'QScaleI', 0},               'reelcast:writerQScale'
    'P scale 32',             {'QScaleP', 32},              'reelcast:writerQScale'
    'B scale 12.9',           {'QScaleB', 12.9},            'reelcast:writerQScale'
    'threads 257',            {'Threads', 257},             'reelcast:writerThreads'
    'threads -1',             {'Threads', -1},              'reelcast:writerThreads'
    'an unknown container',   {'Container', 'avi'},         'reelcast:writerContainer'
    'KeepSize 2',             {'KeepSize', 2},              'reelcast:writerKeepSize'
    'KeepSize as text',       {'KeepSize', 'yes'},          'reelcast:writerKeepSize'
    'unknown decisions',      {'Decisions', 'FAST'},        'reelcast:writerDecisions'
    'decisions by number',    {'Decisions', 1},             'reelcast:writerDecisions'
    'quality 101',            {'Quality', 101},             'reelcast:writerQuality'
    'quality 7.5',            {'Quality', 7.5},             'reelcast:writerQuality'
    'quality as text',        {'Quality', 'high'},          'reelcast:writerQuality'
    'an unknown name',        {'Sharpness', 75},            'reelcast:writerUnknownSetting'
    'a name cut short',       {'Frame', 10},                'reelcast:writerUnknownSetting'
    'a number as a name',     {3, 10},                      'reelcast:writerUnknownSetting'
    'a name without a value', {'FrameRate'},                'reelcast:writerSettingPairs'
  };
  for k = 1:size(settings, 1)
    [what, named, identifier] = settings{k, :};
    expect_refusal(@() new(named{:}), identifier, what);
  end
  expect_refusal(@() reelcast_writer(42), 'reelcast:writerFileName', 'a numeric file name');
  expect_refusal(@() reelcast_writer(['ab'; 'cd']), 'reelcast:writerFileName', 'a character matrix');
  expect_refusal(@() reelcast_writer(''), 'reelcast:fileNameEmpty', 'an empty file name');
  expect_refusal(@() reelcast_writer(repmat('a', 1, 1100)), 'reelcast:fileNameTooLong', 'a long file name');
  expect_refusal(@() reelcast_writer(), 'reelcast:writerFileName', 'no file name');
  % The name rules are reelcast's.
  w = reelcast_writer(fullfile(dir_name, 'clip'));
  rc_check(strcmp(w.Filename, 'clip.mpg') && strcmp(w.Path, dir_name), 'clip is named %s in %s', ...
           w.Filename, w.Path);
  w = reelcast_writer(fullfile(dir_name, 'Clip.M1V'));
  rc_check(strcmp(w.Container, 'video'), 'a .M1V writer writes a %s stream', w.Container);

  % Names and values in any case, as properties too; fixed once open.
  w = new('framerate', 12, 'REFERENCE', 'original', 'container', 'VIDEO');
  rc_check(w.FrameRate == 12 && strcmp(w.Reference, 'ORIGINAL') && strcmp(w.Container, 'video'), ...
           'settings in other cases: %g, %s, %s', w.FrameRate, w.Reference, w.Container);
  w.PSearch = 'subsample';
  rc_check(strcmp(w.PSearch, 'SUBSAMPLE'), 'PSearch set as %s', w.PSearch);
  % Rates the file holds exactly read back as given, without a warning;
  % one it cannot hold reads back as held, said once.
  for rate = [40 9 0.5 29.97 60]
    lastwarn('');
    w.FrameRate = rate;
    [~, id] = lastwarn();
    rc_check(w.FrameRate == rate && isempty(id), 'FrameRate %g reads back %g (%s)', rate, w.FrameRate, id);
  end
  lastwarn('');
  w.FrameRate = 1e-4;
  [text, id] = lastwarn();
  held = sprintf('%.6g frames a second.', 24000 / 1001 / 3600);
  rc_check(strcmp(id, 'reelcast:frameRateApproximated') && abs(w.FrameRate - 24000 / 1001 / 3600) < 1e-12 ...
           && numel(text) > numel(held) && strcmp(text(end - numel(held) + 1:end), held), ...
           'FrameRate 1e-4 reads back %g (%s: %s)', w.FrameRate, id, text);
  expect_refusal(@() set_property(w, 'QScaleB', 0), 'reelcast:writerQScale', 'a property set out of range');
  rc_check(isempty(w.QScaleB), 'a refused setting changed QScaleB to %g', w.QScaleB);
  expect_refusal(@() writeVideo(w, frames(1)), 'reelcast:writerNotOpen', 'writeVideo before open');
  open(w);
  expect_refusal(@() set_property(w, 'FrameRate', 30), 'reelcast:writerSettingsFixed', 'a setting once open');
  expect_refusal(@() open(w), 'reelcast:writerAlreadyOpen', 'open twice');
  % Closed without frames: refused, and nothing is left (an earlier file
  % of that name stays as it was).
  expect_refusal(@() close(w), 'reelcast:noFrames', 'close without frames');
  rc_check(~exist(file, 'file') && numel(dir(dir_name)) == 2, 'close without frames left %s', ...
           strjoin({dir(dir_name).name}, ' '));
  earlier = uint8('an earlier file')';
  write_bytes(file, earlier);
  w = new();
  open(w);
  expect_refusal(@() close(w), 'reelcast:noFrames', 'close without frames over a file');
  rc_check(isequal(rc_read_bytes(file), earlier) && numel(dir(dir_name)) == 3, ...
           'close without frames changed the earlier file, or left a file beside it');
  delete(file);

  % Refused frames leave the writer open; the stream is that of the
  % frames it took.
  w = new('Container', 'video', 'KeepSize', false, 'Decisions', 'classic');
  open(w);
  writeVideo(w, rgb(:, :, :, 1));
  calls = {
    'a wider frame',                @() writeVideo(w, rc_scene(48, 80, 0)),              'reelcast:frameSizesDiffer'
    'a wider frame in an array',    @() writeVideo(w, [frames(2) im2frame(rc_scene(48, 80, 0))]), 'reelcast:frameSizesDiffer'
    'a taller stack',               @() writeVideo(w, cat(4, rc_scene(64, 64, 0), rc_scene(64, 64, 1))), 'reelcast:frameSizesDiffer'
    'an int16 image',               @() writeVideo(w, int16(rgb(:, :, :, 2))),          'reelcast:writerFrames'
    'a cell',                       @() writeVideo(w, {rgb(:, :, :, 2)}),                'reelcast:writerFrames'
    'a four-plane image',           @() writeVideo(w, cat(3, rgb(:, :, :, 2), rgb(:, :, 1, 2))), 'reelcast:writerFrames'
    'an empty image',               @() writeVideo(w, []),                               'reelcast:writerEmptyFrame'
    'uint16 indices with a map',    @() writeVideo(w, uint16(index(:, :, 1, 2)), map),   'reelcast:writerFrames'
    'NaN in a grey image',          @() writeVideo(w, [zeros(48, 63) nan(48, 1)]),       'reelcast:valueNaN'
    'a map of two columns',         @() writeVideo(w, index(:, :, 1, 2), map(:, 1:2)),   'reelcast:writerColormapArgument'
    'a map as text',                @() writeVideo(w, index(:, :, 1, 2), 'jet'),         'reelcast:writerColormapArgument'
    'an empty structure array',     @() writeVideo(w, frames([])),                       'reelcast:noFrames'
    'a frame without cdata',        @() writeVideo(w, struct('cdata', {[]}, 'colormap', {[]})), 'reelcast:noCdata'
    'int16 cdata',                  @() writeVideo(w, struct('cdata', int16(rgb(:, :, :, 2)), 'colormap', [])), 'reelcast:cdataClass'
    'a structure without cdata',    @() writeVideo(w, struct('image', rgb(:, :, :, 2))), 'reelcast:writerFrames'
  };
  for k = 1:size(calls, 1)
    [what, call, identifier] = calls{k, :};
    expect_refusal(call, identifier, what);
    rc_check(w.IsOpen && w.FrameCount == 1, '%s: the writer is no longer open with one frame', what);
  end
  % The frame numbers of the size refusal count from the writer's first frame.
  message = '';
  try
    writeVideo(w, [frames(2) frames(3) im2frame(rc_scene(16, 64, 0))]);
  catch err
    message = err.message;
  end
  rc_check(~isempty(strfind(message, 'frame 4 is 64x16, frame 1 is 64x48')), ...
           'the size refusal says "%s"', message);
  writeVideo(w, rgb(:, :, :, 2:4));
  close(w);
  rc_check(isequal(rc_read_bytes(file), reelcast_bytes(dir_name, rgb, [], [1 0 1 1])), ...
           'after refused calls the stream is not that of the four frames taken');

  % A closed writer refuses frames; closing it again does nothing.
  expect_refusal(@() writeVideo(w, rgb(:, :, :, 1)), 'reelcast:writerNotOpen', 'writeVideo after close');
  close(w);
  % Never opened: nothing to close, no file.
  w = reelcast_writer(fullfile(dir_name, 'never.mpg'));
  close(w);
  rc_check(~exist(fullfile(dir_name, 'never.mpg'), 'file'), 'a writer never opened made a file');
end

function write_bytes(file, bytes)
  fid = fopen(file, 'w');
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function set_property(w, name, value)
  w.(name) = value;
end

function message = expect_refusal(call, identifier, what)
  got = '';
  message = '';
  try
    call();
  catch err
    got = err.identifier;
    message = err.message;
  end
  rc_check(strcmp(got, identifier), '%s: identifier "%s" (%s), not %s', what, got, message, identifier);
  rc_check(strncmp(message, 'reelcast_writer: ', 17) || strncmp(message, 'reelcast', 8), ...
           '%s: the message "%s" does not name the writer', what, message);
end

function bytes = writer_bytes(dir_name, named, calls)
  % The file of a writer with the settings named, given the writeVideo
  % arguments of each call in turn.
  file = fullfile(dir_name, 'writer.m1v');
  w = reelcast_writer(file, named{:});
  open(w);
  for k = 1:numel(calls)
    writeVideo(w, calls{k}{:});
  end
  close(w);
  bytes = rc_read_bytes(file);
  delete(file);
end

function bytes = reelcast_bytes(dir_name, movie, colormap, options)
  file = fullfile(dir_name, 'reelcast.m1v');
  reelcast(movie, colormap, file, options);
  bytes = rc_read_bytes(file);
  delete(file);
end

function images = stack(frame_at, count)
  images = frame_at(1);
  for t = 2:count
    images = cat(4, images, frame_at(t));
  end
end

function index = pattern(height, width, t)
  [x, y] = meshgrid(0:width - 1, 0:height - 1);
  index = mod(fix((x - 2 * t) / 3) + fix((y - t) / 2) + fix(mod((x - 2 * t) .* (y - t), 64) / 16), 1000);
end
