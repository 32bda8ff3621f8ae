function rc_check(condition, varargin)
  % rc_check(condition, format, ...): fails the running test with the
  % formatted text unless condition is true (and not empty).
  if isempty(condition) || ~all(condition(:))
    if isempty(varargin)
      text = 'condition is false';
    else
      text = sprintf(varargin{:});
    end
    error('reelcast_test:check', 'check failed: %s', text);
  end
end
