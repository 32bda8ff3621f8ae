function test_file_names()
  % Where the stream goes: ".mpg" is added to names whose last component
  % has no dot, "~/" is the home directory, an existing file is replaced
  % whole, nothing else is left in the directory, a symbolic link is
  % followed, and a device or a named pipe is written as named rather than
  % replaced or given ".mpg".
  [dir_name, cleanup] = rc_tempdir();
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(dir_name);
  mkdir('out');
  mkdir('data.v2');
  mkdir('home');
  old_home = getenv('HOME');
  restore_home = onCleanup(@() setenv('HOME', old_home));
  setenv('HOME', fullfile(dir_name, 'home'));
  movie = im2frame(rc_scene(32, 48, 0));

  reelcast(movie, [], fullfile(dir_name, 'reference.mpg'));
  reference = rc_read_bytes(fullfile(dir_name, 'reference.mpg'));
  delete(fullfile(dir_name, 'reference.mpg'));

  % Name given, file written.
  names = {
    'clip',             'clip.mpg'
    'clip.m1v',         'clip.m1v'
    'out/clip',         'out/clip.mpg'
    './out/clip',       './out/clip.mpg'
    './clip',           './clip.mpg'
    'data.v2/movie',    'data.v2/movie.mpg'
    'data.v2/movie.v1', 'data.v2/movie.v1'
    'out/two.dots.',    'out/two.dots.'
    '~/clip',           'home/clip.mpg'
    '~/clip.m1v',       'home/clip.m1v'
  };
  for k = 1:rows(names)
    [given, written] = names{k, :};
    reelcast(movie, [], given);
    rc_check(exist(written, 'file') == 2, 'the name %s did not write %s', given, written);
    rc_check(isequal(rc_read_bytes(written), reference), 'the name %s wrote another stream', given);
    delete(written);
    left = [files_in('.'), files_in('out'), files_in('data.v2'), files_in('home')];
    rc_check(isempty(left), 'the name %s left %s behind', given, strjoin(left, ', '));
  end

  % An existing longer file is replaced, not overwritten in part.
  fid = fopen('clip.mpg', 'w');
  fwrite(fid, zeros(10 * numel(reference), 1), 'uint8');
  fclose(fid);
  reelcast(movie, [], 'clip');
  rc_check(isequal(rc_read_bytes('clip.mpg'), reference), 'an existing file was not replaced');
  rc_check(isequal(files_in('.'), {'clip.mpg'}), 'the directory holds %s', strjoin(files_in('.'), ', '));
  delete('clip.mpg');

  % A symbolic link is followed: the file it names is replaced and the
  % link stays a link.
  fid = fopen('out/real.mpg', 'w');
  fwrite(fid, 1:10, 'uint8');
  fclose(fid);
  rc_check(symlink('out/real.mpg', 'link.mpg') == 0, 'cannot make a symbolic link');
  reelcast(movie, [], 'link.mpg');
  [info, err] = lstat('link.mpg');
  rc_check(err == 0 && S_ISLNK(info.mode), 'the symbolic link was replaced');
  rc_check(isequal(rc_read_bytes('out/real.mpg'), reference), 'the linked file did not get the stream');
  rc_check(isequal(files_in('out'), {'real.mpg'}), 'out/ holds %s', strjoin(files_in('out'), ', '));
  delete('link.mpg');
  delete('out/real.mpg');

  % A device is written as named: no "/dev/null.mpg", here or under /dev.
  rc_check(exist('/dev/null.mpg', 'file') == 0, '/dev/null.mpg exists before the test');
  reelcast(movie, [], '/dev/null');
  made = exist('/dev/null.mpg', 'file');
  if made
    delete('/dev/null.mpg');
  end
  rc_check(~made, 'writing to /dev/null made /dev/null.mpg');
  rc_check(isempty(files_in('.')), 'writing to /dev/null left %s', strjoin(files_in('.'), ', '));

  % A named pipe without a dot receives the stream and stays a pipe; no
  % "fifo1.mpg" is made. The reader gives up after a minute, so a writer
  % that never opens the pipe fails the test instead of stalling it.
  rc_check(mkfifo('fifo1', 600) == 0, 'cannot make a named pipe');   % mode in octal digits
  status = system('(timeout 60 cat fifo1 > piped.bin; touch piped.done) &');
  rc_check(status == 0, 'cannot start the reader of the pipe');
  reelcast(movie, [], fullfile(dir_name, 'fifo1'));
  for attempt = 1:700
    if exist('piped.done', 'file')
      break;
    end
    pause(0.1);
  end
  rc_check(exist('piped.done', 'file') == 2, 'the reader of the pipe did not finish');
  [info, err] = stat('fifo1');
  rc_check(err == 0 && S_ISFIFO(info.mode), 'the named pipe was replaced');
  rc_check(exist('fifo1.mpg', 'file') == 0, 'the pipe''s name got a new file fifo1.mpg');
  rc_check(isequal(rc_read_bytes('piped.bin'), reference), 'the pipe did not carry the stream');
end

function names = files_in(dir_name)
  listing = dir(dir_name);
  listing = listing(~[listing.isdir]);
  names = {listing.name};
end
