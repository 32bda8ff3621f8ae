function test_long_session()
  % One Octave session makes more than 500 calls, cycling through every
  % row of test_reliability (good movies and bad calls alike, over an
  % earlier file every other time). Each call must keep the promises that
  % table checks; and over the whole session the plug-in must not hold on
  % to anything: the session's open file descriptors end as they began, no
  % temporary file is left anywhere it wrote, and its resident memory does
  % not grow between call 100 and the last call by more than 4 MiB.
  calls = 520;
  growth_limit_kib = 4096;
  [root, cleanup] = rc_tempdir();
  rows = test_reliability('rows');

  fds_at_start = open_descriptors();
  rss = zeros(1, calls);
  faults = {};
  skipped = {};
  for n = 1:calls
    k = mod(n - 1, size(rows, 1)) + 1;
    earlier = mod(floor((n - 1) / size(rows, 1)), 2) == 1;
    run_dir = fullfile(root, sprintf('call%d', n));
    mkdir(run_dir);
    % Nothing temporary is left where the call wrote, looked at while
    % the call's directory and its mounts are still there.
    [row_faults, skip] = test_reliability('run', rows(k, :), earlier, run_dir, ...
                                          @(d) left_behind(d, ''));
    if ~isempty(skip)
      skipped{end + 1} = sprintf('%s: %s', rows{k, 1}, skip);
    end
    for j = 1:numel(row_faults)
      faults{end + 1} = sprintf('call %d (%s): %s', n, rows{k, 1}, row_faults{j});
    end
    remove_tree(run_dir);
    rss(n) = resident_kib();
  end
  fds_at_end = open_descriptors();

  growth = rss(calls) - rss(100);
  printf('%d calls (%d rows, %d skipped); open descriptors %d at the start, %d at the end\n', ...
         calls, size(rows, 1), numel(unique(skipped)), numel(fds_at_start), numel(fds_at_end));
  printf('resident memory: %d KiB after call 1, %d KiB after call 100, %d KiB after call %d ', ...
         rss(1), rss(100), rss(calls), calls);
  printf('(%+d KiB; highest %d KiB)\n', growth, max(rss));
  rc_check(isempty(faults), '%d faults:\n  %s', numel(faults), strjoin(unique(faults, 'stable'), '\n  '));
  rc_check(isequal(fds_at_end, fds_at_start), 'open descriptors changed: before %s; after %s', ...
           strjoin(fds_at_start, ', '), strjoin(fds_at_end, ', '));
  rc_check(growth <= growth_limit_kib, ...
           'resident memory grew by %d KiB between call 100 and call %d (limit %d KiB)', ...
           growth, calls, growth_limit_kib);
end

function fds = open_descriptors()
  % The session's open descriptors, each as "number -> what it names".
  base = sprintf('/proc/%d/fd', getpid());
  [names, err] = readdir(base);
  rc_check(err == 0, 'cannot read %s', base);
  names = setdiff(names, {'.', '..'});
  fds = {};
  for k = 1:numel(names)
    [target, err] = readlink(fullfile(base, names{k}));
    if err == 0
      fds{end + 1} = sprintf('%s -> %s', names{k}, target);
    end
  end
  % The descriptor that read the directory is closed again by now.
  fds = sort(fds);
end

function kib = resident_kib()
  status = fileread('/proc/self/status');
  token = regexp(status, 'VmRSS:\s*(\d+)\s*kB', 'tokens', 'once');
  rc_check(~isempty(token), 'no VmRSS in /proc/self/status');
  kib = str2double(token{1});
end

function left = left_behind(dir_name, sub)
  % 'left behind NAME' for each hidden or .tmp entry under dir_name/sub
  % (the tests make none of their own), named relative to dir_name.
  left = {};
  [names, err] = readdir(fullfile(dir_name, sub));
  if err ~= 0
    return;
  end
  names = setdiff(names, {'.', '..'});
  for k = 1:numel(names)
    name = fullfile(sub, names{k});
    if names{k}(1) == '.' || (numel(names{k}) > 4 && strcmp(names{k}(end - 3:end), '.tmp'))
      left{end + 1} = ['left behind ' name];
    end
    [info, err] = lstat(fullfile(dir_name, name));
    if err == 0 && S_ISDIR(info.mode)
      left = [left, left_behind(dir_name, name)];
    end
  end
end

function remove_tree(dir_name)
  old = confirm_recursive_rmdir(false);
  [ok, msg] = rmdir(dir_name, 's');
  confirm_recursive_rmdir(old);
  rc_check(ok, 'cannot remove %s: %s', dir_name, msg);
end
