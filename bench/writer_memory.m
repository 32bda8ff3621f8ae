function writer_memory(frames, width, height, file)
  % writer_memory(frames, width, height, file): writes `frames` truecolour
  % uint8 frames of width x height pixels, as getframe gives them, through
  % reelcast_writer to file, and prints the peak resident memory of the
  % Octave process (VmHWM of /proc/self/status, Linux). Run it in a fresh
  % octave-cli per figure, with build/ on the path:
  %
  %   octave-cli --path build --eval "writer_memory(600, 1280, 720, '/tmp/m.mpg')"
  %
  % The frames cycle through 24 pictures made once, so the movie itself
  % takes no memory that grows with its length.
  source = cell(1, 24);
  [x, y] = meshgrid(linspace(0, 1, width), linspace(0, 1, height));
  for k = 1:24
    r = 0.5 + 0.5 * sin(2 * pi * (x + k / 24));
    g = 0.5 + 0.5 * cos(2 * pi * (y - k / 36));
    b = 0.5 + 0.25 * sin(6 * pi * x .* y + k / 5);
    source{k} = struct('cdata', uint8(255 * cat(3, r, g, b)), 'colormap', []);
  end
  clear x y r g b
  before = peak_kib();
  w = reelcast_writer(file);
  open(w);
  tic;
  for k = 1:frames
    writeVideo(w, source{1 + mod(k - 1, 24)});
  end
  close(w);
  seconds = toc;
  info = dir(file);
  printf('%d frames of %dx%d: peak resident %.0f MiB (%.0f MiB before the writer), %.1f s, %d bytes\n', ...
         frames, width, height, peak_kib() / 1024, before / 1024, seconds, info.bytes);
end

function kib = peak_kib()
  text = fileread('/proc/self/status');
  token = regexp(text, 'VmHWM:\s*(\d+)', 'tokens', 'once');
  kib = str2double(token{1});
end
