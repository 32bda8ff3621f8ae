function db = rc_psnr(a, b)
  % rc_psnr(a, b): peak signal-to-noise ratio of b against a, in dB, for
  % 8-bit samples; Inf when they are equal.
  rc_check(isequal(size(a), size(b)), 'comparing %s with %s samples', ...
           mat2str(size(a)), mat2str(size(b)));
  mse = mean((double(a(:)) - double(b(:))) .^ 2);
  db = 10 * log10(255 ^ 2 / mse);
end
