function test_packed()
  % Movies packed into one double matrix. Columns built by hand take their
  % colours from the colormap argument (resampled to the frame's count) and
  % from the column itself, pixels as bytes, cropped to multiples of 16;
  % flat 8x8 areas of one colour come back with the luminance of that
  % colour. Movies packed by reelcast_pack give byte for byte the stream of
  % the structure-array movie they were made from, and it decodes to the
  % cropped size and every picture.
  [dir_name, cleanup] = rc_tempdir();
  hand_built_columns(dir_name);
  packed_like_structure_arrays(dir_name);
  pack_refusals();
end

function hand_built_columns(dir_name)
  height = 20;
  width = 40;
  [x, y] = meshgrid(0:width - 1, 0:height - 1);
  blocks = fix(x / 8) + 3 * fix(y / 8);

  primaries = [0 0 0; 1 0 0; 0 1 0; 0 0 1];
  ramp = [0 0 0; 0.2 0.4 0.6; 0.6 0.6 0.6; 1 1 1];
  % Description, colormap argument, entries taken from it, inline colours,
  % pixel indices, and the colour (r, g, b in 0..1) each index stands for.
  cases = {
    'colormap and inline colours', primaries(1:2, :), 2, primaries(3:4, :), mod(blocks, 4), primaries
    'colormap resampled to 8',     ramp,              8, zeros(0, 3),       mod(blocks, 8), ramp(fix((0:7) / 2) + 1, :)
    'inline colours only',         [],                0, ramp,              mod(blocks, 4), ramp
    'index past the table',        primaries(1:2, :), 2, zeros(0, 3),       mod(blocks, 5), primaries([1 2 2 2 2], :)
  };

  for k = 1:rows(cases)
    [what, colormap, cmap_entries, inline, indices, colours] = cases{k, :};
    column = rc_packed_column(width, height, cmap_entries, inline, indices);
    file = fullfile(dir_name, sprintf('packed-%d.mpg', k));
    reelcast(column, colormap, file);

    [pictures, w, h] = rc_decode(file);
    rc_check(w == 32 && h == 16 && size(pictures, 3) == 1, '%s: decoded %d pictures of %dx%d', ...
             what, size(pictures, 3), w, h);
    rgb = reshape(fix(255 * colours(indices + 1, :)), height, width, 3);
    db = rc_psnr(rc_luma(rgb, 16, 32), pictures);
    rc_check(db >= 40, '%s: luminance PSNR %.2f dB is below 40 dB', what, db);
  end
end

function packed_like_structure_arrays(dir_name)
  % Description, the movie, options. Frames of the same size throughout
  % each movie; their content moves so that P and B pictures predict.
  cases = {
    'indexed uint8, jet(17)',              indexed_movie(32, 48, 3, @(i) uint8(mod(i, 17)), jet(17)), []
    'indices past the colormap',           indexed_movie(32, 48, 2, @(i) uint8(mod(i, 24)), gray(8)), [2]
    'double indices, 300-row colormap',    indexed_movie(75, 100, 4, @(i) mod(i, 300) + 1, hsv(300)), [1 2 2 1]
    'double indices beyond the colormap',  indexed_movie(32, 32, 2, @(i) mod(i, 12) - 1.5, cool(6)), [1 1 0]
    'truecolour uint8, 64 colours',        truecolour_movie(48, 64, 5, @(rgb) fix(rgb / 64) * 64 + 32), [2 1 0 0 6]
    'truecolour double, values clamped',   truecolour_movie(32, 48, 4, @(rgb) (double(fix(rgb / 51)) - 0.5) / 4), [1 0 1 1 4 4 6 12]
    'indexed and truecolour frames mixed', [indexed_movie(48, 48, 2, @(i) uint8(mod(i, 5)), summer(5)), ...
                                            truecolour_movie(48, 48, 2, @(rgb) fix(rgb / 128) * 255)], [1 2 0]
    '13 pictures, two GOPs',               indexed_movie(32, 32, 13, @(i) uint8(mod(i, 40)), parula_like(40)), [1 0 1 1]
  };

  for c = 1:rows(cases)
    [what, movie, options] = cases{c, :};
    packed = reelcast_pack(movie);
    frames = numel(movie);
    height = size(movie(1).cdata, 1);
    width = size(movie(1).cdata, 2);
    rc_check(isequal(size(packed), [388 + ceil(width * height / 8), frames]), ...
             '%s: the packed matrix is %dx%d', what, rows(packed), columns(packed));

    structure_file = fullfile(dir_name, sprintf('struct-%d.mpg', c));
    packed_file = fullfile(dir_name, sprintf('packed-%d.mpg', c));
    if isempty(options)
      reelcast(movie, [], structure_file);
      reelcast(packed, [], packed_file);
    else
      reelcast(movie, [], structure_file, options);
      reelcast(packed, [], packed_file, options);
    end
    a = rc_read_bytes(structure_file);
    b = rc_read_bytes(packed_file);
    rc_check(numel(a) > 12 && isequal(a, b), ...
             '%s: the streams differ (%d and %d bytes)', what, numel(a), numel(b));

    repeat = 1;
    if ~isempty(options)
      repeat = max(fix(options(1)), 1);
    end
    [pictures, w, h] = rc_decode(packed_file);
    rc_check(w == fix(width / 16) * 16 && h == fix(height / 16) * 16, ...
             '%s: decoded %dx%d from %dx%d frames', what, w, h, width, height);
    rc_check(size(pictures, 3) == frames * repeat, '%s: decoded %d pictures, not %d', ...
             what, size(pictures, 3), frames * repeat);
  end
end

function pack_refusals()
  scene = rc_scene(32, 48, 0);
  frame = @(cdata, colormap) struct('cdata', {cdata}, 'colormap', {colormap});
  % Description, the call, the error identifier.
  cases = {
    'truecolour frame of many colours', @() reelcast_pack(im2frame(scene)),                          'reelcast:pack:colours'
    'double indices naming 300 rows',   @() reelcast_pack(frame(reshape(1:300, 15, 20), hsv(400))),  'reelcast:pack:colours'
    'frames of different sizes',        @() reelcast_pack([im2frame(scene(:, 1:32, :) / 64) im2frame(scene / 64)]), 'reelcast:pack:size'
    'indexed frame without colormap',   @() reelcast_pack(frame(zeros(16, 16, 'uint8'), [])),       'reelcast:pack:colormap'
    'colormap of two columns',          @() reelcast_pack(frame(zeros(16, 16, 'uint8'), ones(4, 2))), 'reelcast:pack:colormap'
    'int16 cdata',                      @() reelcast_pack(frame(zeros(16, 16, 'int16'), gray(4))),   'reelcast:pack:class'
    'four colour planes',               @() reelcast_pack(frame(zeros(16, 16, 4, 'uint8'), [])),     'reelcast:pack:planes'
    'no frames',                        @() reelcast_pack(struct('cdata', {})),                      'reelcast:pack:movie'
    'not a movie',                      @() reelcast_pack(ones(4)),                                  'reelcast:pack:movie'
  };
  for c = 1:rows(cases)
    [what, call, identifier] = cases{c, :};
    got = '(no error)';
    try
      call();
    catch err
      got = err.identifier;
      rc_check(strncmp(err.message, 'reelcast_pack: ', 15), '%s: message "%s"', what, err.message);
    end
    rc_check(strcmp(got, identifier), '%s: error %s, not %s', what, got, identifier);
  end
end

function movie = indexed_movie(height, width, frames, index_of, colormap)
  % Frame k shows index_of(i) for a pattern i that moves two pixels right
  % and one down per frame.
  [x, y] = meshgrid(0:width - 1, 0:height - 1);
  movie = struct('cdata', {}, 'colormap', {});
  for k = 1:frames
    u = x - 2 * k;
    v = y - k;
    i = fix(u / 3) + fix(v / 2) + fix(mod(u .* v, 64) / 16);
    movie(k).cdata = index_of(mod(i, 1000));
    movie(k).colormap = colormap;
  end
end

function movie = truecolour_movie(height, width, frames, reduce)
  movie = struct('cdata', {}, 'colormap', {});
  for k = 1:frames
    movie(k).cdata = reduce(rc_scene(height, width, 3 * k));
    movie(k).colormap = [];
  end
end

function map = parula_like(n)
  t = (0:n - 1)' / max(n - 1, 1);
  map = [t .^ 2, sqrt(t), 1 - t];
end
