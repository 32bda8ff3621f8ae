function frame = rc_plot_frame(height, width, t)
  % rc_plot_frame(height, width, t): a frame structure as getframe gives of
  % a plot (uint8 truecolour cdata, empty colormap), drawn from arrays: a
  % white background, grey axes and a blue sine curve that moves with t.
  % octave-cli has no graphics toolkit, so getframe cannot run in the tests.
  cdata = 255 * ones(height, width, 3, 'uint8');
  left = round(0.1 * width);
  bottom = round(0.9 * height);
  cdata(bottom, left:end, :) = 96;
  cdata(1:bottom, left, :) = 96;
  x = left:width;
  y = round(height / 2 - 0.35 * height * sin(2 * pi * (x - left) / (width - left) * 2 + 0.1 * t));
  for d = 0:1
    rows = min(max(y + d, 1), height);
    index = sub2ind([height width], rows, x);
    cdata(index) = 20;
    cdata(index + height * width) = 60;
    cdata(index + 2 * height * width) = 200;
  end
  frame = struct('cdata', cdata, 'colormap', []);
end
