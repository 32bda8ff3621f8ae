function rc_run_test(name)
  % rc_run_test(name): runs the test function name and ends Octave with
  % status 0 when it passes, 1 with the failure's text when it does not.
  try
    feval(name);
  catch err
    fprintf(2, 'FAIL %s: %s\n', name, err.message);
    for k = 1:numel(err.stack)
      fprintf(2, '    at %s line %d\n', err.stack(k).name, err.stack(k).line);
    end
    exit(1);
  end
  fprintf('PASS %s\n', name);
  exit(0);
end
