function test_video_writer()
  % Code written for VideoWriter, with only the class name changed: the
  % animation loop of VideoWriter's documentation (getframe frames of a
  % surface plot, under a virtual display) and a loop of images, each
  % decoded by ffmpeg and checked picture by picture; the properties such
  % code reads (Filename and Path fixed when the writer is made, Duration
  % as ffprobe reads the file, Width, Height, VideoFormat, FileFormat), the
  % profiles and the display.
  [dir_name, cleanup] = rc_tempdir();
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(dir_name);

  % VideoWriter's example, class name changed: a relative name, the frame
  % rate set as a property, frames from getframe.
  Z = peaks;
  surf(Z);
  axis tight manual
  set(gca, 'nextplot', 'replacechildren');

  v = reelcast_writer('peaks.avi');
  v.FrameRate = 10;
  open(v);
  for k = 1:20
    surf(sin(2 * pi * k / 20) * Z, Z)
    frame = getframe(gcf);
    writeVideo(v, frame);
  end
  close(v);

  % The same frames again, to compare with (the plot draws the same
  % pictures each time).
  frames = cell(1, 20);
  for k = 1:20
    surf(sin(2 * pi * k / 20) * Z, Z)
    frames{k} = getframe(gcf);
  end
  [rows, columns, planes] = size(frames{1}.cdata);
  rc_check(rows > 100 && columns > 100 && planes == 3, 'getframe gave %dx%dx%d', rows, columns, planes);
  rc_check(v.Width == columns && v.Height == rows && strcmp(v.VideoFormat, 'RGB24') && ...
           v.FrameCount == 20 && abs(v.Duration - 2) < 1e-9, ...
           'the animation: %s, FrameCount %d, Duration %g', ...
           mat2str([v.Width v.Height]), v.FrameCount, v.Duration);
  rc_check(strcmp(v.Filename, 'peaks.avi') && strcmp(v.Path, dir_name) && ...
           exist(fullfile(v.Path, v.Filename), 'file') == 2, 'the animation went to %s in %s', ...
           v.Filename, v.Path);
  % 10 frames a second are 30 pictures a second, each frame shown three
  % times; every frame the plot it was drawn from.
  [pictures, width, height] = rc_decode('peaks.avi');
  rc_check(width == columns && height == rows && size(pictures, 3) == 60, ...
           'the animation decodes to %d pictures of %dx%d', size(pictures, 3), width, height);
  for k = 1:20
    db = rc_psnr(rc_luma(frames{k}.cdata, rows, columns), pictures(:, :, 3 * k - 2));
    rc_check(db >= 27, 'frame %d of the animation: luminance PSNR %.2f dB', k, db);
    if k > 1
      before = rc_psnr(rc_luma(frames{k - 1}.cdata, rows, columns), pictures(:, :, 3 * k - 2));
      rc_check(before < db, 'frame %d of the animation is as near frame %d (%.2f dB, %.2f dB)', ...
               k, k - 1, db, before);
    end
    rc_check(isequal(pictures(:, :, 3 * k - 2), pictures(:, :, 3 * k)), 'frame %d is not repeated', k);
  end
  probed = probe('peaks.avi');
  rc_check(abs(probed.duration - v.Duration) <= 1 / 60 && strcmp(probed.format, 'mpeg'), ...
           'ffprobe reads the animation as %s of %g s', probed.format, probed.duration);

  % Images, as VideoWriter's examples write them: double RGB in 0..1 one
  % at a time, then a uint8 stack; the name made in another folder stays
  % there when open runs elsewhere.
  v = reelcast_writer('images', 'MPEG-1 Video');
  mkdir('elsewhere');
  cd('elsewhere');
  rc_check(strcmp(v.FileFormat, 'm1v') && strcmp(v.Filename, 'images.m1v') && ...
           strcmp(v.Path, dir_name) && isempty(v.Width) && isempty(v.Height) && v.Duration == 0, ...
           'a new writer of the bare profile: %s %s in %s, %s x %s, %g s', v.FileFormat, ...
           v.Filename, v.Path, mat2str(v.Width), mat2str(v.Height), v.Duration);
  v.FrameRate = 25;
  open(v);
  images = zeros(48, 80, 3, 6, 'uint8');
  for k = 1:6
    images(:, :, :, k) = rc_scene(48, 80, 4 * k);
  end
  for k = 1:3
    writeVideo(v, double(images(:, :, :, k)) / 255);
  end
  writeVideo(v, images(:, :, :, 4:6));
  close(v);
  rc_check(v.FrameCount == 6 && v.Width == 80 && v.Height == 48 && abs(v.Duration - 6 / 25) < 1e-9, ...
           'the images: FrameCount %d, %s, Duration %g', v.FrameCount, mat2str([v.Width v.Height]), ...
           v.Duration);
  rc_check(exist(fullfile(dir_name, 'images.m1v'), 'file') == 2 && ...
           ~exist(fullfile(dir_name, 'elsewhere', 'images.m1v'), 'file'), ...
           'the images went elsewhere than where the writer was made');
  [pictures, width, height] = rc_decode(fullfile(dir_name, 'images.m1v'));
  rc_check(width == 80 && height == 48 && size(pictures, 3) == 6, ...
           'the images decode to %d pictures of %dx%d', size(pictures, 3), width, height);
  for k = 1:6
    db = rc_psnr(rc_luma(images(:, :, :, k), 48, 80), pictures(:, :, k));
    rc_check(db >= 30, 'image %d: luminance PSNR %.2f dB', k, db);
  end
  probed = probe(fullfile(dir_name, 'images.m1v'));
  rc_check(strcmp(probed.format, 'mpegvideo'), 'the bare profile wrote a %s file', probed.format);
  cd(dir_name);

  % Duration is what players show: at rates coded by alternating repeats
  % (40 and 45 at 60 pictures a second) it follows the pictures, not
  % FrameCount / FrameRate. ffprobe's duration of the system stream,
  % within half a picture period.
  rates = [10, 40, 45, 29.97, 7];
  for rate = rates
    for count = [1, 4, 5]
      w = reelcast_writer(sprintf('rate%d.mpg', count), 'FrameRate', rate);
      open(w);
      writeVideo(w, repmat(images(:, :, :, 1), [1 1 1 count]));
      close(w);
      probed = probe(sprintf('rate%d.mpg', count));
      rc_check(abs(probed.duration - w.Duration) <= 1 / 120 + 1e-6, ...
               '%d frames at %g a second: Duration %.6f, ffprobe %.6f', count, rate, w.Duration, ...
               probed.duration);
    end
  end
  w = reelcast_writer('alternating.mpg', 'FrameRate', 40);
  open(w);
  writeVideo(w, images(:, :, :, 1));
  rc_check(abs(w.Duration - 2 / 60) < 1e-12, 'one frame at 40 a second lasts %g s', w.Duration);
  close(w);

  % The first frame's kind is VideoFormat; a refused first call fixes nothing.
  formats = {
    % what, call, VideoFormat
    'an indexed image', @(w) writeVideo(w, uint8(magic(16)), gray(256)), 'Indexed'
    'an indexed frame', @(w) writeVideo(w, im2frame(uint8(magic(16)), gray(256))), 'Indexed'
    'a truecolour frame', @(w) writeVideo(w, im2frame(images(1:16, 1:16, :, 1))), 'RGB24'
  };
  for k = 1:size(formats, 1)
    [what, call, format] = formats{k, :};
    w = reelcast_writer('format.mpg');
    open(w);
    try
      writeVideo(w, 'not a frame');
    catch
    end
    rc_check(strcmp(w.VideoFormat, 'RGB24'), 'a refused call made VideoFormat %s', w.VideoFormat);
    call(w);
    writeVideo(w, images(1:16, 1:16, :, 1));
    rc_check(strcmp(w.VideoFormat, format), '%s makes VideoFormat %s', what, w.VideoFormat);
    close(w);
  end

  % The profiles, as getProfiles lists them and as writers of them start.
  profiles = reelcast_writer.getProfiles();
  rc_check(isequal({profiles.Name}, {'MPEG-1', 'MPEG-1 Video'}) && ...
           isequal({profiles.Container}, {'system', 'video'}) && ...
           isequal({profiles.FileFormat}, {'mpg', 'm1v'}), 'the profiles: %s', ...
           strjoin({profiles.Name}, ', '));
  listing = evalc('reelcast_writer.getProfiles()');
  rc_check(~isempty(regexp(listing, '^\s*MPEG-1\s+\.mpg\s+system', 'lineanchors', 'once')) && ...
           ~isempty(regexp(listing, '^\s*MPEG-1 Video\s+\.m1v\s+video', 'lineanchors', 'once')), ...
           'the listing of profiles:\n%s', listing);
  w = reelcast_writer('named.m1v', 'mpeg-1', 'QScaleI', 4);
  rc_check(strcmp(w.Container, 'system') && w.QScaleI == 4 && strcmp(w.Filename, 'named.m1v'), ...
           'the profile over the name: %s, QScaleI %g, %s', w.Container, w.QScaleI, w.Filename);

  % The display: every property with its value.
  w = reelcast_writer('shown.mpg', 'FrameRate', 12.5);
  text = evalc('w');
  expected = {'FrameRate: 12.5', 'Quality: 75', 'QScaleB: []', 'Decisions: ''RD''', 'Filename: ''shown.mpg''', 'Duration: 0', ...
              'ColorChannels: 3', 'Width: []', 'KeepSize: true', 'VideoFormat: ''RGB24'''};
  for k = 1:numel(expected)
    rc_check(~isempty(strfind(text, expected{k})), 'the display lacks "%s":\n%s', expected{k}, text);
  end
  rc_check(isempty(strfind(text, '[1x1')), 'the display hides a value:\n%s', text);
end

function probed = probe(file)
  % The container and duration ffprobe reads in file.
  [status, out] = system(sprintf(['ffprobe -v error -show_entries format=format_name,duration ' ...
                                  '-of default=noprint_wrappers=1 %s'], rc_quote(file)));
  rc_check(status == 0, 'ffprobe refuses %s: %s', file, out);
  format = regexp(out, 'format_name=(\w+)', 'tokens', 'once');
  duration = regexp(out, 'duration=([0-9.]+)', 'tokens', 'once');
  rc_check(~isempty(format), 'ffprobe gives no format for %s: %s', file, out);
  probed.format = format{1};
  probed.duration = NaN;
  if ~isempty(duration)
    probed.duration = str2double(duration{1});
  end
end
