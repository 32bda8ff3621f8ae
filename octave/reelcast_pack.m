function packed = reelcast_pack(movie)
  % packed = reelcast_pack(movie): the frames of a movie as a packed movie
  % matrix, one double column per frame, for reelcast(packed, [], file).
  %
  % movie is a structure array of frames with the fields "cdata" and
  % "colormap", as im2frame and getframe make them, taken in linear order:
  %
  %   indexed frames     a two-dimensional cdata of indices into the frame's
  %                      colormap (rows of red, green, blue in 0..1): double
  %                      or single indices from 1; uint8 indices as the
  %                      host's frames hold them, from 1 in Octave (im2frame
  %                      adds 1; 0 names the first row too), from 0 in MATLAB
  %   truecolour frames  an m x n x 3 cdata of red, green and blue planes:
  %                      uint8 samples in 0..255, double or single in 0..1
  %
  % Every frame must have the same size. Each column holds its frame's own
  % colour table (up to 256 colours) and one byte per pixel; the colormap
  % argument of reelcast is not needed. The stream reelcast writes from
  % the packed matrix is byte for byte the one it writes from movie itself:
  % indices past the colormap name its last row, colour values outside
  % 0..1 are clamped, as reelcast does with such frames.
  %
  % A frame of more than 256 different colours cannot be packed: a
  % truecolour frame with more colours, or an indexed frame whose double
  % indices name more than 256 different colormap rows, is refused with an
  % error; reduce its colours first.
  %
  % Example:
  %   movie(1) = im2frame(uint8(peaks(64) * 8 + 128), gray(256));
  %   movie(2) = im2frame(uint8(peaks(64)' * 8 + 128), gray(256));
  %   reelcast(reelcast_pack(movie), [], 'peaks.mpg');
  if nargin ~= 1
    error('reelcast:pack:arguments', 'reelcast_pack: call it as packed = reelcast_pack(movie)');
  end
  if ~isstruct(movie) || ~isfield(movie, 'cdata')
    error('reelcast:pack:movie', ...
          'reelcast_pack: the movie must be a structure array with a "cdata" field');
  end
  if isempty(movie)
    error('reelcast:pack:movie', 'reelcast_pack: the movie has no frames');
  end

  height = size(movie(1).cdata, 1);
  width = size(movie(1).cdata, 2);
  [~, ~, endian] = computer();
  little = endian == 'L';
  uint8_origin = double(exist('OCTAVE_VERSION', 'builtin') ~= 0);  % 1 in Octave, 0 in MATLAB
  pixels = height * width;
  packed = zeros(388 + ceil(pixels / 8), numel(movie));
  for k = 1:numel(movie)
    cdata = movie(k).cdata;
    if isempty(cdata) || size(cdata, 1) ~= height || size(cdata, 2) ~= width
      error('reelcast:pack:size', ...
            'reelcast_pack: frame %d is %dx%d pixels, frame 1 %dx%d: every frame must have the same size', ...
            k, size(cdata, 2), size(cdata, 1), width, height);
    end
    if isfield(movie, 'colormap')
      colormap = movie(k).colormap;
    else
      colormap = [];
    end
    [index, samples] = frame_colours(k, cdata, colormap, uint8_origin);
    packed(:, k) = pack_column(width, height, index, samples, little);
  end
end

function [index, samples] = frame_colours(k, cdata, colormap, uint8_origin)
  % The frame as 0-based indices (height x width) into a table of at most
  % 256 colours, each as the 8-bit red, green and blue samples reelcast
  % computes for it. uint8 indices count from uint8_origin.
  if ~(isa(cdata, 'uint8') || isa(cdata, 'double') || isa(cdata, 'single')) || ...
     ~isreal(cdata) || issparse(cdata)
    error('reelcast:pack:class', ...
          'reelcast_pack: the cdata of frame %d must be a real uint8, single or double array', k);
  end
  if ndims(cdata) == 3
    if size(cdata, 3) ~= 3
      error('reelcast:pack:planes', ...
            'reelcast_pack: the truecolour cdata of frame %d must have three planes (red, green, blue)', k);
    end
    if isa(cdata, 'uint8')
      rgb = double(reshape(cdata, [], 3));
    else
      rgb = to_samples(reshape(cdata, [], 3));
    end
    [samples, ~, entry] = unique(rgb, 'rows');
    if size(samples, 1) > 256
      error('reelcast:pack:colours', ...
            'reelcast_pack: frame %d has %d colours; a packed frame holds at most 256, reduce its colours first', ...
            k, size(samples, 1));
    end
    index = reshape(entry - 1, size(cdata, 1), size(cdata, 2));
    return;
  end
  if ndims(cdata) ~= 2
    error('reelcast:pack:dimensions', ...
          'reelcast_pack: the cdata of frame %d must have two dimensions (indexed) or three (truecolour)', k);
  end
  if isempty(colormap) || ~isnumeric(colormap) || ~isreal(colormap) || ...
     ndims(colormap) ~= 2 || size(colormap, 2) ~= 3
    error('reelcast:pack:colormap', ...
          'reelcast_pack: indexed frame %d needs a colormap of three columns (red, green, blue)', k);
  end
  table = to_samples(colormap);
  count = size(table, 1);
  if isa(cdata, 'uint8')
    % Indices from the origin into the first 256 rows; below it the first
    % row, past the table its last.
    count = min(count, 256);
    samples = table(1:count, :);
    index = min(max(double(cdata) - uint8_origin, 0), count - 1);
    return;
  end
  % Indices from 1 into any row; below 2 (and NaN) the first, past the
  % table its last.
  v = double(cdata);
  index = fix(v) - 1;
  index(~(v >= 2)) = 0;
  index(v >= count) = count - 1;
  if count > 256
    [used, ~, entry] = unique(index(:));
    if numel(used) > 256
      error('reelcast:pack:colours', ...
            'reelcast_pack: frame %d names %d colormap rows; a packed frame holds at most 256, reduce its colours first', ...
            k, numel(used));
    end
    table = table(used + 1, :);
    index = reshape(entry - 1, size(cdata));
  end
  samples = table;
end

function s = to_samples(values)
  % Colour values in 0..1 as reelcast turns them into 8-bit samples:
  % clamped (NaN taken as 0), times 255, truncated.
  s = fix(255 * min(max(double(values), 0), 1));
end

function column = pack_column(width, height, index, samples, little)
  % One frame column: the size words, the counts (no colormap entries,
  % one inline entry per colour), the inline colours as single-precision
  % floats and the pixel bytes, in the 64-bit patterns of the doubles.
  % An inline value (s + 0.5) / 255 gives back the sample s exactly.
  entries = size(samples, 1);
  column = zeros(388 + ceil(width * height / 8), 1);
  column(1) = width;
  column(2) = height;
  column(4) = from_words(uint32(0), uint32(entries), little);

  floats = single((samples' + 0.5) / 255);
  words = typecast(floats(:)', 'uint32');
  words(end + 1:2 * ceil(numel(words) / 2)) = 0;
  column(5:4 + numel(words) / 2) = from_words(words(1:2:end), words(2:2:end), little);

  bytes = reshape(index', 1, []);          % row by row
  bytes(end + 1:8 * ceil(numel(bytes) / 8)) = 0;
  bytes = reshape(uint8(bytes), 8, []);    % one element per column, most significant first
  if little
    bytes = flipud(bytes);
  end
  column(389:end) = typecast(bytes(:), 'double');
end

function values = from_words(high, low, little)
  % The doubles whose patterns hold the uint32 words high in bits 63..32
  % and low in bits 31..0.
  if little
    words = [low(:)'; high(:)'];
  else
    words = [high(:)'; low(:)'];
  end
  values = typecast(words(:)', 'double')';
end

% Tests, run by test reelcast_pack (and pkg test reelcast): they call the
% plug-in reelcast.

%!function assert_same_stream(packed, movie)
%!  % reelcast writes the packed matrix and the movie (options of its own) as
%!  % one stream.
%!  files = {[tempname(), '.m1v'], [tempname(), '.m1v']};
%!  unwind_protect
%!    reelcast(packed, [], files{1}, [1 1 2 1 12 4 6 12]);
%!    reelcast(movie, [], files{2}, [1 1 2 1 12 4 6 12]);
%!    stream = fileread(files{2});
%!    assert(double(stream(1:4)), [0 0 1 179]);  % a sequence header
%!    assert(fileread(files{1}), stream);
%!  unwind_protect_cleanup
%!    for k = 1:2
%!      if exist(files{k}, 'file')
%!        delete(files{k});
%!      end
%!    end
%!  end_unwind_protect
%!endfunction

%!test
%! % The packed matrix gives reelcast's stream of the frames themselves:
%! % uint8 and double indexed frames, and truecolour frames of few colours.
%! [x, y] = meshgrid(linspace(-3, 3, 40), linspace(-2, 2, 24));
%! for k = 1:4
%!   z = sin(x + k / 3) .* cos(y - k / 5);
%!   byte(k) = im2frame(uint8(round(127.5 * (z + 1))), jet(256));
%!   index(k) = im2frame(1 + round(20 * (z + 1)), hot(41));
%!   colour(k) = im2frame(ind2rgb(1 + round(3 * (z + 1)), [0 0 0; 1 0 0; 0 1 0; 0 0 1; 1 1 1; 0.5 0.5 0.5; 0.2 0.4 0.6]));
%! end
%! for movie = {byte, index, colour}
%!   packed = reelcast_pack(movie{1});
%!   assert(size(packed), [388 + ceil(40 * 24 / 8), 4]);
%!   assert(packed(1:2, :), repmat([40; 24], 1, 4));
%!   assert_same_stream(packed, movie{1});
%! end

%!test
%! % Indices past the colormap name its last row, as reelcast reads them.
%! map = gray(4);
%! past = struct('cdata', repmat([1 2 3 4 9 9 9 9], 16, 2), 'colormap', map);
%! last = struct('cdata', repmat([1 2 3 4 4 4 4 4], 16, 2), 'colormap', map);
%! assert(reelcast_pack(past), reelcast_pack(last));
%! assert_same_stream(reelcast_pack(past), past);

%!error id=reelcast:pack:arguments reelcast_pack()
%!error <1024 colours; a packed frame holds at most 256> reelcast_pack(im2frame(uint8(cat(3, mod(reshape(0:1023, 32, 32), 256), floor(reshape(0:1023, 32, 32) / 256), zeros(32)))))
%!error <every frame must have the same size> reelcast_pack(struct('cdata', {zeros(16, 16, 3), zeros(16, 32, 3)}, 'colormap', []))
%!error <needs a colormap> reelcast_pack(struct('cdata', ones(16, 16), 'colormap', []))
%!error <must have three planes> reelcast_pack(struct('cdata', zeros(16, 16, 2), 'colormap', []))
