function test_one_frame()
  % One-frame movies of every kind that im2frame makes, encoded with the
  % default options: each stream decodes without a message into exactly
  % one picture of the cropped size whose luminance is close to what the
  % encoder was given.
  [dir_name, cleanup] = rc_tempdir();

  map = smooth_colormap();
  % name, height, width, frame maker (source uint8 truecolour -> frame);
  % indexed cases derive their own source from the colormap.
  cases = {
    'truecolour uint8',          75, 100, 'rgb8'
    'truecolour double',         75, 100, 'rgbd'
    'indexed uint8',             75, 100, 'ind8'
    'indexed double',            75, 100, 'indd'
    'indices past the colormap', 75, 100, 'ind8short'
    'colormap outside 0..1',     75, 100, 'ind8wide'
    'truecolour uint8 320x240', 240, 320, 'rgb8'
    'smallest frame 16x16',      16,  16, 'rgb8'
    'odd size 33x17',            17,  33, 'rgb8'
  };

  for k = 1:rows(cases)
    [name, height, width, kind] = cases{k, :};
    [frame, rgb] = make_frame(kind, height, width, map);
    coded_height = 16 * fix(height / 16);
    coded_width = 16 * fix(width / 16);
    file = fullfile(dir_name, sprintf('one-%d.mpg', k));

    reelcast(frame, [], file);

    listing = dir(dir_name);
    names = setdiff({listing.name}, {'.', '..'});
    rc_check(isequal(names, arrayfun(@(j) sprintf('one-%d.mpg', j), 1:k, 'UniformOutput', false)), ...
             '%s: the directory holds %s', name, strjoin(names, ', '));

    bytes = rc_read_bytes(file);
    rc_check(numel(bytes) > 12 && isequal(bytes(1:4)', uint8([0 0 1 179])), ...
             '%s: the stream does not start with a sequence header', name);
    rc_check(isequal(bytes(end - 3:end)', uint8([0 0 1 183])), ...
             '%s: the stream does not end with the sequence end code', name);
    header_width = double(bytes(5)) * 16 + fix(double(bytes(6)) / 16);
    header_height = mod(double(bytes(6)), 16) * 256 + double(bytes(7));
    rc_check(header_width == coded_width && header_height == coded_height, ...
             '%s: the sequence header says %dx%d, not %dx%d', name, ...
             header_width, header_height, coded_width, coded_height);

    [pictures, w, h] = rc_decode(file);
    rc_check(w == coded_width && h == coded_height, '%s: decoded %dx%d, not %dx%d', ...
             name, w, h, coded_width, coded_height);
    rc_check(size(pictures, 3) == 1, '%s: decoded %d pictures, not 1', name, size(pictures, 3));
    source = rc_luma(rgb, coded_height, coded_width);
    db = rc_psnr(source, pictures);
    rc_check(db >= 30, '%s: luminance PSNR %.2f dB is below 30 dB', name, db);
  end
end

function [frame, rgb] = make_frame(kind, height, width, map)
  switch kind
    case 'rgb8'
      rgb = rc_scene(height, width, 0);
      frame = im2frame(rgb);
    case 'rgbd'
      % Double samples in 0..1 are scaled to 0..255 by truncation.
      unit = double(rc_scene(height, width, 0)) / 255;
      frame = im2frame(unit);
      rgb = fix(255 * unit);
    case {'ind8', 'indd', 'ind8short', 'ind8wide'}
      [x, y] = meshgrid(0:width - 1, 0:height - 1);
      index = fix(255 * (0.5 + 0.25 * sin(x / 11) + 0.25 * cos(y / 9)));
      switch kind
        case 'ind8'
          frame = im2frame(uint8(index), map);
        case 'indd'
          frame = im2frame(index + 1, map);
        case 'ind8short'
          % Octave's frames hold uint8 indices from 1 (0 names the first
          % row too); past the last of 200 rows they take the last row.
          map = map(1:200, :);
          frame = struct('cdata', uint8(index), 'colormap', map);
          index = min(max(index - 1, 0), 199);
        case 'ind8wide'
          % Colormap values are clamped to 0..1.
          wide = 2 * map - 0.5;
          frame = struct('cdata', uint8(index), 'colormap', wide);
          map = min(max(wide, 0), 1);
          index = max(index - 1, 0);
      end
      table = fix(255 * map);
      rgb = reshape(table(index + 1, :), height, width, 3);
  end
end

function map = smooth_colormap()
  t = (0:255)' / 255;
  map = [t, 0.5 + 0.5 * sin(pi * t) .* (1 - t), 1 - 0.8 * t];
end
