function octave_threads(frames)
  % Times the plug-in from Octave on a truecolour movie of 640x480 frames
  % (300 by default) on one thread and on every processor the process may
  % run on (the ninth option 1, and the default), and checks that both calls
  % write the same bytes. The movie is a textured scene that pans three
  % pixels a frame. By hand, from the source root:
  %   octave-cli --norc --quiet --no-window-system --path build --path bench \
  %     --eval "octave_threads"
  if nargin < 1
    frames = 300;
  end
  width = 640;
  height = 480;
  [x, y] = meshgrid(0:width + 3 * frames - 1, 0:height - 1);
  scene = uint8(cat(3, mod(x .* 3 + y, 256), mod(x .* y / 64, 256), mod(x - 2 * y, 256)));
  movie = struct('cdata', cell(1, frames), 'colormap', []);
  for k = 1:frames
    movie(k).cdata = scene(:, 3 * (k - 1) + (1:width), :);
  end
  clear scene x y;
  one = [tempname() '.mpg'];
  all = [tempname() '.mpg'];
  tic;
  reelcast(movie, [], one, [1 0 1 0 10 8 10 25 1]);
  t1 = toc;
  tic;
  reelcast(movie, [], all);
  tall = toc;
  f = fopen(one, 'rb'); a = fread(f, Inf, 'uint8=>uint8'); fclose(f);
  f = fopen(all, 'rb'); b = fread(f, Inf, 'uint8=>uint8'); fclose(f);
  delete(one);
  delete(all);
  if ~isequal(a, b)
    error('octave_threads: the streams of one thread and of every thread differ');
  end
  printf('%d frames of %dx%d from Octave: 1 thread %.2f s (%.1f pictures/s), all threads %.2f s (%.1f pictures/s), %.2fx; same %d bytes\n', ...
         frames, width, height, t1, frames / t1, tall, frames / tall, t1 / tall, numel(a));
end
