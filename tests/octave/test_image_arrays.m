function test_image_arrays()
  % Numeric arrays as movies: one image (height x width x 3) or images
  % stacked along the fourth dimension (x 3 truecolour, x 1 indexed through
  % the colormap argument). Each gives byte for byte the stream of the
  % frames im2frame makes of it; an indexed stack also that of its ind2rgb
  % truecolour, so its indices count as ind2rgb counts them. Arrays of
  % random samples like a user's first try encode and decode to their size
  % and frame count; smooth content decodes close to its luminance.
  [dir_name, cleanup] = rc_tempdir();

  pattern = stack(@(t) pattern_indices(32, 48, t), 4);
  % Description, the array, the colormap argument, options.
  cases = {
    'one uint8 image',                 rc_scene(48, 64, 0),                     [],         []
    'uint8 stack, cropped',            stack(@(t) rc_scene(40, 50, t), 4),      [],         [1 2 0 1]
    'double stack',                    double(stack(@(t) rc_scene(32, 48, t), 4)) / 255, [], []
    'single stack, repeated',          single(stack(@(t) rc_scene(32, 32, t), 3)) / 255, [], [2]
    'double stack outside 0..1',       double(stack(@(t) rc_scene(32, 48, t), 2)) / 200 - 0.1, [], []
    'uint8 indexed stack',             uint8(mod(pattern, 200)),                jet(200),   []
    'uint8 indexed stack reaching 255', uint8(mod(pattern, 256)),               hsv(256),   [1 0 1 1]
    'double indexed stack',            1 + mod(pattern, 300),                   hsv(300),   []
    'single indexed stack',            single(1 + mod(pattern, 40)),            cool(40),   []
    'one uint8 indexed image',         uint8(mod(pattern(:, :, 1, 1), 16)),     summer(16), []
  };
  for k = 1:rows(cases)
    [what, images, map, options] = cases{k, :};
    from_images = encode(dir_name, 'images', images, map, options);
    if isempty(map)
      frames = im2frame(images);
    else
      frames = im2frame(images, map);
    end
    from_frames = encode(dir_name, 'frames', frames, [], options);
    rc_check(numel(from_images) > 12 && isequal(from_images, from_frames), ...
             '%s: %d bytes from the array, %d from its frames, not the same', what, ...
             numel(from_images), numel(from_frames));
    if ~isempty(map)
      from_rgb = encode(dir_name, 'rgb', ind2rgb(images, map), [], options);
      rc_check(isequal(from_images, from_rgb), '%s: other bytes than its ind2rgb truecolour', what);
    end
  end

  % A user's first tries.
  file = fullfile(dir_name, 'x.mpg');
  reelcast(rand(240, 320, 3), [], file);
  [pictures, w, h] = rc_decode(file);
  rc_check(w == 320 && h == 240 && size(pictures, 3) == 1, ...
           'one random image: decoded %d pictures of %dx%d', size(pictures, 3), w, h);
  reelcast(rand(64, 64, 3, 5), [], file);
  [pictures, w, h] = rc_decode(file);
  rc_check(w == 64 && h == 64 && size(pictures, 3) == 5, ...
           'random stack: decoded %d pictures of %dx%d', size(pictures, 3), w, h);

  % Smooth frames decode close to the luminance of their samples.
  unit = double(stack(@(t) rc_scene(48, 64, t), 4)) / 255;
  reelcast(unit, [], file);
  pictures = rc_decode(file);
  rc_check(size(pictures, 3) == 4, 'smooth stack: decoded %d pictures', size(pictures, 3));
  for t = 1:4
    db = rc_psnr(rc_luma(fix(255 * unit(:, :, :, t)), 48, 64), pictures(:, :, t));
    rc_check(db >= 30, 'smooth stack, picture %d: luminance PSNR %.2f dB is below 30 dB', t, db);
  end
end

function images = stack(frame_at, count)
  % The frames frame_at(0) .. frame_at(count - 1) along the fourth dimension.
  images = frame_at(0);
  for t = 1:count - 1
    images = cat(4, images, frame_at(t));
  end
end

function index = pattern_indices(height, width, t)
  % Whole numbers from 0 that move two pixels right and one down a frame.
  [x, y] = meshgrid(0:width - 1, 0:height - 1);
  u = x - 2 * t;
  v = y - t;
  index = mod(fix(u / 3) + fix(v / 2) + fix(mod(u .* v, 64) / 16), 1000);
end

function bytes = encode(dir_name, name, movie, map, options)
  file = fullfile(dir_name, [name '.mpg']);
  reelcast(movie, map, file, options);
  bytes = rc_read_bytes(file);
  delete(file);
end
