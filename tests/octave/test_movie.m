function test_movie()
  % Movies of many pictures: every picture count (each frame pattern, both
  % kinds of GOP, the repeat count) and every search and reference option
  % gives a stream that decodes without a message into all its pictures,
  % in display order, each close to its source.
  [dir_name, cleanup] = rc_tempdir();

  % Frames of the movie, options, lowest PSNR allowed for any picture, and
  % the frame size (height, width).
  % With ORIGINAL references (the default) a decoder predicts from pictures
  % that differ from the encoder's, so long runs of P pictures drift.
  cases = {
    1,  [2],                         30, [48 80]  % one frame twice: I P
    2,  [],                          30, [48 80]  % I P
    3,  [],                          30, [48 80]  % I P B
    4,  [],                          30, [48 80]  % I P B B
    5,  [],                          30, [48 80]
    7,  [],                          30, [48 80]
    12, [],                          25, [48 80]  % eleven P pictures in a row
    13, [],                          30, [48 80]  % second GOP open: I12 B10 B11
    14, [],                          25, [48 80]  % second GOP closed
    29, [],                          30, [48 80]
    3,  [2],                         30, [48 80]  % six pictures: 0 1 2 0 1 2
    2,  [3],                         30, [48 80]
    14, [1 0 1 1],                   31, [48 80]  % DECODED references do not drift
    29, [1 0 1 1],                   31, [48 80]
    13, [1 1 0 0],                   30, [48 80]  % SUBSAMPLE, SIMPLE
    13, [1 2 2 0],                   30, [48 80]  % EXHAUSTIVE both
    13, [1 0 1 1],                   30, [48 80]  % LOGARITHMIC, CROSS2, DECODED
    13, [1 1 2 1],                   30, [48 80]
    13, [1 2 0 1 0],                 28, [48 80]  % search range 0
    13, [1 0 1 0 3],                 28, [48 80]
    13, [1 2 2 1 40],                30, [48 80]  % clamped to 24
    13, [1 0 1 0 10 2 2 2],          40, [48 80]
    13, [1 0 1 1 10 31 31 31],       28, [48 80]
    14, [1 1 0 1 7 4 20 31],         28, [48 80]
    4,  [],                          30, [37 50]  % cropped to 32x48
    7,  [1 2 2 1 10 4 4 4],          35, [16 16]  % one macroblock of fine detail
    13, [1 2 2 1 20],                30, [50 83]  % cropped to 48x80
    7,  [],                          30, [240 320]
  };

  % Every P search with every B search, with both kinds of reference, and
  % the search ranges and quantizer scales at their ends.
  for psearch = [1 2 0]          % SUBSAMPLE, EXHAUSTIVE, LOGARITHMIC
    for bsearch = [0 1 2]        % SIMPLE, CROSS2, EXHAUSTIVE
      for reference = [0 1]      % ORIGINAL, DECODED
        cases(end + 1, :) = {13, [1 psearch bsearch reference], 28, [48 80]};
      end
    end
  end
  for range = [0 3 10 16]
    cases(end + 1, :) = {7, [1 0 1 1 range], 28, [64 80]};
  end
  for scale = [1 8 31]
    cases(end + 1, :) = {14, [1 0 1 1 10 scale scale scale], 28, [48 80]};
  end

  for c = 1:rows(cases)
    [count, options, lowest, frame_size] = cases{c, :};
    [movie, source] = moving_scene(frame_size(1), frame_size(2), count);
    repeat = 1;
    if ~isempty(options)
      repeat = max(fix(options(1)), 1);
    end
    what = sprintf('%d frames of %dx%d, options %s', count, frame_size(2), frame_size(1), ...
                   mat2str(options));
    file = fullfile(dir_name, sprintf('movie-%d.mpg', c));
    reelcast(movie, [], file, options);

    [pictures, w, h] = rc_decode(file);
    rc_check(w == columns(source) && h == rows(source), '%s: decoded %dx%d', what, w, h);
    rc_check(size(pictures, 3) == count * repeat, '%s: decoded %d pictures, not %d', ...
             what, size(pictures, 3), count * repeat);
    for p = 1:size(pictures, 3)
      own = mod(p - 1, count) + 1;
      db = arrayfun(@(k) rc_psnr(source(:, :, k), pictures(:, :, p)), 1:count);
      rc_check(db(own) >= lowest, '%s: picture %d has PSNR %.2f dB, below %d dB', ...
               what, p - 1, db(own), lowest);
      [~, closest] = max(db);
      rc_check(closest == own, '%s: picture %d looks like frame %d', what, p - 1, closest - 1);
    end
    delete(file);
  end
end

function [movie, source] = moving_scene(height, width, count)
  % count frames of moving content, and the luminance the encoder codes
  % for each, cropped to multiples of 16.
  coded_height = 16 * fix(height / 16);
  coded_width = 16 * fix(width / 16);
  movie = struct('cdata', {}, 'colormap', {});
  source = zeros(coded_height, coded_width, count);
  for k = 1:count
    rgb = rc_scene(height, width, 3 * (k - 1));
    movie(k) = im2frame(rgb);
    source(:, :, k) = rc_luma(rgb, coded_height, coded_width);
  end
end
