function test_writer_help()
  % The example of "help reelcast_writer", taken from the help text and
  % run as it stands in octave-cli: under a display (the test runs under
  % xvfb-run where there is one) with getframe, otherwise with the same
  % plot drawn into an array (rc_plot_frame) in place of getframe's
  % capture. Its file decodes to every frame, each shown for its pictures.
  [dir_name, cleanup] = rc_tempdir();
  here = pwd();
  back = onCleanup(@() cd(here));

  text = evalc('help reelcast_writer');
  lines = strsplit(text, "\n");
  first = find(~cellfun(@isempty, regexp(lines, '^\s+w = reelcast_writer\(''')), 1);
  last = find(~cellfun(@isempty, regexp(lines, '^\s+close\(w\);')), 1);
  rc_check(~isempty(first) && ~isempty(last) && last > first, 'no example in the help text:\n%s', text);
  example = strjoin(lines(first:last), "\n");
  rc_check(~isempty(strfind(example, 'drawnow')) && ~isempty(strfind(example, 'getframe(gcf)')), ...
           'the example draws no frame:\n%s', example);
  has_display = ~isempty(getenv('DISPLAY'));
  if ~has_display
    % No figure can be made: the plot's lines go, its capture is drawn.
    kept = lines(first:last);
    kept = kept(cellfun(@isempty, regexp(kept, '^\s+(plot|axis|drawnow)\>')));
    example = strrep(strjoin(kept, "\n"), 'getframe(gcf)', 'rc_plot_frame(420, 560, k)');
    fprintf('no display: the example runs with its plot drawn into an array\n');
  end

  cd(dir_name);
  eval(example);
  rc_check(exist('run.mpg', 'file') == 2, 'the example wrote no run.mpg:\n%s', example);
  [pictures, width, height] = rc_decode('run.mpg');
  % 50 frames at 10 a second: 150 pictures of 30 a second, three a frame.
  rc_check(size(pictures, 3) == 150 && width == w.Width && height == w.Height && width > 100, ...
           'the example decodes to %d pictures of %dx%d (the writer says %s)', size(pictures, 3), ...
           width, height, mat2str([w.Width w.Height]));
  for k = 1:50
    shown = pictures(:, :, 3 * k - 2);
    rc_check(isequal(shown, pictures(:, :, 3 * k - 1), pictures(:, :, 3 * k)), ...
             'frame %d is not shown for three pictures', k);
    % A plot: mostly the white of the figure, and a curve that moves.
    rc_check(mean(shown(:)) > 150, 'frame %d is no plot (mean luminance %.1f)', k, mean(shown(:)));
    if k > 1
      rc_check(~isequal(shown, pictures(:, :, 3 * k - 5)), 'frame %d repeats frame %d', k, k - 1);
    end
  end
  rc_check(abs(w.Duration - 5) < 1e-9, 'the example lasts %g s', w.Duration);
end
