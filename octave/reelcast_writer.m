classdef reelcast_writer < handle
  % REELCAST_WRITER  Write a movie to an MPEG-1 file one frame at a time.
  %
  %   w = reelcast_writer(filename)
  %   w = reelcast_writer(filename, profile)
  %   w = reelcast_writer(filename, profile, name, value, ...)
  %   w = reelcast_writer(filename, name, value, ...)
  %   open(w)
  %   writeVideo(w, frames)
  %   writeVideo(w, X, map)
  %   close(w)
  %   reelcast_writer.getProfiles()
  %
  %   Frames are coded as they come, so memory does not grow with the
  %   length of the movie. Code written for VideoWriter runs with the class
  %   name changed.
  %   Example (octave-cli captures a figure only after drawnow):
  %
  %     w = reelcast_writer('run.mpg');
  %     w.FrameRate = 10;
  %     open(w);
  %     x = linspace(0, 2 * pi, 200);
  %     for k = 1:50
  %       plot(x, sin(x + k / 5));
  %       axis([0 2 * pi -1 1]);
  %       drawnow;
  %       writeVideo(w, getframe(gcf));
  %     end
  %     close(w);
  %
  %   getframe needs a display (in octave-cli on a machine without one, run
  %   Octave under xvfb-run); frames can also be made without one, from
  %   arrays: writeVideo(w, mat2gray(z)), or an image height x width x 3.
  %
  %   filename  the output file, by reelcast's rules: ".mpg" is added when
  %             the last part of the name has no dot, "~/" stands for the
  %             home directory, a device or named pipe is written as named.
  %             A relative name is taken in the current folder when the
  %             writer is made (a cd before open does not move the file).
  %             The stream goes to a temporary file beside it, which close
  %             puts in place: until then an earlier file of that name stays
  %             as it was.
  %   profile   'MPEG-1': an MPEG-1 system stream, which players seek in
  %             (Container 'system', extension .mpg); 'MPEG-1 Video': a bare
  %             MPEG-1 video stream, as reelcast writes (Container 'video',
  %             extension .m1v, given to a name without one). Names in any
  %             case; reelcast_writer.getProfiles() lists them with the
  %             properties a writer of each starts with. Without a profile
  %             the file name chooses: 'MPEG-1 Video' for a name ending in
  %             .m1v, else 'MPEG-1'.
  %
  %   writeVideo takes the images VideoWriter takes: a frame structure
  %   (getframe, im2frame; a cdata height x width without a colormap is
  %   grey levels) or a structure array of them; an image height x width x 3
  %   or a stack of them height x width x 3 x frames; a grayscale image
  %   height x width or a stack height x width x 1 x frames. Colour values
  %   and grey levels are uint8 0..255, uint16 0..65535 (taken as x / 257
  %   rounded), single or double 0..1 (values outside are clipped, with the
  %   warning reelcast:valueRange once a writer; NaN is refused,
  %   reelcast:valueNaN) or logical (black and white). An indexed image
  %   height x width (or a stack height x width x 1 x frames) goes with its
  %   colormap, writeVideo(w, X, map) (uint8 indices from 0, single or
  %   double from 1, as ind2rgb reads them).
  %   Every frame must have the first frame's size. A call that is refused
  %   (a frame of another size, an argument of the wrong class) writes
  %   nothing and leaves the writer open and usable.
  %
  %   Settings, as name-value pairs (names in any case) or as properties
  %   before open (w.FrameRate = 10); fixed once the writer is open:
  %
  %   Name         Values                                        Default
  %   FrameRate    frames per second, above 0, at most 60        30
  %   PSearch      P-picture motion search: 'LOGARITHMIC',       'LOGARITHMIC'
  %                'SUBSAMPLE' or 'EXHAUSTIVE'
  %   BSearch      B-picture motion search: 'CROSS2', 'SIMPLE'   'CROSS2'
  %                or 'EXHAUSTIVE'
  %   Reference    motion reference pictures: 'DECODED' or       'DECODED'
  %                'ORIGINAL'
  %   SearchRange  search range in pixels, a whole number from   10
  %                0; clamped to half the frame width and height
  %   Quality      how good the pictures are, 0..100, higher     75
  %                better and larger (Decisions 'RD' only)
  %   QScaleI      I-picture quantizer scale, 1..31, or [] for   []: Quality's
  %                Quality's                                     ('CLASSIC': 8)
  %   QScaleP      P-picture quantizer scale, likewise           []: (10)
  %   QScaleB      B-picture quantizer scale, likewise           []: (25)
  %   Threads      threads to code on, 0..256; the file is the   0: the CPUs the
  %                same for any count                            process may use
  %   Container    'system' (an MPEG-1 system stream, which      'video' for a
  %                players seek in) or 'video' (a bare video     ".m1v" name,
  %                stream, as reelcast writes)                   else 'system'
  %   KeepSize     true: every pixel kept, frames whose sides    true
  %                are not multiples of 16 padded; false:
  %                cropped to multiples of 16, as reelcast does
  %   Decisions    'RD': each macroblock's type, vectors and     'RD'
  %                coded blocks chosen for the fewest bits at
  %                the least error; 'CLASSIC': reelcast's
  %                fixed rules, and its bytes
  %
  %   The text values may be given in any case. Lower quantizer scales give
  %   better pictures and larger files. With 'DECODED' references the
  %   encoder predicts from the pictures as a decoder sees them, so the
  %   quality holds within each group of 12 pictures; with 'ORIGINAL' it
  %   sinks from one P picture to the next. Measured on a 320x240 test
  %   movie, luma PSNR of the first group (I, first P, last P picture):
  %   'DECODED' 39.60, 38.46, 37.92 dB; 'ORIGINAL' 39.60, 37.88, 35.89 dB.
  %   Use 'ORIGINAL' only for speed: it codes faster on many threads.
  %
  %   FrameRate: any rate up to 60, held exactly. 23.976, 24, 25, 29.97,
  %   30, 50, 59.94 and 60 are coded as they are; a slower rate at the
  %   lowest of these that is a whole multiple of it, each frame followed
  %   by repeats of a few bytes that show it again (10 as 30, 12 as 24, 1
  %   as 24); any other rate by alternating repeat counts (40 at 60: 2, 1,
  %   2, 1 pictures a frame), so that the average rate is exact and no
  %   frame is off its time by more than half a picture period. A rate
  %   above 60 is refused (reelcast:frameRate); below about 0.0067,
  %   FrameRate reads back the rate the file holds, with a warning
  %   (reelcast:frameRateApproximated). System streams stamp every
  %   picture and repeat the sequence header at every group of pictures:
  %   ffmpeg, GStreamer, VLC, mpv and mpeg2dec show every picture, and
  %   ffmpeg, GStreamer and mpv each at its time (durations and seeking:
  %   "What players show" in README.md).
  %
  %   Pictures are coded with two B pictures between references; close
  %   codes the last frames so that the stream ends on a reference. With
  %   Container 'video', FrameRate 30, KeepSize false, Decisions 'CLASSIC'
  %   and the same settings, the file of 1, 4, 7, 10, ... frames is byte
  %   for byte the one reelcast writes for them.
  %
  %   close(w) finishes the stream and puts the file in place. A writer
  %   without frames is refused by close with reelcast:noFrames, and leaves
  %   no file (an earlier file of that name stays as it was). Closing a
  %   closed writer, or one never opened, does nothing.
  %
  %   A writer keeps the frames it was given. One that is not closed is
  %   finished with the frames written so far when it goes: clear w, the
  %   variable given another value, the end (or an error) of the function
  %   that holds it, clear all, clear functions, Octave exiting. Ctrl-C
  %   during writeVideo stops that call; the writer stays open with every
  %   frame handed over before the interrupt (FrameCount counts them: the
  %   frames of the calls before, and of a stack the first ones). Ctrl-C
  %   during close stops the wait, not the coding: IsOpen is then false,
  %   writeVideo is refused, and close(w) again (or the writer going) puts
  %   the file in place; Ctrl-C in clear w likewise leaves the coding going
  %   on, the file put in place once it ends. Only a failure of the file itself (a full disk)
  %   ends a writer without a file: writeVideo or close reports it, an
  %   earlier file of that name stays as it was, and the writer stays
  %   closed (writeVideo refuses it with reelcast:writerNotOpen).
  %
  %   Several writers may be open at once, each on a file of its own: a
  %   writer on a file that another open writer writes is refused by open
  %   with reelcast:writerFileInUse (devices such as /dev/null excepted).
  %
  %   Properties that tell (read only):
  %
  %   Filename     the file's name and extension ('run.mpg')
  %   Path         its folder, absolute: fullfile(w.Path, w.Filename) is
  %                the file
  %   FileFormat   'mpg' (Container 'system') or 'm1v' (Container 'video')
  %   FrameCount   frames written so far (after close, those in the file)
  %   Duration     seconds they last in a player: FrameCount / FrameRate,
  %                or where a rate is coded by alternating repeats the
  %                pictures they take (40 a second at 60: 2, 1, 2, ...)
  %   Width, Height  the size of the file's pictures, fixed by the first
  %                frame ([] before it): the frames' own size, or cropped
  %                to multiples of 16 with KeepSize false
  %   VideoFormat  'RGB24', or by the first frame 'Indexed' (a colormap) or
  %                'Grayscale'
  %   ColorChannels  3
  %   VideoCompressionMethod  'MPEG-1'
  %   IsOpen       true from open until close
  %
  %   disp(w), or w without a semicolon, shows every property's value.
  %
  %   Errors carry identifiers such as reelcast:writerFrameRate or
  %   reelcast:frameSizesDiffer (try ... catch err; err.identifier).
  %   Read more in README.md of reelcast.
  %
  %   See also reelcast.

  properties (SetAccess = private)
    % The file's name and extension, after the file name rules.
    Filename = ''
    % The folder of the file, absolute: fixed when the writer is made.
    Path = ''
  end

  properties
    FrameRate = 30
    PSearch = 'LOGARITHMIC'
    BSearch = 'CROSS2'
    Reference = 'DECODED'
    SearchRange = 10
    Quality = 75
    QScaleI = []
    QScaleP = []
    QScaleB = []
    Threads = 0
    Container = 'system'
    KeepSize = true
    Decisions = 'RD'
  end

  properties (Dependent, SetAccess = private)
    % Frames written so far; after close, the frames in the file (0 when
    % a failure of the file ended the writer).
    FrameCount
    % True from open until close, or until a failure of the file.
    IsOpen
    % Seconds the frames written so far last in a player.
    Duration
    % The size of the file's pictures, fixed by the first frame; [] before.
    Height
    Width
    % 'RGB24', or 'Indexed' or 'Grayscale' when the first frame is so.
    VideoFormat
    % 'mpg' for a system stream, 'm1v' for a bare video stream.
    FileFormat
  end

  properties (Constant)
    % The file holds colour pictures, which decoders give as RGB.
    ColorChannels = 3
    VideoCompressionMethod = 'MPEG-1'
  end

  properties (Hidden, SetAccess = private)
    % The plug-in's name of the writer. Readable from anywhere: Octave runs
    % delete of an object whose class was cleared (clear functions) from
    % outside the class.
    Handle = []
    % The file written, with its folder.
    File = ''
  end

  properties (Access = private)
    State = 'new'  % 'new' until open, 'open', then 'closed'
    FramesClosed = 0  % frames in the file that close finished
    FileSize = []  % [width height] of the file's pictures, once known
    Format = ''  % the kind of the first frames handed over
    FormatFixed = false  % true once frames of that kind are in the writer
  end

  methods
    function w = reelcast_writer(filename, varargin)
      if nargin < 1
        filename = [];
      end
      % reelcast_writer(filename, profile, name, value, ...): the profile
      % is a profile's name, or an argument left over by the pairs that is
      % not a setting's name.
      profile = [];
      profiles = reelcast_writer.profileList();
      if ~isempty(varargin) && ischar(varargin{1}) && ...
          (any(strcmpi(varargin{1}, {profiles.Name})) || ...
           (mod(numel(varargin), 2) == 1 && ...
            ~any(strcmpi(varargin{1}, reelcast_writer.settingNames()))))
        profile = reelcast_writer.profileNamed(varargin{1});
        varargin(1) = [];
      end
      [w.File, container] = reelcast_writer.call('filename', filename);
      if ~isempty(profile)
        container = profile.Container;
        w.File = reelcast_writer.withExtension(filename, w.File, profile.FileExtensions{1});
      end
      [w.Path, name, extension] = fileparts(w.File);
      w.Filename = [name, extension];
      w.Container = container;
      values = reelcast_writer.call('settings', varargin{:});
      names = fieldnames(values);
      for k = 1:numel(names)
        w.(names{k}) = values.(names{k});
      end
    end

    function open(w)
      names = reelcast_writer.settingNames();
      settings = struct();
      for k = 1:numel(names)
        % A quantizer scale left empty is Quality's.
        if ~isempty(w.(names{k}))
          settings.(names{k}) = w.(names{k});
        end
      end
      w.Handle = reelcast_writer.call('open', w.File, settings, w.State);
      w.State = 'open';
    end

    function writeVideo(w, frames, map)
      if nargin < 3
        map = [];
      end
      % The first frames handed over fix VideoFormat (an interrupted call
      % may have handed over some).
      if ~w.FormatFixed
        if w.FrameCount > 0
          w.FormatFixed = true;
        else
          w.Format = reelcast_writer.formatOf(frames, map);
        end
      end
      note = reelcast_writer.call('write', w.Handle, frames, map);
      if ~isempty(note)
        % Values clipped into 0..1, said once a writer.
        warning(note{1}, '%s', note{2});
      end
      if ~w.FormatFixed && w.FrameCount > 0
        w.FormatFixed = true;
      end
    end

    function close(w)
      % The plug-in knows the writer until it is closed; an interrupted
      % close leaves it there, to be closed again.
      if isempty(w.Handle) || ~reelcast_writer.call('held', w.Handle)
        return;
      end
      % Counted first: an interrupt that comes once close has returned
      % must not lose the count.
      w.FramesClosed = reelcast_writer.call('frames', w.Handle);
      w.FileSize = fileSize(w);
      w.State = 'closed';
      try
        reelcast_writer.call('close', w.Handle);
      catch err
        if ~reelcast_writer.call('held', w.Handle)
          w.FramesClosed = 0;  % no file
        end
        rethrow(err);
      end
    end

    function delete(w)
      % An unclosed writer is finished with the frames it has.
      if isempty(w.Handle)
        return;
      end
      try
        reelcast_writer.call('finish', w.Handle);
      catch err
        warning(err.identifier, '%s (%s was not written)', err.message, w.File);
      end
    end

    function disp(w)
      % Every property with its value.
      if ~isscalar(w)
        fprintf('  %s reelcast_writer array\n\n', strjoin(arrayfun(@num2str, size(w), ...
                'UniformOutput', false), 'x'));
        return;
      end
      groups = {
        'General properties', {'Filename', 'Path', 'FileFormat', 'Duration', 'IsOpen'}
        'Video properties', {'ColorChannels', 'Height', 'Width', 'FrameCount', 'FrameRate', ...
                             'VideoFormat', 'VideoCompressionMethod', 'Quality'}
        'Coding settings', {'PSearch', 'BSearch', 'Reference', 'SearchRange', 'QScaleI', ...
                            'QScaleP', 'QScaleB', 'Threads', 'Container', 'KeepSize', ...
                            'Decisions'}
      };
      width = max(cellfun(@(names) max(cellfun(@numel, names)), groups(:, 2)));
      fprintf('  reelcast_writer with properties:\n\n');
      for g = 1:size(groups, 1)
        fprintf('  %s:\n', groups{g, 1});
        names = groups{g, 2};
        for k = 1:numel(names)
          fprintf('    %*s: %s\n', width, names{k}, reelcast_writer.shown(w.(names{k})));
        end
      end
      fprintf('\n');
    end

    function n = get.FrameCount(w)
      n = w.FramesClosed;
      if reelcast_writer.call('held', w.Handle)
        n = reelcast_writer.call('frames', w.Handle);
      end
    end

    function yes = get.IsOpen(w)
      yes = reelcast_writer.call('isopen', w.Handle);
    end

    function seconds = get.Duration(w)
      seconds = reelcast_writer.call('duration', w.FrameRate, w.FrameCount);
    end

    function height = get.Height(w)
      height = [];
      sides = fileSize(w);
      if ~isempty(sides)
        height = sides(2);
      end
    end

    function width = get.Width(w)
      width = [];
      sides = fileSize(w);
      if ~isempty(sides)
        width = sides(1);
      end
    end

    function format = get.VideoFormat(w)
      format = 'RGB24';
      if w.FormatFixed || (~isempty(w.Format) && w.FrameCount > 0)
        format = w.Format;
      end
    end

    function format = get.FileFormat(w)
      format = 'mpg';
      if strcmp(w.Container, 'video')
        format = 'm1v';
      end
    end

    function set.FrameRate(w, value)
      w.FrameRate = checked(w, 'FrameRate', value);
    end
    function set.PSearch(w, value)
      w.PSearch = checked(w, 'PSearch', value);
    end
    function set.BSearch(w, value)
      w.BSearch = checked(w, 'BSearch', value);
    end
    function set.Reference(w, value)
      w.Reference = checked(w, 'Reference', value);
    end
    function set.SearchRange(w, value)
      w.SearchRange = checked(w, 'SearchRange', value);
    end
    function set.Quality(w, value)
      w.Quality = checked(w, 'Quality', value);
    end
    function set.QScaleI(w, value)
      w.QScaleI = checked_scale(w, 'QScaleI', value);
    end
    function set.QScaleP(w, value)
      w.QScaleP = checked_scale(w, 'QScaleP', value);
    end
    function set.QScaleB(w, value)
      w.QScaleB = checked_scale(w, 'QScaleB', value);
    end
    function set.Threads(w, value)
      w.Threads = checked(w, 'Threads', value);
    end
    function set.Container(w, value)
      w.Container = checked(w, 'Container', value);
    end
    function set.KeepSize(w, value)
      w.KeepSize = checked(w, 'KeepSize', value);
    end
    function set.Decisions(w, value)
      w.Decisions = checked(w, 'Decisions', value);
    end
  end

  methods (Static)
    function profiles = getProfiles()
      % reelcast_writer.getProfiles(): the profiles reelcast_writer(filename,
      % profile) takes, each with the properties a new writer of it has;
      % without an output, a listing of them.
      list = reelcast_writer.profileList();
      fields = {'FileFormat', 'Container', 'FrameRate', 'Quality', 'ColorChannels', ...
                'VideoFormat', 'VideoCompressionMethod'};
      for p = 1:numel(list)
        w = reelcast_writer(fullfile(tempdir(), 'profile'), list(p).Name);
        for k = 1:numel(fields)
          list(p).(fields{k}) = w.(fields{k});
        end
      end
      if nargout > 0
        profiles = list;
        return;
      end
      fprintf('  Profiles of reelcast_writer (reelcast_writer(filename, profile)):\n\n');
      fprintf('  %-14s %-10s %-10s %s\n', 'Name', 'Extension', 'Container', 'Description');
      for p = 1:numel(list)
        fprintf('  %-14s %-10s %-10s %s\n', list(p).Name, list(p).FileExtensions{1}, ...
                list(p).Container, list(p).Description);
      end
      fprintf(['\n  Each: FrameRate %s, Quality %s, ColorChannels %d, VideoFormat %s, ' ...
               'VideoCompressionMethod %s.\n\n'], reelcast_writer.shown(list(1).FrameRate), ...
              reelcast_writer.shown(list(1).Quality), list(1).ColorChannels, ...
              list(1).VideoFormat, list(1).VideoCompressionMethod);
    end
  end

  methods (Access = private)
    function value = checked_scale(w, name, value)
      % A quantizer scale, or [] for the one Quality picks.
      if ~(isnumeric(value) && isempty(value))
        value = checked(w, name, value);
      else
        checked(w, 'Quality', w.Quality);  % refused too once open
        value = [];
      end
    end

    function sides = fileSize(w)
      % [width height] of the file's pictures, or [] before the first frame.
      sides = w.FileSize;
      if isempty(sides) && ~isempty(w.Handle) && reelcast_writer.call('held', w.Handle)
        [width, height] = reelcast_writer.call('size', w.Handle);
        sides = [width, height];
        w.FileSize = sides;
      end
    end

    function value = checked(w, name, value)
      % The value in its canonical form (FrameRate: the rate the file
      % holds, with a warning where that differs), or the setting's refusal.
      [~, value, note] = reelcast_writer.call('setting', name, value, w.State);
      if ~isempty(note)
        warning(note{1}, '%s', note{2});
      end
    end
  end

  methods (Static, Access = private)
    function names = settingNames()
      % The settings, by the names the plug-in knows them by.
      names = {'FrameRate', 'PSearch', 'BSearch', 'Reference', 'SearchRange', 'Quality', ...
               'QScaleI', 'QScaleP', 'QScaleB', 'Threads', 'Container', 'KeepSize', 'Decisions'};
    end

    function list = profileList()
      list = struct( ...
        'Name', {'MPEG-1', 'MPEG-1 Video'}, ...
        'Description', {'An MPEG-1 system stream, which players seek in.', ...
                        'A bare MPEG-1 video stream, as reelcast writes.'}, ...
        'FileExtensions', {{'.mpg'}, {'.m1v'}}, ...
        'Container', {'system', 'video'});
    end

    function profile = profileNamed(name)
      % The profile of name, in any case, or the refusal.
      list = reelcast_writer.profileList();
      found = find(strcmpi(name, {list.Name}), 1);
      if isempty(found)
        error('reelcast:writerProfile', ...
              'reelcast_writer: Unknown profile "%s": the profiles are ''MPEG-1'' and ''MPEG-1 Video''.', ...
              name);
      end
      profile = list(found);
    end

    function file = withExtension(given, file, extension)
      % The profile's extension where the file name rules added theirs (to
      % a name without one).
      default = '.mpg';
      ends = @(text, tail) numel(text) >= numel(tail) && ...
                           strcmpi(text(end - numel(tail) + 1:end), tail);
      if ~strcmpi(extension, default) && ends(file, default) && ~ends(given, default)
        file = [file(1:end - numel(default)), extension];
      end
    end

    function format = formatOf(frames, map)
      % The VideoFormat of frames given with map: indexed with a colormap,
      % grayscale for one plane, else RGB24.
      % (A truecolour image is RGB24 whatever map says.)
      format = 'RGB24';
      if isstruct(frames)
        if ~isempty(frames) && isfield(frames, 'cdata') && size(frames(1).cdata, 3) == 1
          format = 'Grayscale';
          if isfield(frames, 'colormap') && ~isempty(frames(1).colormap)
            format = 'Indexed';
          end
        end
      elseif ~isempty(frames) && size(frames, 3) == 1
        format = 'Grayscale';
        if ~isempty(map)
          format = 'Indexed';
        end
      end
    end

    function text = shown(value)
      % A property's value as one line.
      if ischar(value)
        text = ['''', value, ''''];
      elseif isempty(value)
        text = '[]';
      elseif islogical(value) && isscalar(value)
        text = 'false';
        if value
          text = 'true';
        end
      elseif isnumeric(value) && isscalar(value)
        text = sprintf('%.10g', value);
      else
        text = mat2str(value);
      end
    end

    function varargout = call(varargin)
      % The plug-in's command; its refusals are reported as reelcast_writer's,
      % with their identifiers. An interrupt is not caught here.
      try
        [varargout{1:nargout}] = reelcast_writer_mex(varargin{:});
      catch err
        prefix = 'reelcast_writer_mex: ';
        text = err.message;
        if strncmp(text, prefix, numel(prefix))
          text = ['reelcast_writer: ', text(numel(prefix) + 1:end)];
        end
        error(err.identifier, '%s', text);
      end
    end
  end
end

% Tests, run by test reelcast_writer (and pkg test reelcast):

%!test
%! % A profile, in any case, chooses the container and the extension of a
%! % name without one; a new writer tells its settings and no size yet.
%! w = reelcast_writer(fullfile(tempdir(), 'rc_profile'), 'mpeg-1 video', 'FrameRate', 12);
%! assert(fullfile(w.Path, w.Filename), fullfile(tempdir(), 'rc_profile.m1v'));
%! assert({w.Container, w.FileFormat, w.FrameRate, w.Quality, w.VideoFormat}, ...
%!        {'video', 'm1v', 12, 75, 'RGB24'});
%! assert({w.Width, w.Height, w.Duration, w.FrameCount, w.ColorChannels}, {[], [], 0, 0, 3});
%! w = reelcast_writer(fullfile(tempdir(), 'rc_profile.m1v'), 'MPEG-1');
%! assert({w.Container, w.FileFormat, w.Filename}, {'system', 'mpg', 'rc_profile.m1v'});

%!test
%! p = reelcast_writer.getProfiles();
%! assert({p.Name}, {'MPEG-1', 'MPEG-1 Video'});
%! assert({p.FileFormat; p.Container}, {'mpg', 'm1v'; 'system', 'video'});
%! assert([p.ColorChannels], [3 3]);

%!error <Unknown profile "MPEG-4"> reelcast_writer('clip.avi', 'MPEG-4')
%!error <Settings come in pairs> reelcast_writer('clip.mpg', 'FrameRate')
%!error <Settings come in pairs> reelcast_writer('clip.mpg', 'MPEG-1', 'FrameRate')
%!error <not open> writeVideo(reelcast_writer(fullfile(tempdir(), 'rc_never.mpg')), zeros(16, 16, 3, 'uint8'))

%!test
%! % Width and Height are the file's (cropped without KeepSize), Duration
%! % follows the pictures (40 frames a second at 60: 2, 1, 2 pictures),
%! % VideoFormat the first frame; all of it holds after close. Settings
%! % are fixed once open.
%! dir_name = tempname();
%! mkdir(dir_name);
%! unwind_protect
%!   w = reelcast_writer(fullfile(dir_name, 'clip'), 'FrameRate', 40, 'KeepSize', false);
%!   open(w);
%!   writeVideo(w, repmat(uint8(0:49), [40 1]), gray(256));
%!   writeVideo(w, zeros(40, 50, 3, 2, 'uint8'));
%!   for k = 1:2
%!     assert({w.Width, w.Height, w.FrameCount, w.VideoFormat}, {48, 32, 3, 'Indexed'});
%!     assert(w.Duration, 5 / 60, 1e-12);
%!     close(w);
%!   end
%!   assert(exist(fullfile(dir_name, 'clip.mpg'), 'file'), 2);
%!   identifier = '';
%!   try
%!     w.FrameRate = 10;
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert(identifier, 'reelcast:writerSettingsFixed');
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(dir_name, 's');
%! end_unwind_protect

%!test
%! % The folder of a relative name is the current one when the writer is
%! % made, not when it opens.
%! here = pwd();
%! dir_name = tempname();
%! mkdir(fullfile(dir_name, 'other'));
%! unwind_protect
%!   cd(dir_name);
%!   w = reelcast_writer('stays.m1v');
%!   cd('other');
%!   open(w);
%!   writeVideo(w, zeros(16, 16, 3, 'uint8'));
%!   close(w);
%!   assert(exist(fullfile(dir_name, 'stays.m1v'), 'file'), 2);
%!   assert(exist(fullfile(dir_name, 'other', 'stays.m1v'), 'file'), 0);
%! unwind_protect_cleanup
%!   cd(here);
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(dir_name, 's');
%! end_unwind_protect

%!test
%! % The display shows every value.
%! w = reelcast_writer(fullfile(tempdir(), 'rc_shown.mpg'), 'FrameRate', 24, 'QScaleI', 5);
%! text = evalc('disp(w)');
%! for shown = {'FrameRate: 24', 'QScaleI: 5', 'QScaleP: []', 'Quality: 75', 'KeepSize: true', ...
%!              'Filename: ''rc_shown.mpg''', 'Height: []'}
%!   assert(~isempty(strfind(text, shown{1})), 'no "%s" in:\n%s', shown{1}, text);
%! end
%! assert(isempty(strfind(text, '[1x1')));
