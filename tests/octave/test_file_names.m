function test_file_names()
  % Where the stream goes: ".mpg" is added to names without any dot, an
  % existing file is replaced whole, nothing else is left in the
  % directory, a symbolic link is followed, and a named pipe is written
  % through rather than replaced.
  [dir_name, cleanup] = rc_tempdir();
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(dir_name);
  mkdir('out');
  movie = im2frame(rc_scene(32, 48, 0));

  reelcast(movie, [], fullfile(dir_name, 'reference.mpg'));
  reference = rc_read_bytes(fullfile(dir_name, 'reference.mpg'));
  delete(fullfile(dir_name, 'reference.mpg'));

  % Name given, file written.
  names = {
    'clip',          'clip.mpg'
    'clip.m1v',      'clip.m1v'
    'out/clip',      'out/clip.mpg'
    './out/clip',    './out/clip'
    'out/two.dots.', 'out/two.dots.'
    '',              '.mpg'
  };
  for k = 1:rows(names)
    [given, written] = names{k, :};
    reelcast(movie, [], given);
    rc_check(exist(written, 'file') == 2, 'the name %s did not write %s', given, written);
    rc_check(isequal(rc_read_bytes(written), reference), 'the name %s wrote another stream', given);
    delete(written);
    rc_check(isempty(files_in('.')) && isempty(files_in('out')), ...
             'the name %s left %s behind', given, strjoin([files_in('.'), files_in('out')], ', '));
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

  % A named pipe receives the stream and stays a pipe. The reader gives
  % up after a minute, so a writer that never opens the pipe fails the
  % test instead of stalling it.
  rc_check(mkfifo('stream.pipe', 600) == 0, 'cannot make a named pipe');   % mode in octal digits
  status = system('(timeout 60 cat stream.pipe > piped.bin; touch piped.done) &');
  rc_check(status == 0, 'cannot start the reader of the pipe');
  reelcast(movie, [], fullfile(dir_name, 'stream.pipe'));
  for attempt = 1:700
    if exist('piped.done', 'file')
      break;
    end
    pause(0.1);
  end
  rc_check(exist('piped.done', 'file') == 2, 'the reader of the pipe did not finish');
  [info, err] = stat('stream.pipe');
  rc_check(err == 0 && S_ISFIFO(info.mode), 'the named pipe was replaced');
  rc_check(isequal(rc_read_bytes('piped.bin'), reference), 'the pipe did not carry the stream');
end

function names = files_in(dir_name)
  listing = dir(dir_name);
  listing = listing(~[listing.isdir]);
  names = {listing.name};
end
