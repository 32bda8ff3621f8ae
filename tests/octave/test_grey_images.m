function test_grey_images()
  % Every image class and shape writeVideo takes, each written by a writer
  % of its own and by a second writer given the truecolour (or indexed)
  % image it stands for: both files hold the same bytes, ffmpeg decodes
  % them to the frames' count, size and grey levels, and VideoFormat names
  % the first frame's kind. Then the values of single and double images:
  % clipped into 0..1 with one warning a writer, NaN refused; and
  % writeVideo(w, []) refused with its own message. reelcast takes a frame
  % structure of grey levels as the writer does.
  [dir_name, cleanup] = rc_tempdir();
  rows = 32;
  columns = 48;
  frames = 3;
  % Grey levels 0..1 that change from frame to frame: a ramp, a disc, noise.
  [x, y] = meshgrid(1:columns, 1:rows);
  levels = zeros(rows, columns, 1, frames);
  for k = 1:frames
    disc = hypot(x - 12 * k, y - 16) < 9;
    levels(:, :, 1, k) = mod(x / columns + y / (2 * rows) + k / 7, 1) .* ~disc + 0.9 * disc;
  end
  words = uint16(round(65535 * levels));
  black_white = levels > 0.5;
  grey8 = uint8(round(255 * levels));
  rgb_of = @(g) repmat(g, [1 1 3 1]);
  % Octave's uint8 of a double rounds, as the writer takes 16-bit values.
  words8 = uint8(double(words) / 257);
  index = uint8(mod(x + 2 * y, 256));
  map = gray(256);
  each = @(stack) arrayfun(@(k) {stack(:, :, :, k)}, 1:frames, 'UniformOutput', false);
  % A structure array of frames of grey cdata (no colormap), and its frames
  % one a call.
  planes = @(stack) arrayfun(@(k) stack(:, :, 1, k), 1:frames, 'UniformOutput', false);
  frames_of = @(stack) struct('cdata', planes(stack), 'colormap', []);
  as_frames = @(stack) arrayfun(@(k) {frames_of(stack)(k)}, 1:frames, 'UniformOutput', false);

  % Description, the writeVideo calls' arguments (a cell of argument
  % lists), those of the reference, the VideoFormat, the 8-bit grey levels
  % the frames hold (rows x columns x frames).
  cases = {
    'uint8 images, one a call',   each(grey8),                   each(rgb_of(grey8)),         'Grayscale', grey8
    'a uint8 stack',              {{grey8}},                     {{rgb_of(grey8)}},           'Grayscale', grey8
    'double images in 0..1',      each(levels),                  each(rgb_of(levels)),        'Grayscale', grey8
    'a single stack',             {{single(levels)}},            {{rgb_of(single(levels))}},  'Grayscale', grey8
    'a uint16 stack',             {{words}},                     {{rgb_of(words8)}},          'Grayscale', words8
    'uint16 images as truecolour', each(rgb_of(words)),          each(rgb_of(words8)),        'RGB24',     words8
    'a logical stack',            {{black_white}},               {{rgb_of(255 * uint8(black_white))}}, 'Grayscale', 255 * uint8(black_white)
    'frames of grey cdata',       as_frames(grey8),              each(rgb_of(grey8)),         'Grayscale', grey8
    'a structure array of them',  {{frames_of(words)}}    ,     {{rgb_of(words8)}},          'Grayscale', words8
    'truecolour with a map',      {{rgb_of(grey8), map}},        {{rgb_of(grey8)}},           'RGB24',     grey8
    % With a colormap a double image stays indices from 1.
    'double indices with a map',  {{double(index) + 1, map}},    {{index, map}},              'Indexed',   index
  };
  for c = 1:size(cases, 1)
    [what, calls, reference, format, expected] = cases{c, :};
    files = {fullfile(dir_name, 'case.m1v'), fullfile(dir_name, 'reference.m1v')};
    lists = {calls, reference};
    for f = 1:2
      w = reelcast_writer(files{f}, 'MPEG-1 Video');
      open(w);
      for k = 1:numel(lists{f})
        writeVideo(w, lists{f}{k}{:});
      end
      if f == 1
        rc_check(strcmp(w.VideoFormat, format), '%s: VideoFormat %s, not %s', what, w.VideoFormat, format);
      end
      close(w);
    end
    bytes = rc_read_bytes(files{1});
    rc_check(numel(bytes) > 12 && isequal(bytes, rc_read_bytes(files{2})), ...
             '%s: the stream differs from that of the image it stands for', what);
    [pictures, width, height] = rc_decode(files{1});
    count = size(expected, 4);
    rc_check(width == columns && height == rows && size(pictures, 3) == count, ...
             '%s: decoded %dx%d x %d pictures', what, width, height, size(pictures, 3));
    % Grey level L is coded as luminance 16 + 219 L / 255.
    for k = 1:size(pictures, 3)
      luma = 16 + 219 * double(expected(:, :, 1, k)) / 255;
      db = rc_psnr(luma, pictures(:, :, k));
      rc_check(db > 25, '%s: picture %d decodes at %.1f dB from its grey levels', what, k, db);
    end
    delete(files{1});
    delete(files{2});
  end

  % Values outside 0..1 are clipped, with one warning a writer; the
  % clipped image codes as the one clipped beforehand.
  over = 1.5 * levels - 0.25;
  clipped = min(max(over, 0), 1);
  file = fullfile(dir_name, 'clipped.m1v');
  reference = fullfile(dir_name, 'reference.m1v');
  warned = {};
  for f = 1:2
    name = {file, reference}{f};
    w = reelcast_writer(name, 'MPEG-1 Video');
    open(w);
    for k = 1:frames
      lastwarn('');
      writeVideo(w, {over, clipped}{f}(:, :, 1, k));
      [~, id] = lastwarn();
      if f == 1
        warned{end + 1} = id;
      end
    end
    close(w);
  end
  rc_check(isequal(warned, {'reelcast:valueRange', '', ''}), ...
           'values outside 0..1 warned %s, not once', strjoin(warned, ', '));
  rc_check(isequal(rc_read_bytes(file), rc_read_bytes(reference)), ...
           'the clipped image codes otherwise than the image clipped beforehand');
  delete(file);
  delete(reference);

  % NaN, and an empty image, are refused with their own identifiers and
  % leave the writer as it was.
  w = reelcast_writer(file, 'MPEG-1 Video');
  open(w);
  writeVideo(w, levels(:, :, 1, 1));
  with_nan = levels;
  with_nan(end, end, 1, 3) = NaN;
  refusals = {
    'NaN in a double stack',  @() writeVideo(w, with_nan),                      'reelcast:valueNaN'
    'NaN in a single RGB',    @() writeVideo(w, single(rgb_of(with_nan(:, :, 1, 3)))), 'reelcast:valueNaN'
    'an empty image',         @() writeVideo(w, []),                            'reelcast:writerEmptyFrame'
    'an empty image and map', @() writeVideo(w, zeros(0, 0), map),              'reelcast:writerEmptyFrame'
  };
  for k = 1:size(refusals, 1)
    [what, call, identifier] = refusals{k, :};
    got = '';
    try
      call();
    catch err
      got = err.identifier;
    end
    rc_check(strcmp(got, identifier), '%s: %s, not %s', what, got, identifier);
    rc_check(w.FrameCount == 1, '%s: the writer holds %d frames', what, w.FrameCount);
  end
  close(w);
  rc_check(size(rc_decode(file), 3) == 1, 'the refused calls left pictures in the file');
  delete(file);

  % reelcast takes a structure of grey frames as their truecolour frames.
  reelcast(frames_of(grey8), [], file);
  rgb_frames = arrayfun(@(k) rgb_of(grey8(:, :, 1, k)), 1:frames, 'UniformOutput', false);
  reelcast(struct('cdata', rgb_frames, 'colormap', []), [], reference);
  rc_check(isequal(rc_read_bytes(file), rc_read_bytes(reference)), ...
           'reelcast codes grey frames otherwise than their truecolour frames');
  delete(file);
  delete(reference);
end
