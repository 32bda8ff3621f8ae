function test_scale()
  % The encoder's memory does not grow with the length of the stream.
  %
  % Bound: a 1920x1080 movie of 60 frames is encoded with repeat counts 5
  % and 20 (300 and 1200 pictures; 60 frames always give the pattern
  % IPPP...), and its first 59 frames with repeat count 5 (295 pictures,
  % IBBPBB..., three records busy at once). Every call uses decoded
  % references, which give the records all of their planes. The session's
  % peak resident memory during each call stays within what it held before
  % the first call (the movie), plus the three frame records, the bit
  % writer and 2 MiB.
  %
  % Growth: a 640x352 movie of 30 frames, whose planes are too small for
  % huge pages (which the kernel gives or refuses by how loaded the machine
  % is, moving the peak by megabytes), is encoded at a fine quantizer with
  % repeat counts 10, 40 and 80 (300, 1200 and 2400 pictures). The peak of
  % each longer call exceeds that of the shortest by less than a quarter of
  % what its longer stream adds: memory that grew with the stream (the
  % stream kept, or anything kept per picture of more than about 1.4 KiB)
  % would go past it, and memory that does not grow stays far below.
  %
  % The calls run on one thread; on more, the records in flight follow the
  % number of threads (tests/test_parallel.cpp).
  %
  % About a minute and a half, and 500 MB of memory. By hand:
  %   octave-cli --norc --quiet --no-window-system --path BUILD_DIR \
  %     --path tests/octave --eval "rc_run_test('test_scale')"
  width = 1920;
  height = 1080;
  count = 60;
  slack = 2 * 1024 * 1024;
  [dir_name, cleanup] = rc_tempdir();
  rc_check(reset_peak(), 'this kernel cannot reset the peak resident size (/proc/self/clear_refs)');

  % Growth with the length of the stream, measured first: memory the
  % session has freed (a large movie cleared) would serve the growth
  % without raising the peak.
  small = panning_movie(352, 640, 30);
  repeats = [10 40 80];
  small_peaks = zeros(size(repeats));
  stream_bytes = zeros(size(repeats));
  for k = 1:numel(repeats)
    file = fullfile(dir_name, sprintf('growth-%d.mpg', k));
    reset_peak();
    tic;
    reelcast(small, [], file, [repeats(k) 0 1 1 10 2 2 2 1]);
    seconds = toc;
    small_peaks(k) = status_bytes('VmHWM');
    info = stat(file);
    stream_bytes(k) = info.size;
    printf('640x352, %d pictures in %.1f s: %.1f MiB of stream; peak %.2f MiB\n', 30 * repeats(k), ...
           seconds, stream_bytes(k) / 2^20, small_peaks(k) / 2^20);
    delete(file);
  end
  for k = 2:numel(repeats)
    growth = small_peaks(k) - small_peaks(1);
    added = stream_bytes(k) - stream_bytes(1);
    printf('%d pictures against %d: peak %+.2f MiB, stream %+.1f MiB\n', 30 * repeats(k), ...
           30 * repeats(1), growth / 2^20, added / 2^20);
    rc_check(added > 2 * 2^20, '%d pictures add only %.1f MiB of stream: too little to measure by', ...
             30 * repeats(k), added / 2^20);
    rc_check(growth < added / 4, ['the peak of %d pictures is %.2f MiB above that of %d, ' ...
             'a quarter or more of the %.1f MiB its stream adds'], 30 * repeats(k), growth / 2^20, ...
             30 * repeats(1), added / 2^20);
  end
  clear small;

  tic;
  movie = panning_movie(height, width, count);
  built = toc;
  movie_bytes = count * height * width * 3;
  held = status_bytes('VmRSS');
  printf('movie: %d frames of %dx%d, %.1f MiB of samples, built in %.0f s; session %.1f MiB\n', ...
         count, width, height, movie_bytes / 2^20, built, held / 2^20);

  records = 3 * record_bytes(16 * fix(width / 16), 16 * fix(height / 16));
  writer = 129 * 528 + 65536 + 1024;
  bound = held + records + writer + slack;
  printf('bound: %.1f MiB held + three frame records %.1f MiB + bit writer %.2f MiB + %.0f MiB = %.1f MiB\n', ...
         held / 2^20, records / 2^20, writer / 2^20, slack / 2^20, bound / 2^20);

  % Frames of the movie, repeat count.
  calls = [count 5; count 20; count - 1 5];
  peaks = zeros(1, rows(calls));
  for k = 1:rows(calls)
    [frames, repeat] = deal(calls(k, 1), calls(k, 2));
    file = fullfile(dir_name, sprintf('scale-%d.mpg', k));
    part = movie(1:frames);
    reset_peak();
    tic;
    % On one thread (the ninth option): three records at a time.
    reelcast(part, [], file, [repeat 0 1 1 10 8 10 25 1]);
    seconds = toc;
    peaks(k) = status_bytes('VmHWM');
    clear part;
    info = stat(file);
    printf(['%d frames x %d: %d pictures in %.0f s (%.1f pictures/s), %.1f MiB of stream; ' ...
            'peak %.1f MiB (%+.1f MiB on the movie)\n'], frames, repeat, frames * repeat, seconds, ...
           frames * repeat / seconds, info.size / 2^20, peaks(k) / 2^20, (peaks(k) - held) / 2^20);
    delete(file);
  end
  for k = 1:rows(calls)
    rc_check(peaks(k) <= bound, 'call %d: peak %.1f MiB, bound %.1f MiB', k, peaks(k) / 2^20, ...
             bound / 2^20);
  end
end

function bytes = record_bytes(w, h)
  % One frame record with every plane group: source and reconstruction
  % (4:2:0 planes), the DCT blocks (128 bytes for 64 coefficients) and the
  % three half-pixel planes; row pointers and row padding are left to the
  % slack. On Linux a plane group of a megabyte or more lies on whole huge
  % pages of 2 MiB.
  planes = huge_pages(w * h * 3 / 2);
  blocks = (w / 8) * (h / 8) * 128 + 2 * (w / 16) * (h / 16) * 128;
  half = huge_pages(h * (w - 1) + (h - 1) * w + (h - 1) * (w - 1));
  bytes = 2 * planes + blocks + half;
end

function bytes = huge_pages(bytes)
  huge = 2 * 1024 * 1024;
  if isunix() && ~ismac() && bytes >= huge / 2
    bytes = ceil(bytes / huge) * huge;
  end
end

function movie = panning_movie(height, width, count)
  % A smooth scene that pans two pixels a picture: cheap to build, and
  % gives the motion search something to find.
  scene = rc_scene(height, width + 2 * count, 0);
  for k = 1:count
    movie(k) = im2frame(scene(:, 2 * (k - 1) + (1:width), :));
  end
end

function ok = reset_peak()
  % Writing 5 to clear_refs sets the peak resident size to the current one.
  fid = fopen('/proc/self/clear_refs', 'w');
  ok = fid >= 0;
  if ok
    ok = fprintf(fid, '5') == 1;
    ok = fclose(fid) == 0 && ok;
  end
end

function bytes = status_bytes(key)
  status = fileread('/proc/self/status');
  token = regexp(status, [key ':\s*(\d+)\s*kB'], 'tokens', 'once');
  rc_check(~isempty(token), 'no %s in /proc/self/status', key);
  bytes = 1024 * str2double(token{1});
end
