function test_function_blocks()
  % The %!test and %!error blocks of the m-files shipped beside the plug-ins
  % (reelcast_writer.m's have test_writer_blocks), run as pkg test runs
  % them: every file has blocks, and each passes.
  folder = fileparts(which('reelcast_pack'));
  files = dir(fullfile(folder, '*.m'));
  names = setdiff({files.name}, {'reelcast_writer.m'});
  rc_check(numel(names) >= 3, 'only %s in %s', strjoin(names, ', '), folder);
  for k = 1:numel(names)
    % The full name: test('reelcast') would find the build's copy of the
    % help file.
    [passed, total] = test(fullfile(folder, names{k}), 'quiet', stdout);
    rc_check(total > 0 && passed == total, '%d of the %d blocks of %s pass', passed, total, names{k});
  end
end
