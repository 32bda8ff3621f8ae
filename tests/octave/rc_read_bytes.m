function bytes = rc_read_bytes(file)
  % rc_read_bytes(file): every byte of file as a uint8 column.
  fid = fopen(file, 'r');
  rc_check(fid >= 0, 'cannot open %s', file);
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end
