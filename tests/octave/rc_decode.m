function [pictures, width, height] = rc_decode(file)
  % [pictures, width, height] = rc_decode(file): decodes the video stream
  % in file with ffmpeg and returns the luminance planes of its pictures,
  % height x width x count uint8, in display order. Fails the running test when ffmpeg
  % reports anything at all about the stream.
  [status, out] = system(sprintf(['ffprobe -v error -select_streams v:0 ' ...
      '-show_entries stream=codec_name,width,height -of default=noprint_wrappers=1 %s 2>&1'], ...
      rc_quote(file)));
  rc_check(status == 0, 'ffprobe refuses %s: %s', file, out);
  codec = regexp(out, 'codec_name=(\w+)', 'tokens', 'once');
  rc_check(~isempty(codec) && strcmp(codec{1}, 'mpeg1video'), ...
           'ffprobe does not see an MPEG-1 video stream in %s: %s', file, out);
  width = probed_number(out, 'width');
  height = probed_number(out, 'height');

  % The decoder gives the pictures in display order; they are numbered
  % afresh on the way out, so that the guessed time stamps of a bare video
  % stream cannot drop, repeat or complain about any of them.
  raw = [tempname() '.y'];
  [status, out] = system(sprintf(['ffmpeg -nostdin -v error -xerror -i %s -vf setpts=N ' ...
      '-f rawvideo -pix_fmt yuv420p -fps_mode passthrough -y %s 2>&1'], ...
      rc_quote(file), rc_quote(raw)));
  bytes = [];
  if exist(raw, 'file')
    fid = fopen(raw, 'r');
    bytes = fread(fid, Inf, 'uint8=>uint8');
    fclose(fid);
    delete(raw);
  end
  rc_check(status == 0 && isempty(out), 'ffmpeg decodes %s with status %d: %s', file, status, out);
  % 4:2:0 pictures as they are coded (a grey output format would stretch
  % the luminance range): the luminance plane, then both chroma planes.
  luma_size = width * height;
  picture_size = luma_size + 2 * ceil(width / 2) * ceil(height / 2);
  rc_check(luma_size > 0 && mod(numel(bytes), picture_size) == 0, ...
           'decoded %d bytes, not whole %dx%d pictures', numel(bytes), width, height);
  pictures = reshape(bytes, picture_size, []);
  pictures = permute(reshape(pictures(1:luma_size, :), width, height, []), [2 1 3]);
end

function value = probed_number(out, key)
  token = regexp(out, [key '=(\d+)'], 'tokens', 'once');
  rc_check(~isempty(token), 'ffprobe gives no %s: %s', key, out);
  value = str2double(token{1});
end
