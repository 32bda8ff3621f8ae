function test_hostile_classes()
  % Values of every class in every argument of every entry point: each is
  % accepted or refused with its own reelcast:* identifier (never
  % reelcast:internal), nothing is written where a call is refused, and
  % the session goes on. A function handle or an object given where the
  % plug-in read numbers used to end Octave with "panic: impossible state
  % reached": the test would then die with it. A writer opened before the
  % calls is used by them and still writes its movie afterwards.
  [dir_name, cleanup] = rc_tempdir();
  % Text is a file name: one given where a name is read lands here.
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(dir_name);

  X = rc_scene(32, 48, 0);
  I = uint8(mod((0:31)' * ones(1, 48), 4));
  out = fullfile(dir_name, 'out.mpg');
  w = reelcast_writer(fullfile(dir_name, 'open.mpg'), 'Container', 'video');
  open(w);
  writeVideo(w, X);

  warning('off', 'Octave:legacy-function', 'local');
  % Name, value. The classes that hold no data the plug-in may ask for
  % first, then the others.
  values = {
    'function handle',   @sin
    'anonymous function', @(x) x + 1
    'containers.Map',    containers.Map()
    'inline',            inline('x')
    'classdef object',   reelcast_writer(fullfile(dir_name, 'never.mpg'))
    'cell',              {X}
    'struct',            struct('a', 1)
    'text',              'abc'
    'sparse',            sparse([1 0 1])
    'complex',           complex([1 2 3], [1 0 0])
    'int64',             int64([1 2 3])
    'logical',           true(1, 3)
  };
  % Name, the call given the value, the refusal of a value of no fitting
  % class, and the values (by name) the argument takes, or refuses with
  % another identifier: {name, identifier ('' when taken)}.
  numbers = {{'int64', ''}, {'logical', ''}};
  forms = {
    'reelcast movie',          @(v) reelcast(v, [], out),        'reelcast:notAMovie', ...
        {{'sparse', 'reelcast:packedNotReal'}, {'complex', 'reelcast:packedNotReal'}}
    'reelcast colormap',       @(v) reelcast(X, v, out),         'reelcast:colormapArgument', numbers
    'reelcast file name',      @(v) reelcast(X, [], v),          'reelcast:fileNameNotString', ...
        {{'text', ''}}
    'reelcast options',        @(v) reelcast(X, [], out, v),     'reelcast:optionsArgument', numbers
    'frame cdata',             @(v) reelcast(struct('cdata', {v}), [], out), 'reelcast:cdataClass', ...
        {{'logical', 'reelcast:movieTooSmall'}}
    'frame colormap',          @(v) reelcast(struct('cdata', {I}, 'colormap', {v}), [], out), ...
        'reelcast:colormapClass', numbers
    'writeVideo frames',       @(v) writeVideo(w, v),            'reelcast:writerFrames', ...
        {{'logical', 'reelcast:frameSizesDiffer'}}
    'writeVideo colormap',     @(v) writeVideo(w, I, v),         'reelcast:writerColormapArgument', numbers
    'writeVideo frame cdata',  @(v) writeVideo(w, struct('cdata', {v})), 'reelcast:cdataClass', ...
        {{'logical', 'reelcast:frameSizesDiffer'}}
    'reelcast_writer name',    @(v) reelcast_writer(v),          'reelcast:writerFileName', {{'text', ''}}
    'reelcast_writer setting', @(v) reelcast_writer(out, v, 1),  'reelcast:writerUnknownSetting', ...
        {{'text', 'reelcast:writerUnknownSetting'}}
    'reelcast_writer QScaleI', @(v) reelcast_writer(out, 'QScaleI', v), 'reelcast:writerQScale', {}
    'reelcast_writer PSearch', @(v) reelcast_writer(out, 'PSearch', v), 'reelcast:writerPSearch', {}
    'w.Threads = value',       @(v) set_property(out, 'Threads', v), 'reelcast:writerThreads', {}
    'w.Container = value',     @(v) set_property(out, 'Container', v), 'reelcast:writerContainer', {}
    'w.KeepSize = value',      @(v) set_property(out, 'KeepSize', v), 'reelcast:writerKeepSize', {}
  };

  faults = {};
  frames = 1;
  for f = 1:rows(forms)
    [form, call, refusal, others] = forms{f, :};
    for v = 1:rows(values)
      [what, value] = values{v, :};
      expected = refusal;
      for k = 1:numel(others)
        if strcmp(others{k}{1}, what)
          expected = others{k}{2};
        end
      end
      before = dir_entries(dir_name);
      identifier = '';
      message = '';
      try
        call(value);
      catch err
        identifier = err.identifier;
        message = err.message;
      end
      where = sprintf('%s, %s', form, what);
      if ~strcmp(identifier, expected)
        faults{end + 1} = sprintf('%s: %s (%s), expected %s', where, show(identifier), message, ...
                                  show(expected));
      end
      if ~isempty(identifier) && ~isequal(dir_entries(dir_name), before)
        faults{end + 1} = sprintf('%s: the refused call changed the directory', where);
      end
      if strncmp(form, 'writeVideo', 10) && isempty(identifier)
        frames = frames + 1;
      end
      delete_file(out);
      delete_file(fullfile(dir_name, 'abc.mpg'));
    end
  end

  % A frame's cdata of another class is refused for its class, whatever
  % its size: a cell holding the image is no movie too small.
  cdata_cases = {
    'a cell holding the image',   struct('cdata', {{X}})
    'a 32 x 48 cell',             setfield(struct(), 'cdata', cell(32, 48))
    'a 1 x 1 int16',              struct('cdata', int16(1))
  };
  for k = 1:rows(cdata_cases)
    [what, movie] = cdata_cases{k, :};
    for call = {@() reelcast(movie, [], out), @() writeVideo(w, movie)}
      identifier = '';
      try
        call{1}();
      catch err
        identifier = err.identifier;
      end
      if ~strcmp(identifier, 'reelcast:cdataClass')
        faults{end + 1} = sprintf('cdata %s: %s, expected reelcast:cdataClass', what, show(identifier));
      end
    end
  end
  % struct('cdata', cell(32, 48)) is a 32 x 48 array of frames, each with
  % an empty cdata: no cdata, not one of the wrong class.
  try
    reelcast(struct('cdata', cell(32, 48)), [], out);
    identifier = '';
  catch err
    identifier = err.identifier;
  end
  if ~strcmp(identifier, 'reelcast:noCdata')
    faults{end + 1} = sprintf('a 32 x 48 array of frames without cdata: %s', show(identifier));
  end

  % The writer opened first is still open and writes its movie.
  rc_check(w.IsOpen, 'the writer was closed by the refused calls');
  writeVideo(w, X);
  frames = frames + 1;
  rc_check(w.FrameCount == frames, 'the writer holds %d frames, %d were written', ...
           w.FrameCount, frames);
  close(w);
  decoded = rc_decode(fullfile(dir_name, 'open.mpg'));
  rc_check(size(decoded, 3) == frames, 'the writer''s movie decodes to %d pictures, not %d', ...
           size(decoded, 3), frames);
  % reelcast itself still encodes.
  reelcast(im2frame(X), [], out);
  rc_check(numel(rc_read_bytes(out)) > 0, 'reelcast wrote nothing after the refused calls');

  rc_check(isempty(faults), '%d faults:\n  %s', numel(faults), strjoin(faults, '\n  '));
  printf('%d forms, %d values\n', rows(forms), rows(values));
end

function set_property(name, property, value)
  % A property set of a writer not yet open.
  w = reelcast_writer(name);
  w.(property) = value;
end

function names = dir_entries(dir_name)
  listing = dir(dir_name);
  names = sort({listing.name});
end

function delete_file(name)
  if exist(name, 'file')
    delete(name);
  end
end

function text = show(identifier)
  if isempty(identifier)
    text = 'accepted';
  else
    text = identifier;
  end
end
