function varargout = test_reliability(action, varargin)
  % Calls of every kind, good and bad, from Octave: each either writes a
  % stream that ffmpeg decodes into the expected pictures, or fails with
  % its exact message; none brings Octave down; and a call that fails
  % leaves its directory as it was, with no new file, no temporary file,
  % and an earlier file of the same name byte for byte unchanged.
  %
  % One row a case; each row runs twice, to a new name and over an earlier
  % file. test_bad_calls holds the refusals of the argument checks; this
  % table adds the argument classes, option values, name lengths, places
  % and write faults that it does not try, and the calls that must encode.
  % Rows that need a mount are skipped, with the reason printed, where
  % mounting is not allowed.
  %
  % test_reliability()                     runs the table
  % rows = test_reliability('rows')        the table, for other tests
  % [faults, skip] = test_reliability('run', row, earlier, dir_name)
  %                                        runs one row in an empty dir_name
  if nargin == 0
    run_table();
    return;
  end
  switch action
    case 'rows'
      varargout{1} = table_rows();
    case 'run'
      [varargout{1}, varargout{2}] = run_row(varargin{:});
    otherwise
      error('reelcast_test:usage', 'unknown action %s', action);
  end
end

function run_table()
  [root, cleanup] = rc_tempdir();
  rows = table_rows();
  faults = {};
  skipped = {};
  n = 0;
  for k = 1:size(rows, 1)
    for earlier = [false true]
      n = n + 1;
      run_dir = fullfile(root, sprintf('run%d', n));
      mkdir(run_dir);
      [row_faults, skip] = run_row(rows(k, :), earlier, run_dir);
      if ~isempty(skip)
        skipped{end + 1} = sprintf('%s: %s', rows{k, 1}, skip);
      end
      where = {'to a new name', 'over an earlier file'}{earlier + 1};
      faults = [faults, cellfun(@(f) sprintf('%s, %s: %s', rows{k, 1}, where, f), row_faults, ...
                                'UniformOutput', false)];
    end
  end
  skipped = unique(skipped, 'stable');
  for k = 1:numel(skipped)
    printf('skipped %s\n', skipped{k});
  end
  rc_check(isempty(faults), '%d faults in %d calls:\n  %s', numel(faults), n, ...
           strjoin(faults, '\n  '));
  printf('%d rows, %d calls, %d skipped\n', size(rows, 1), n, numel(skipped));
end

% ---- The table ------------------------------------------------------------

function rows = table_rows()
  good = im2frame(rc_scene(32, 48, 0));
  five = frames(5);
  three = frames(3);
  frame = @(cdata, colormap) struct('cdata', {cdata}, 'colormap', {colormap});
  indexed = uint8(mod((0:31)' * ones(1, 48) + ones(32, 1) * (0:47), 256));
  rgb = double(rc_scene(32, 48, 0)) / 255;
  indices = double(indexed) + 1;
  not_a_movie = ['First argument must be a movie: a structure array with a "cdata" field, ' ...
                 'a packed movie matrix, or an image array of uint8, single or double ' ...
                 '(height x width x 3 x frames, or height x width x 1 x frames indexed).'];
  image_colormap = ['An indexed image array needs a colormap as second argument: ' ...
                    'an n x 3 matrix (red, green, blue).'];
  name_not_string = 'Third argument (file name) must be a string.';
  cdata_class = 'A movie frame''s "cdata" must be a real uint8, single or double array.';
  colormap_argument = 'Second argument (colormap) must be a real numeric array.';
  options_argument = 'Fourth argument (options) must be a real numeric vector.';
  name_too_long = 'File name is too long: at most 1023 characters, with ".mpg" when it is added.';
  same_size = 'All movie frames must have the same size';
  too_many = 'Too many pictures: the repeat count times the number of movie frames exceeds 2147483647.';
  could_not_open = 'Could not open output file.';
  write_error = 'Error while writing to output file.';
  % Noise coded at the finest scale: about 150 KB of stream, which the
  % first 64 KiB dump already cannot put on a small file system.
  noisy = im2frame(noise(240, 320));
  finest = [1 0 1 0 10 1];

  % Description, results asked for, the place (see prepare), the call
  % given the output name, the message ('' when the call encodes), and the
  % pictures the stream holds, with their size, when it encodes.
  rows = {
    % Classes of every argument that the argument checks do not try.
    'file name logical',                 0, '', @(f) reelcast(good, [], true),             name_not_string, []
    'file name int16',                   0, '', @(f) reelcast(good, [], int16(f)),         name_not_string, []
    'file name a structure',             0, '', @(f) reelcast(good, [], struct('n', f)),   name_not_string, []
    'file name an empty double',         0, '', @(f) reelcast(good, [], []),               name_not_string, []
    'file name complex',                 0, '', @(f) reelcast(good, [], 1i),               name_not_string, []
    'movie logical',                     0, '', @(f) reelcast(true(16), [], f),            not_a_movie, []
    'movie int16',                       0, '', @(f) reelcast(zeros(16, 'int16'), [], f),  not_a_movie, []
    'movie a uint8 image',               0, '', @(f) reelcast(rc_scene(32, 48, 0), [], f), '', [1 48 32]
    'movie single, no colormap',         0, '', @(f) reelcast(zeros(16, 'single'), [], f), image_colormap, []
    'movie a function handle',           0, '', @(f) reelcast(@sin, [], f),                not_a_movie, []
    'colormap argument logical',         0, '', @(f) reelcast(good, true(4, 3), f),        '', [1 48 32]
    'colormap argument int16',           0, '', @(f) reelcast(good, int16(ones(4, 3)), f), '', [1 48 32]
    'colormap argument sparse',          0, '', @(f) reelcast(good, sparse(gray(4)), f),   colormap_argument, []
    'colormap argument a structure',     0, '', @(f) reelcast(good, struct('m', 1), f),    colormap_argument, []
    'options sparse',                    0, '', @(f) reelcast(good, [], f, sparse([1 0 1])), options_argument, []
    'options logical on three frames',   0, '', @(f) reelcast(three, [], f, [true true]),  '', [3 48 32]
    'options int16 on three frames',     0, '', @(f) reelcast(three, [], f, int16([2 2 2 1 4 3 4 5])), '', [6 48 32]
    'options single on three frames',    0, '', @(f) reelcast(three, [], f, single([1.5 1 0])), '', [3 48 32]
    'options empty on three frames',     0, '', @(f) reelcast(three, [], f, []),           '', [3 48 32]
    'options a column on three frames',  0, '', @(f) reelcast(three, [], f, [2 1 0 1 4 2 3 4]'), '', [6 48 32]
    'cdata sparse',                      0, '', @(f) reelcast(frame(sparse(16, 16), gray(4)), [], f), cdata_class, []
    'cdata text',                        0, '', @(f) reelcast(frame(repmat('a', 16, 16), gray(4)), [], f), cdata_class, []
    'cdata a cell array',                0, '', @(f) reelcast(frame(cell(16, 16), gray(4)), [], f), cdata_class, []
    'cdata uint16',                      0, '', @(f) reelcast(frame(zeros(16, 16, 3, 'uint16'), []), [], f), cdata_class, []
    % Frames that must be coded.
    'cdata double, truecolour in 0..1',  0, '', @(f) reelcast([frame(rgb, []) frame(1 - rgb, [])], [], f), '', [2 48 32]
    'cdata double, 1-based indices',     0, '', @(f) reelcast(repmat(frame(indices, jet(256)), 1, 3), [], f), '', [3 48 32]
    'cdata single, truecolour',          0, '', @(f) reelcast(frame(single(rgb), []), [], f), '', [1 48 32]
    'cdata double with NaN and Inf',     0, '', @(f) reelcast(frame(odd_values(rgb), []), [], f), '', [1 48 32]
    'uint8 samples past the colormap',   0, '', @(f) reelcast(repmat(frame(indexed, gray(3)), 1, 4), [], f), '', [4 48 32]
    'double indices past the colormap',  0, '', @(f) reelcast(frame(indices * 1e3, gray(2)), [], f), '', [1 48 32]
    'indexed and truecolour frames',     0, '', @(f) reelcast([frame(indexed, gray(256)) good], [], f), '', [2 48 32]
    'frames larger than the first',      0, '', @(f) reelcast([good im2frame(rc_scene(48, 64, 1))], [], f), same_size, []
    'second frame narrower',             0, '', @(f) reelcast([good im2frame(rc_scene(32, 32, 1))], [], f), same_size, []
    % Option values that do not fit a 32-bit integer, or are not whole, on
    % a movie of five frames (I, B and P pictures).
    'repeat count NaN',                  0, '', @(f) reelcast(five, [], f, NaN),             '', [5 48 32]
    'repeat count -Inf',                 0, '', @(f) reelcast(five, [], f, -Inf),            '', [5 48 32]
    'repeat count -2',                   0, '', @(f) reelcast(five, [], f, -2),              '', [5 48 32]
    'repeat count 2.9',                  0, '', @(f) reelcast(five, [], f, 2.9),             '', [10 48 32]
    'repeat count Inf',                  0, '', @(f) reelcast(five, [], f, Inf),             too_many, []
    'repeat count 1e12',                 0, '', @(f) reelcast(five, [], f, 1e12),            too_many, []
    'P search NaN',                      0, '', @(f) reelcast(five, [], f, [1 NaN]),         '', [5 48 32]
    'P search Inf',                      0, '', @(f) reelcast(five, [], f, [1 Inf]),         '', [5 48 32]
    'P search -1e12',                    0, '', @(f) reelcast(five, [], f, [1 -1e12]),       '', [5 48 32]
    'P search 1.7 (subsample)',          0, '', @(f) reelcast(five, [], f, [1 1.7]),         '', [5 48 32]
    'B search -Inf',                     0, '', @(f) reelcast(five, [], f, [1 2 -Inf]),      '', [5 48 32]
    'B search 1e12',                     0, '', @(f) reelcast(five, [], f, [1 2 1e12]),      '', [5 48 32]
    'B search -0.9 (simple)',            0, '', @(f) reelcast(five, [], f, [1 2 -0.9]),      '', [5 48 32]
    'B search 2.5 (exhaustive)',         0, '', @(f) reelcast(five, [], f, [1 0 2.5]),       '', [5 48 32]
    'reference NaN',                     0, '', @(f) reelcast(five, [], f, [1 0 0 NaN]),     '', [5 48 32]
    'reference 1.9 (decoded)',           0, '', @(f) reelcast(five, [], f, [1 0 0 1.9]),     '', [5 48 32]
    'reference Inf',                     0, '', @(f) reelcast(five, [], f, [1 0 0 Inf]),     '', [5 48 32]
    'search range NaN',                  0, '', @(f) reelcast(five, [], f, [1 1 1 1 NaN]),   '', [5 48 32]
    'search range Inf',                  0, '', @(f) reelcast(five, [], f, [1 2 2 0 Inf]),   '', [5 48 32]
    'search range -Inf',                 0, '', @(f) reelcast(five, [], f, [1 0 0 1 -Inf]),  '', [5 48 32]
    'search range 1e12',                 0, '', @(f) reelcast(five, [], f, [1 0 1 0 1e12]),  '', [5 48 32]
    'search range -5',                   0, '', @(f) reelcast(five, [], f, [1 2 0 0 -5]),    '', [5 48 32]
    'search range 3.5',                  0, '', @(f) reelcast(five, [], f, [1 1 0 1 3.5]),   '', [5 48 32]
    'quantizer scales NaN',              0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 NaN NaN NaN]), '', [5 48 32]
    'quantizer scales Inf',              0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 Inf Inf Inf]), '', [5 48 32]
    'quantizer scales -Inf',             0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 -Inf -Inf -Inf]), '', [5 48 32]
    'quantizer scales 1e12',             0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 1e12 1e12 1e12]), '', [5 48 32]
    'quantizer scales -4',               0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 -4 -4 -4]), '', [5 48 32]
    'quantizer scales 1.5, 30.9, 2.2',   0, '', @(f) reelcast(five, [], f, [1 0 1 0 10 1.5 30.9 2.2]), '', [5 48 32]
    'every option NaN',                  0, '', @(f) reelcast(five, [], f, NaN(1, 8)),       '', [5 48 32]
    'every option -1e12',                0, '', @(f) reelcast(five, [], f, -1e12 * ones(1, 8)), '', [5 48 32]
    % File names at the length limit (the refusals at 1020 characters
    % without a dot and 1024 with one are in test_bad_calls).
    'name of 1023 characters with a dot', 0, 'name1023dot', @(f) reelcast(good, [], f), '', [1 48 32]
    'name of 1019 characters, no dot',   0, 'name1019',    @(f) reelcast(good, [], f), '', [1 48 32]
    'name of 1023 characters, no dot',   0, 'name1023',    @(f) reelcast(good, [], f), name_too_long, []
    'name of 1024 characters, no dot',   0, 'name1024',    @(f) reelcast(good, [], f), name_too_long, []
    % Places.
    'a directory as the file name',      0, 'directory',   @(f) reelcast(good, [], f), could_not_open, []
    'a directory without a dot',         0, 'plaindir',    @(f) reelcast(good, [], f), '', [1 48 32]
    'a file used as a directory',        0, 'filedir',     @(f) reelcast(good, [], f), could_not_open, []
    'a directory that cannot be written', 0, 'readonly',   @(f) reelcast(good, [], f), could_not_open, []
    % Write faults.
    'the full device, /dev/./full',      0, 'devfull',     @(f) reelcast(good, [], f), write_error, []
    'a full file system at a dump',      0, 'fulldump',    @(f) reelcast(noisy, [], f, finest), write_error, []
    'a full file system at the flush',   0, 'fullflush',   @(f) reelcast(noisy, [], f, [1 0 1 0 10 31]), write_error, []
    'a file system without any room',    0, 'noroom',      @(f) reelcast(good, [], f), write_error, []
    'a small file system with room',     0, 'roomy',       @(f) reelcast(good, [], f), '', [1 48 32]
  };
end

function movie = frames(count)
  for k = 1:count
    movie(k) = im2frame(rc_scene(32, 48, 2 * (k - 1)));
  end
end

function rgb = noise(height, width)
  % The same samples on every run, whatever the state of rand.
  n = height * width * 3;
  x = mod(cumsum(mod((1:n)' * 7919, 65521)), 251);
  rgb = uint8(reshape(x, height, width, 3));
end

function rgb = odd_values(rgb)
  rgb(1:7:end) = NaN;
  rgb(2:11:end) = Inf;
  rgb(3:13:end) = -Inf;
  rgb(4:17:end) = -1;
end

% ---- One row ------------------------------------------------------------------

function [faults, skip] = run_row(row, earlier, dir_name)
  % Runs one row in the empty directory dir_name: to a new name, or over
  % an earlier file when earlier is true.
  [~, results, place, call, message, pictures] = row{:};
  faults = {};
  earlier_bytes = uint8([0:255 10 13 0 255])';
  [file, undo, skip] = prepare(place, dir_name, earlier, earlier_bytes);
  if ~isempty(skip)
    undo();
    return;
  end
  unwind_protect
    before = snapshot(dir_name);
    got = outcome(call, results, file);
    after = snapshot(dir_name);
    faults = check(got, message, pictures, before, after, dir_name);
  unwind_protect_cleanup
    undo();
  end_unwind_protect
end

function faults = check(got, message, pictures, before, after, dir_name)
  faults = {};
  expected = '';
  if ~isempty(message)
    expected = ['reelcast: ' message];
  end
  if ~strcmp(got, expected)
    faults{end + 1} = sprintf('the outcome is "%s", not "%s"', got, expected);
  end
  if ~isempty(message)
    if ~isequal(after, before)
      faults{end + 1} = sprintf('the directory changed: %s', difference(before, after));
    end
    return;
  end
  % Encoded: one entry is new or changed, none is gone, and it decodes.
  changed = changed_files(before, after);
  gone = setdiff(before(:, 1), after(:, 1));
  if ~isempty(gone)
    faults{end + 1} = sprintf('the call removed %s', strjoin(gone', ', '));
  end
  if numel(changed) ~= 1
    faults{end + 1} = sprintf('%d files are new or changed (%s), not one', numel(changed), ...
                              strjoin(changed, ', '));
    return;
  end
  try
    [decoded, width, height] = rc_decode(fullfile(dir_name, changed{1}));
    got = [size(decoded, 3) width height];
    if ~isequal(got, pictures)
      faults{end + 1} = sprintf('the stream holds %s (pictures, width, height), not %s', ...
                                mat2str(got), mat2str(pictures));
    end
  catch err
    faults{end + 1} = err.message;
  end
end

function got = outcome(call, results, file)
  got = '';
  try
    if results > 0
      x = call(file);
    else
      call(file);
    end
  catch err
    got = err.message;
  end
end

function [file, undo, skip] = prepare(place, dir_name, earlier, earlier_bytes)
  % The output name of a row, with what its place needs; undo puts the
  % place back, skip says why it cannot be made here.
  file = fullfile(dir_name, 'out.mpg');
  undo = @() [];
  skip = '';
  switch place
    case ''
    case {'name1023dot', 'name1019', 'name1023', 'name1024'}
      lengths = struct('name1023dot', 1023, 'name1019', 1019, 'name1023', 1023, 'name1024', 1024);
      file = path_of_length(dir_name, lengths.(place), strcmp(place, 'name1023dot'));
    case 'directory'
      file = fullfile(dir_name, 'sub.d');
      mkdir(file);
      return;
    case 'plaindir'
      % "plain" is a directory; the stream goes to plain.mpg.
      mkdir(fullfile(dir_name, 'plain'));
      file = fullfile(dir_name, 'plain');
      if earlier
        put([file '.mpg'], earlier_bytes);
      end
      return;
    case 'filedir'
      put(fullfile(dir_name, 'plain.file'), uint8(1));
      file = fullfile(dir_name, 'plain.file', 'out.mpg');
      return;
    case 'readonly'
      locked = fullfile(dir_name, 'locked');
      mkdir(locked);
      file = fullfile(locked, 'out.mpg');
      if getuid() == 0
        % Root writes wherever permissions say no: a read-only mount.
        [ok, why] = mount_tmpfs(locked, 'size=64k');
        if ~ok
          skip = why;
          return;
        end
        undo = @() unmount(locked);
        if earlier
          put(file, earlier_bytes);
        end
        if system(sprintf('mount -o remount,ro %s 2>&1', rc_quote(locked))) ~= 0
          skip = 'cannot make the mount read-only';
        end
      else
        % As on the read-only mount, the earlier file cannot be written
        % either (a writable one would be written in place).
        if earlier
          put(file, earlier_bytes);
          chmod_dir(file, '444');
        end
        chmod_dir(locked, '555');
        undo = @() chmod_dir(locked, '755');
      end
      return;
    case 'devfull'
      file = '/dev/./full';
      return;
    case {'fulldump', 'fullflush', 'noroom', 'roomy'}
      small = fullfile(dir_name, 'small');
      mkdir(small);
      sizes = struct('fulldump', '32k', 'fullflush', '64k', 'noroom', '64k', 'roomy', '64k');
      [ok, why] = mount_tmpfs(small, ['size=' sizes.(place)]);
      if ~ok
        skip = why;
        return;
      end
      undo = @() unmount(small);
      file = fullfile(small, 'out.mpg');
      if earlier
        put(file, earlier_bytes);
      end
      free = struct('fulldump', -1, 'fullflush', 8192, 'noroom', 0, 'roomy', -1);
      if free.(place) >= 0
        fill(small, free.(place));
      end
      return;
    otherwise
      error('reelcast_test:place', 'unknown place %s', place);
  end
  if earlier
    put(file, earlier_bytes);
  end
end

function file = path_of_length(dir_name, total, dot)
  % A path of exactly total characters in dir_name, through directories of
  % 200 characters (one name may not exceed 255), ending in ".mpg" or in a
  % name without a dot; the directories are made.
  tail = '';
  if dot
    tail = '.mpg';
  end
  file = dir_name;
  while total - numel(file) > 201 + numel(tail)
    file = [file '/' repmat('d', 1, 200)];
    mkdir(file);
  end
  file = [file '/' repmat('n', 1, total - numel(file) - 1 - numel(tail)) tail];
end

function [ok, why] = mount_tmpfs(dir_name, options)
  [status, out] = system(sprintf('mount -t tmpfs -o %s tmpfs %s 2>&1', options, rc_quote(dir_name)));
  ok = status == 0;
  why = '';
  if ~ok
    % The first line of mount's complaint, without the path of this run.
    first = strtrim(strtok(strrep(out, dir_name, 'DIR'), "\n"));
    why = sprintf('cannot mount a tmpfs here (%s)', first);
  end
end

function unmount(dir_name)
  system(sprintf('umount -l %s 2>&1', rc_quote(dir_name)));
end

function chmod_dir(dir_name, mode)
  system(sprintf('chmod %s %s', mode, rc_quote(dir_name)));
end

function fill(dir_name, left)
  % Fills the file system of dir_name until `left` bytes are free.
  filler = fullfile(dir_name, 'filler.bin');
  system(sprintf('dd if=/dev/zero of=%s bs=4096 2>/dev/null', rc_quote(filler)));
  info = stat(filler);
  system(sprintf('truncate -s %d %s', max(info.size - left, 0), rc_quote(filler)));
end

function put(file, bytes)
  fid = fopen(file, 'w');
  rc_check(fid >= 0, 'cannot create %s', file);
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

% ---- What a directory holds -----------------------------------------------------

function entries = snapshot(dir_name)
  % Every entry under dir_name, sorted, as {relative name, contents}: the
  % bytes of a regular file, a mark for anything else.
  entries = cell(0, 2);
  pending = {''};
  while ~isempty(pending)
    sub = pending{end};
    pending(end) = [];
    [names, err] = readdir(fullfile(dir_name, sub));
    if err ~= 0
      continue;
    end
    names = setdiff(names, {'.', '..'});
    for k = 1:numel(names)
      name = fullfile(sub, names{k});
      path = fullfile(dir_name, name);
      [info, err] = lstat(path);
      if err ~= 0
        contents = 'gone';
      elseif S_ISLNK(info.mode)
        contents = ['link to ' readlink(path)];
      elseif S_ISDIR(info.mode)
        contents = 'directory';
        pending{end + 1} = name;
      elseif S_ISREG(info.mode)
        contents = rc_read_bytes(path);
      else
        contents = 'special';
      end
      entries(end + 1, :) = {name, contents};
    end
  end
  [~, order] = sort(entries(:, 1));
  entries = entries(order, :);
end

function names = changed_files(before, after)
  names = {};
  for k = 1:size(after, 1)
    j = find(strcmp(before(:, 1), after{k, 1}));
    if isempty(j) || ~isequal(before{j, 2}, after{k, 2})
      names{end + 1} = after{k, 1};
    end
  end
end

function text = difference(before, after)
  added = setdiff(after(:, 1), before(:, 1));
  gone = setdiff(before(:, 1), after(:, 1));
  changed = setdiff(changed_files(before, after), added);
  text = sprintf('new: %s; gone: %s; changed: %s', strjoin(added', ', '), strjoin(gone', ', '), ...
                 strjoin(changed, ', '));
end
