classdef reelcast_writer < handle
  % REELCAST_WRITER  Write a movie to an MPEG-1 file one frame at a time.
  %
  %   w = reelcast_writer(filename)
  %   w = reelcast_writer(filename, name, value, ...)
  %   open(w)
  %   writeVideo(w, frames)
  %   writeVideo(w, X, map)
  %   close(w)
  %
  %   Frames are coded as they come, so memory does not grow with the
  %   length of the movie. Example:
  %
  %     w = reelcast_writer('run.mpg', 'FrameRate', 10);
  %     open(w);
  %     x = linspace(0, 2 * pi, 200);
  %     for k = 1:50
  %       plot(x, sin(x + k / 5));
  %       writeVideo(w, getframe(gcf));
  %     end
  %     close(w);
  %
  %   filename  the output file, by reelcast's rules: ".mpg" is added when
  %             the last part of the name has no dot, "~/" stands for the
  %             home directory, a device or named pipe is written as named.
  %             The stream goes to a temporary file beside it, which close
  %             puts in place: until then an earlier file of that name stays
  %             as it was.
  %
  %   writeVideo takes what reelcast takes: a frame structure (getframe,
  %   im2frame) or a structure array of them; an image height x width x 3
  %   (uint8 0..255, single or double 0..1) or a stack of them height x
  %   width x 3 x frames; an indexed image height x width (or a stack
  %   height x width x 1 x frames) with its colormap, writeVideo(w, X, map)
  %   (uint8 indices from 0, single or double from 1, as ind2rgb reads them).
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
  %   Errors carry identifiers such as reelcast:writerFrameRate or
  %   reelcast:frameSizesDiffer (try ... catch err; err.identifier).
  %   Read more in README.md of reelcast.
  %
  %   See also reelcast.

  properties (SetAccess = private)
    % The file written, after the file name rules.
    Filename = ''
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
  end

  properties (Hidden, SetAccess = private)
    % The plug-in's name of the writer. Readable from anywhere: Octave runs
    % delete of an object whose class was cleared (clear functions) from
    % outside the class.
    Handle = []
  end

  properties (Access = private)
    State = 'new'  % 'new' until open, 'open', then 'closed'
    FramesClosed = 0  % frames in the file that close finished
  end

  methods
    function w = reelcast_writer(filename, varargin)
      if nargin < 1
        filename = [];
      end
      [w.Filename, w.Container] = reelcast_writer.call('filename', filename);
      values = reelcast_writer.call('settings', varargin{:});
      names = fieldnames(values);
      for k = 1:numel(names)
        w.(names{k}) = values.(names{k});
      end
    end

    function open(w)
      settings = struct('FrameRate', w.FrameRate, 'PSearch', w.PSearch, ...
                        'BSearch', w.BSearch, 'Reference', w.Reference, ...
                        'SearchRange', w.SearchRange, ...
                        'Threads', w.Threads, 'Container', w.Container, ...
                        'KeepSize', w.KeepSize, 'Decisions', w.Decisions, ...
                        'Quality', w.Quality);
      % A scale left empty is Quality's.
      scales = {'QScaleI', 'QScaleP', 'QScaleB'};
      for k = 1:numel(scales)
        if ~isempty(w.(scales{k}))
          settings.(scales{k}) = w.(scales{k});
        end
      end
      w.Handle = reelcast_writer.call('open', w.Filename, settings, w.State);
      w.State = 'open';
    end

    function writeVideo(w, frames, map)
      if nargin < 3
        map = [];
      end
      reelcast_writer.call('write', w.Handle, frames, map);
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
        warning(err.identifier, '%s (%s was not written)', err.message, w.Filename);
      end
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
