function test_indexed_frames()
  % Indexed frames made by im2frame keep their colours. Octave's frames hold
  % integer indices from 1 (im2frame adds 1, and turns to single when the
  % largest index is 255); a uint8 0 names the first row as well. Every
  % index of a 2-, 16- and 256-row colormap, each in flat 16x16 blocks,
  % decodes to the luminance of its own row, and reelcast_pack of each
  % frame gives the same bytes.
  [dir_name, cleanup] = rc_tempdir();

  % The example of a user: black on the left, white on the right.
  mask = zeros(64, 'uint8');
  mask(:, 33:end) = 1;
  f = im2frame(mask, [0 0 0; 1 1 1]);
  file = fullfile(dir_name, 'mask.mpg');
  reelcast(repmat(f, 1, 3), [], file);
  pictures = rc_decode(file);
  rc_check(size(pictures, 3) == 3, 'mask: decoded %d pictures, not 3', size(pictures, 3));
  left = double(pictures(:, 1:32, :));
  right = double(pictures(:, 33:end, :));
  rc_check(all(abs(left(:) - 16) <= 2) && all(abs(right(:) - 235) <= 2), ...
           'mask: the left half decodes to %d..%d, the right half to %d..%d (16 and 235 expected)', ...
           min(left(:)), max(left(:)), min(right(:)), max(right(:)));
  same_bytes_packed(dir_name, 'mask', repmat(f, 1, 3), []);

  % Greys in a scrambled order, so that neighbouring rows lie far apart.
  map16 = grey_rows(16, 7);
  map256 = grey_rows(256, 97);
  blocks16 = block_indices(4);    % 64x64, indices 0..15
  blocks256 = block_indices(16);  % 256x256, indices 0..255
  no255 = blocks256;
  no255(no255 == 255) = 254;
  % Description, the frame, the colormap row (from 1) each pixel must show,
  % and the class im2frame is expected to store.
  cases = {
    '16 rows, uint8 indices',         im2frame(uint8(blocks16), map16),          blocks16 + 1,          'uint8'
    '256 rows, uint8 indices to 255', im2frame(uint8(blocks256), map256),        blocks256 + 1,         'single'
    '256 rows, uint8 indices to 254', im2frame(uint8(no255), map256),            no255 + 1,             'uint8'
    '16 rows, double indices',        im2frame(blocks16 + 1, map16),             blocks16 + 1,          'double'
    '16 rows, uint8 frame by hand',   struct('cdata', uint8(blocks16), 'colormap', map16), max(blocks16, 1), 'uint8'
  };
  for k = 1:rows(cases)
    [what, frame, row, stored] = cases{k, :};
    rc_check(isa(frame.cdata, stored), '%s: im2frame stores %s, not %s', what, ...
             class(frame.cdata), stored);
    map = frame.colormap;
    file = fullfile(dir_name, sprintf('indexed-%d.mpg', k));
    reelcast(frame, [], file, [1 0 0 0 10 1 1 1]);
    picture = double(rc_decode(file));
    rgb = reshape(fix(255 * map(row, :)), [size(row) 3]);
    expected = rc_luma(rgb, rows(row), columns(row));
    errors = abs(picture - expected);
    [worst, at] = max(errors(:));
    rc_check(worst <= 2, '%s: pixel %d decodes to %d, the colour of its row %d has %d', ...
             what, at, picture(at), row(at), expected(at));
    same_bytes_packed(dir_name, what, frame, [1 0 0 0 10 1 1 1]);
  end
end

function map = grey_rows(count, step)
  % count greys, row j + 1 the level mod(j * step, count) of count levels.
  levels = mod((0:count - 1)' * step, count) / (count - 1);
  map = repmat(levels, 1, 3);
end

function index = block_indices(side)
  % side x side blocks of 16x16 pixels, block (row r, column c) holding the
  % index r * side + c.
  [c, r] = meshgrid(0:side - 1);
  index = kron(r * side + c, ones(16));
end

function same_bytes_packed(dir_name, what, movie, options)
  direct = fullfile(dir_name, 'direct.mpg');
  packed = fullfile(dir_name, 'packed.mpg');
  reelcast(movie, [], direct, options);
  reelcast(reelcast_pack(movie), [], packed, options);
  a = rc_read_bytes(direct);
  rc_check(numel(a) > 12 && isequal(a, rc_read_bytes(packed)), ...
           '%s: reelcast_pack gives other bytes than the frames', what);
  delete(direct);
  delete(packed);
end
