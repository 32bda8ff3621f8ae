function rc_package_movies(out_dir)
  % Writes the movies check_builds.sh compares, with whichever reelcast,
  % reelcast_writer, reelcast_pack and reelcast_demo come first on the path:
  % the demo (truecolour double frames), an indexed movie with other
  % options, the same movie packed, and the same frames through the writer.
  evalc('reelcast_demo(fullfile(out_dir, ''demo.mpg''))');
  [x, y] = meshgrid(linspace(-3, 3, 96), linspace(-2, 2, 64));
  for k = 1:10
    z = sin(x + k / 3) .* cos(y - k / 5);
    movie(k) = im2frame(uint8(round(127.5 * (z + 1))) + 1, jet(256));
  end
  options = [1 1 2 1 12 4 6 12];
  reelcast(movie, [], fullfile(out_dir, 'indexed.mpg'), options);
  reelcast(reelcast_pack(movie), [], fullfile(out_dir, 'packed.mpg'), options);
  w = reelcast_writer(fullfile(out_dir, 'writer.mpg'), 'FrameRate', 10, 'QScaleP', 6);
  open(w);
  for k = 1:numel(movie)
    writeVideo(w, movie(k));
  end
  close(w);
end
