function rgb = rc_scene(height, width, t)
  % rc_scene(height, width, t): smooth test content as uint8 truecolour,
  % height x width x 3: a colour gradient with two soft blobs and a
  % gentle ripple, which move with the time t (in pictures).
  [x, y] = meshgrid((0:width - 1) / max(width - 1, 1), (0:height - 1) / max(height - 1, 1));
  blob1 = exp(-((x - 0.3 - 0.01 * t) .^ 2 + (y - 0.4) .^ 2) / 0.02);
  blob2 = exp(-((x - 0.7) .^ 2 + (y - 0.6 + 0.008 * t) .^ 2) / 0.03);
  ripple = 0.15 * sin(2 * pi * (4 * x + 3 * y) - 0.7 * t);
  r = 0.15 + 0.5 * x + 0.35 * blob1 + ripple;
  g = 0.2 + 0.4 * y + 0.3 * blob2 - ripple;
  b = 0.6 - 0.3 * x + 0.3 * blob1 .* (1 - y);
  rgb = uint8(fix(255 * min(max(cat(3, r, g, b), 0), 1)));
end
