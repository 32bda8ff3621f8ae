function test_writer_cleanup()
  % A writer that is not closed writes nothing: cleared, replaced, left
  % behind by a function that fails, or stopped by
  % an error inside the coding, it leaves no temporary file, and an
  % earlier file of its name stays byte for byte as it was. A stopped
  % writer refuses further frames; other writers go on.
  [dir_name, cleanup] = rc_tempdir();
  file = fullfile(dir_name, 'movie.mpg');
  earlier = uint8('an earlier movie')';
  fid = fopen(file, 'w');
  fwrite(fid, earlier, 'uint8');
  fclose(fid);
  frames = arrayfun(@(t) im2frame(rc_scene(64, 96, t)), 1:20);

  % Description, and what ends the writer, given it open with frames.
  endings = {
    'clear',                 @(w) evalin('caller', 'clear w')
    'another value',         @(w) evalin('caller', 'w = 1;')
  };
  for k = 1:size(endings, 1)
    [what, ending] = endings{k, :};
    w = reelcast_writer(file, 'Threads', 2);
    open(w);
    writeVideo(w, frames);
    rc_check(temporaries(dir_name) == 1, '%s: no temporary file while the writer is open', what);
    ending(w);
    clear w
    rc_check(temporaries(dir_name) == 0, '%s: the temporary file is still there', what);
    rc_check(isequal(rc_read_bytes(file), earlier), '%s: the earlier file changed', what);
  end

  % A function that fails with its writer open.
  try
    fail_with_writer(file, frames);
  catch err
    rc_check(strcmp(err.identifier, 'test:failed'), 'the function failed with %s', err.message);
  end
  rc_check(temporaries(dir_name) == 0, 'a failed function left its temporary file');
  rc_check(isequal(rc_read_bytes(file), earlier), 'a failed function changed the earlier file');

  % An error inside the coding: the full device refuses the stream. The
  % writer is stopped (its failure reported by writeVideo or close);
  % another writer open at the same time goes on.
  other = reelcast_writer(fullfile(dir_name, 'other.m1v'), 'KeepSize', false);
  open(other);
  full = reelcast_writer('/dev/full', 'QScaleI', 1, 'QScaleP', 1, 'QScaleB', 1);
  rc_check(strcmp(full.Filename, '/dev/full'), 'the device is named %s', full.Filename);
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
  rc_check(~full.IsOpen, 'the writer of /dev/full is still open');
  expect_refusal(@() writeVideo(full, frames(1)), 'reelcast:writerNotOpen', 'after the write error');
  rc_check(other.IsOpen, 'the other writer was stopped too');
  close(other);
  pictures = rc_decode(fullfile(dir_name, 'other.m1v'));
  rc_check(written < 40 && size(pictures, 3) == written, ...
           'the other writer wrote %d pictures, not %d', size(pictures, 3), written);
end

function fail_with_writer(file, frames)
  w = reelcast_writer(file);
  open(w);
  writeVideo(w, frames(1:5));
  error('test:failed', 'failed with the writer open');
end

function n = temporaries(dir_name)
  n = numel(dir(fullfile(dir_name, '.movie.mpg.*.tmp')));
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
