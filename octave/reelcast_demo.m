function reelcast_demo(file)
  % reelcast_demo(file): computes a short movie, a rotating colour wheel
  % with two soft blobs drifting over a gradient, and writes it to file
  % (default demo.mpg) one frame at a time with reelcast_writer: 50 frames
  % at 25 frames a second, a system stream of 2 seconds. Then shows what
  % ffprobe reads in it, its duration and its frames, when ffprobe is
  % installed.
  %
  % The plug-ins must be on the path (addpath of the build directory).
  if nargin < 1
    file = 'demo.mpg';
  end
  width = 320;
  height = 240;
  rate = 25;
  count = 50;

  fprintf('reelcast demo: writing %d frames of %dx%d at %d frames a second to %s\n', ...
         count, width, height, rate, file);
  w = reelcast_writer(file, 'FrameRate', rate);
  open(w);
  for k = 1:count
    writeVideo(w, picture(height, width, (k - 1) / count));
  end
  close(w);
  % The file as named here, where it is in the current folder.
  written = fullfile(w.Path, w.Filename);
  if strcmp(w.Path, pwd())
    written = w.Filename;
  end
  listing = dir(written);
  fprintf('reelcast demo: %s holds %d frames (%.2f s) in %d bytes\n', written, ...
         w.FrameCount, w.Duration, listing.bytes);

  [status, ~] = system('command -v ffprobe >/dev/null 2>&1');
  if status == 0
    system(sprintf(['ffprobe -hide_banner -count_frames -show_entries ' ...
                    'format=format_name,duration:' ...
                    'stream=codec_name,width,height,r_frame_rate,nb_read_frames %s'], ...
                   quote(written)));
  else
    fprintf('reelcast demo: ffprobe is not installed; play %s with any video player\n', ...
           written);
  end
end

function rgb = picture(height, width, t)
  % One frame at time t in 0..1: a colour wheel turning once, and two
  % Gaussian blobs drifting across a diagonal gradient.
  [x, y] = meshgrid(((0:width - 1) + 0.5) / height, ((0:height - 1) + 0.5) / height);
  aspect = width / height;

  % Background: a gradient, with two soft blobs.
  r = 0.2 + 0.5 * x / aspect;
  g = 0.15 + 0.4 * y;
  b = 0.55 - 0.25 * x / aspect + 0.2 * y;
  blob1 = exp(-((x - 0.25 - 0.9 * t) .^ 2 + (y - 0.3 - 0.3 * t) .^ 2) / 0.01);
  blob2 = exp(-((x - 1.1 + 0.7 * t) .^ 2 + (y - 0.75 + 0.2 * sin(2 * pi * t)) .^ 2) / 0.02);
  r = r + 0.6 * blob1;
  g = g + 0.5 * blob2;
  b = b + 0.3 * blob1 - 0.2 * blob2;

  % The wheel: hue by angle, turning once over the movie; saturation by
  % the distance from the centre; a soft rim.
  dx = x - aspect / 2;
  dy = y - 0.5;
  radius = sqrt(dx .^ 2 + dy .^ 2) / 0.3;
  hue = mod(atan2(dy, dx) / (2 * pi) + t, 1);
  wheel = hsv2rgb(cat(3, hue, min(radius, 1), ones(size(hue))));
  inside = min(max((1 - radius) / 0.05, 0), 1);
  background = cat(3, r, g, b);
  rgb = inside .* wheel + (1 - inside) .* background;
  rgb = uint8(255 * min(max(rgb, 0), 1));
end

function quoted = quote(text)
  quoted = ['''' strrep(text, '''', '''\''''') ''''];
end

% Tests, run by test reelcast_demo (and pkg test reelcast): they call the
% writer's plug-in.

%!test
%! % The demo writes a system stream of 50 frames, 2 seconds, and says so;
%! % ffprobe, where it is installed, reads as much. The demo's own ffprobe
%! % call is hidden (its output would not be captured): with no PATH it
%! % finds no ffprobe, and says so too.
%! file = [tempname(), '.mpg'];
%! saved_path = getenv('PATH');
%! unwind_protect
%!   setenv('PATH', '');
%!   text = evalc('reelcast_demo(file)');
%!   setenv('PATH', saved_path);
%!   listing = dir(file);
%!   assert(~isempty(strfind(text, sprintf('holds 50 frames (2.00 s) in %d bytes', listing.bytes))), text);
%!   assert(~isempty(strfind(text, 'ffprobe is not installed')), text);
%!   fid = fopen(file, 'r');
%!   bytes = fread(fid, Inf, 'uint8=>uint8')';
%!   fclose(fid);
%!   assert(bytes(1:4), uint8([0 0 1 186]));  % a pack header
%!   assert(bytes(end - 3:end), uint8([0 0 1 185]));  % the end code
%!   [status, ~] = system('command -v ffprobe >/dev/null 2>&1');
%!   if status == 0
%!     [status, probe] = system(sprintf(['ffprobe -v error -count_frames -show_entries ' ...
%!                                       'format=duration:stream=width,height,nb_read_frames ' ...
%!                                       '-of default=noprint_wrappers=1 ''%s'''], file));
%!     assert(status, 0, probe);
%!     assert(regexprep(probe, '\s+', ' '), 'width=320 height=240 nb_read_frames=50 duration=2.000000 ');
%!   end
%! unwind_protect_cleanup
%!   setenv('PATH', saved_path);
%!   if exist(file, 'file')
%!     delete(file);
%!   end
%! end_unwind_protect

%!test
%! % The default name, in the current folder.
%! here = pwd();
%! dir_name = tempname();
%! mkdir(dir_name);
%! saved_path = getenv('PATH');
%! unwind_protect
%!   cd(dir_name);
%!   setenv('PATH', '');
%!   text = evalc('reelcast_demo()');
%!   assert(~isempty(strfind(text, 'demo.mpg holds 50 frames')), text);
%!   assert(exist(fullfile(dir_name, 'demo.mpg'), 'file'), 2);
%! unwind_protect_cleanup
%!   setenv('PATH', saved_path);
%!   cd(here);
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(dir_name, 's');
%! end_unwind_protect
