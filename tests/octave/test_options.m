function test_options()
  % The options vector as the host passes it, seen in the streams of
  % one-picture movies: values that must decode to the defaults give the
  % default stream byte for byte, the I quantizer scale steers size and
  % quality, and no call leaves state behind for the next one.
  [dir_name, cleanup] = rc_tempdir();
  movie = im2frame(rc_scene(48, 64, 0));
  other = im2frame(uint8(mod((0:31)' * (1:32), 256)), gray(256));

  reference = encode(dir_name, movie, []);
  rc_check(isequal(reference, encode(dir_name, movie, [])), 'the same call codes differently twice');

  % Options that give the default stream for a single picture: the
  % search settings only reach P and B pictures, a repeat count below 1
  % is 1, and I quantizer scales outside 1..31 fall back to 8.
  same_as_default = {
    'empty options',                 []
    'repeat count 1',                1
    'repeat count 0',                0
    'repeat count -3',               -3
    'every default spelled out',     [1 3 1 0 10 8 10 25]
    'as a column',                   [1 3 1 0 10 8 10 25]'
    'ignored ninth element',         [1 3 1 0 10 8 10 25 99]
    'every search and reference',    [1 1 0 1 3]
    'search range above the frame',  [1 2 2 1 1e12]
    'search range 0',                [1 0 0 0 0]
    'NaN search range',              [1 0 0 0 NaN]
    'search range -Inf',             [1 0 0 0 -Inf]
    'I scale 0',                     [1 0 0 0 10 0]
    'I scale 0.5',                   [1 0 0 0 10 0.5]
    'I scale 31.5',                  [1 0 0 0 10 31.5]
    'I scale 40',                    [1 0 0 0 10 40]
    'I scale NaN',                   [1 0 0 0 10 NaN]
    'I scale Inf',                   [1 0 0 0 10 Inf]
    'I scale 8.99',                  [1 0 0 0 10 8.99]
    'P and B scales',                [1 0 0 0 10 8 1 1]
  };
  for k = 1:rows(same_as_default)
    [what, options] = same_as_default{k, :};
    bytes = encode(dir_name, movie, [], options);
    rc_check(isequal(bytes, reference), '%s (%s): the stream differs from the default one', ...
             what, mat2str(options));
  end

  % Options and colormaps of other numeric classes are read as their
  % values; the colormap argument is not used by structure movies.
  twelve = encode(dir_name, movie, [], [1 0 0 0 10 12]);
  converted = {
    'int32 options',           [],              int32([1 3 1 0 10 8 10 25]),  reference
    'logical options',         [],              true,                         reference
    'uint8 options',           [],              uint8([1 0 0 0 10 12]),       twelve
    'single options',          [],              single([1 0 0 0 10 12.9]),    twelve
    'double options',          [],              [1 0 0 0 10 12.9],            twelve
    'int8 colormap argument',  int8([1 2 3]),   [],                           reference
    'logical colormap',        true(4, 3),      [],                           reference
    'unused colormap',         gray(7),         [],                           reference
  };
  for k = 1:rows(converted)
    [what, colormap, options, expected] = converted{k, :};
    rc_check(isequal(encode(dir_name, movie, colormap, options), expected), ...
             '%s: the stream differs from the expected one', what);
  end

  % A finer quantizer gives a larger stream and a closer picture.
  source = rc_luma(rc_scene(48, 64, 0), 48, 64);
  scales = [1 4 8 16 31];
  sizes = zeros(size(scales));
  quality = zeros(size(scales));
  for k = 1:numel(scales)
    file = fullfile(dir_name, sprintf('q%d.mpg', scales(k)));
    reelcast(movie, [], file, [1 0 0 0 10 scales(k)]);
    sizes(k) = numel(rc_read_bytes(file));
    quality(k) = rc_psnr(source, rc_decode(file));
  end
  rc_check(all(diff(sizes) < 0), 'stream sizes for I scales %s are %s', mat2str(scales), mat2str(sizes));
  rc_check(all(diff(quality) < 0), 'PSNR for I scales %s is %s dB', mat2str(scales), mat2str(quality, 4));
  rc_check(quality(1) >= 45, 'PSNR at I scale 1 is only %.2f dB', quality(1));

  % Nothing carries over from one call to the next.
  encode(dir_name, other, [], [1 2 2 1 2 2 2 2]);
  rc_check(isequal(encode(dir_name, movie, []), reference), 'a call after another movie codes differently');
end

function bytes = encode(dir_name, movie, colormap, varargin)
  % The stream for reelcast(movie, colormap, file, options...).
  file = fullfile(dir_name, 'options.mpg');
  reelcast(movie, colormap, file, varargin{:});
  bytes = rc_read_bytes(file);
  delete(file);
end
