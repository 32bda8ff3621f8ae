function test_writer_cleanup()
  % A writer keeps what it was given: destroyed open in any way (cleared,
  % replaced, at the end of the function that holds it, by an error
  % there, by clear all, clear functions or clear mex, by Octave
  % exiting), it puts in place a file of exactly the frames written, and
  % leaves no temporary file. One without frames leaves the earlier file
  % as it was. Only a failure of the file itself (a full device) ends a
  % writer without a file; other writers go on.
  [dir_name, cleanup] = rc_tempdir();
  file = fullfile(dir_name, 'movie.mpg');
  earlier = uint8('an earlier movie')';
  frames = arrayfun(@(t) im2frame(rc_scene(48, 64, t)), 1:20);

  % Description, frames written, and what ends the writer, in this session.
  endings = {
    'clear',                   20, @() evalin('caller', 'clear w')
    'another value',           7,  @() evalin('caller', 'w = 1;')
    'no frames, cleared',      0,  @() evalin('caller', 'clear w')
    'the end of its function', 5,  @() write_in_function(file, frames(1:5), false)
    'an error in its function', 13, @() write_in_function(file, frames(1:13), true)
  };
  for k = 1:size(endings, 1)
    [what, n, ending] = endings{k, :};
    write_bytes(file, earlier);
    if ~strncmp(what, 'the end', 7) && ~strncmp(what, 'an error', 8)
      w = reelcast_writer(file, 'Threads', 2);
      open(w);
      if n > 0
        writeVideo(w, frames(1:n));
      end
    end
    try
      ending();
    catch err
      rc_check(strcmp(err.identifier, 'test:failed'), '%s: failed with %s', what, err.message);
    end
    clear w
    check_file(dir_name, file, n, earlier, what);
  end

  % In a session of its own, the plug-in's directory on its path.
  plugin_dir = fileparts(which('reelcast_writer'));
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  sessions = {
    'clear all',        11, 'clear all; disp(''DONE'')'
    'clear functions',  4,  'clear functions; printf(''OPEN %d\n'', w.IsOpen); clear w; disp(''DONE'')'
    'clear mex',        6,  'clear mex; disp(''DONE'')'
    'Octave exiting',   9,  'disp(''DONE''); exit(0)'
    'exit in a function', 3, 'disp(''DONE''); feval(@() exit(0))'
  };
  for k = 1:size(sessions, 1)
    [what, n, ending] = sessions{k, :};
    write_bytes(file, earlier);
    code = sprintf(['rand(''seed'', %d); w = reelcast_writer(''%s''); open(w); ' ...
                    'writeVideo(w, uint8(255 * rand(48, 64, 3, %d))); %s'], k, file, n, ending);
    [status, out] = system(sprintf('%s --no-history --norc --quiet --path %s --eval %s 2>&1', ...
                                   rc_quote(octave), rc_quote(plugin_dir), rc_quote(code)));
    rc_check(status == 0 && ~isempty(strfind(out, 'DONE')), '%s: the session ended with %d: %s', ...
             what, status, out);
    rc_check(isempty(strfind(out, 'warning')) && isempty(strfind(out, 'error')), ...
             '%s: the session printed %s', what, out);
    rc_check(isempty(strfind(out, 'OPEN 1')), '%s: the writer is still open after it: %s', ...
             what, out);
    check_file(dir_name, file, n, earlier, what);
  end

  % A failure of the file itself: the full device refuses the stream. The
  % writer is ended (its failure reported by writeVideo or close); another
  % writer open at the same time goes on.
  other = reelcast_writer(fullfile(dir_name, 'other.m1v'), 'KeepSize', false);
  open(other);
  full = reelcast_writer('/dev/full', 'QScaleI', 1, 'QScaleP', 1, 'QScaleB', 1);
  rc_check(strcmp(full.Filename, 'full') && strcmp(full.Path, '/dev'), 'the device is named %s in %s', ...
           full.Filename, full.Path);
  open(full);
  rand('seed', 3);
  got = '';
  written = 0;
  try
    for k = 1:40
      writeVideo(full, uint8(255 * rand(96, 128, 3)));
      writeVideo(other, frames(1 + mod(k, 4)));
      written = written + 1;
    end
    close(full);
  catch err
    got = err.identifier;
  end
  rc_check(strcmp(got, 'reelcast:writeFailed'), 'writing to /dev/full ended with "%s"', got);
  rc_check(~full.IsOpen && full.FrameCount == 0, 'the writer of /dev/full: open %d, %d frames', ...
           full.IsOpen, full.FrameCount);
  expect_refusal(@() writeVideo(full, frames(1)), 'reelcast:writerNotOpen', 'after the write error');
  rc_check(other.IsOpen, 'the other writer was stopped too');
  close(other);
  pictures = rc_decode(fullfile(dir_name, 'other.m1v'));
  rc_check(written < 40 && size(pictures, 3) == written, ...
           'the other writer wrote %d pictures, not %d', size(pictures, 3), written);
end

function write_in_function(file, frames, fail)
  w = reelcast_writer(file, 'Threads', 3);
  open(w);
  writeVideo(w, frames);
  if fail
    error('test:failed', 'failed with the writer open');
  end
end

function check_file(dir_name, file, n, earlier, what)
  % n frames in file, or the earlier file as it was when n is 0; no
  % temporary file beside it.
  rc_check(numel(dir(fullfile(dir_name, '.movie.mpg.*.tmp'))) == 0, ...
           '%s: a temporary file is left', what);
  if n == 0
    rc_check(isequal(rc_read_bytes(file), earlier), '%s: the earlier file changed', what);
  else
    pictures = rc_decode(file);
    rc_check(size(pictures, 3) == n, '%s: %d frames in the file, not %d', what, ...
             size(pictures, 3), n);
  end
end

function write_bytes(file, bytes)
  fid = fopen(file, 'w');
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function expect_refusal(call, identifier, what)
  got = '';
  try
    call();
  catch err
    got = err.identifier;
  end
  rc_check(strcmp(got, identifier), '%s: identifier "%s", not %s', what, got, identifier);
end
