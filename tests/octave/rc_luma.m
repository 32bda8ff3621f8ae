function y = rc_luma(rgb, coded_height, coded_width)
  % rc_luma(rgb, coded_height, coded_width): the luminance plane that the
  % encoder codes for a truecolour picture of 8-bit values (any numeric
  % class, height x width x 3), cropped to its top-left coded region, in
  % double precision exactly as the encoder computes it.
  rgb = double(rgb(1:coded_height, 1:coded_width, :));
  r = rgb(:, :, 1);
  g = rgb(:, :, 2);
  b = rgb(:, :, 3);
  y = fix(((0.299 * r + 0.587 * g) + 0.114 * b) * 219 / 255 + 16);
end
