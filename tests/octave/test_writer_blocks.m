function test_writer_blocks()
  % The %!test and %!error blocks of reelcast_writer.m, run as pkg test
  % runs them: each passes (and the file has blocks to run).
  [passed, total] = test('reelcast_writer', 'quiet', stdout);
  rc_check(total > 0 && passed == total, '%d of the %d blocks of reelcast_writer.m pass', passed, ...
           total);
end
