function build_reelcast(out_dir)
  % BUILD_REELCAST  Build the reelcast plug-in with mex, in MATLAB or Octave.
  %
  %   build_reelcast            writes the plug-in reelcast.<mexext> and its
  %                             help file reelcast.m, the writer object
  %                             reelcast_writer.m and its plug-in
  %                             private/reelcast_writer_mex.<mexext> to the
  %                             current folder
  %   build_reelcast(out_dir)   writes them to out_dir
  %
  %   Run it from anywhere; it finds the sources beside itself. Every source
  %   named in plugin_sources.txt is compiled on its own in C++20, optimised,
  %   with floating-point contraction off and the source folder on the
  %   include path; units named *_avx2.cpp also get AVX2, on x86 processors
  %   only, so that no other code holds AVX2 instructions (the plug-in uses
  %   them only where the processor has them). The flags follow the compiler
  %   mex is set up with (mex.getCompilerConfigurations in MATLAB):
  %     GCC, MinGW-w64, Clang  -std=c++20 -O3 -ffp-contract=off (-mavx2)
  %     Microsoft's compiler   /std:c++20 /O2 /fp:precise /EHsc /Zc:__cplusplus
  %                            (/arch:AVX2)
  %   Then the objects are linked into the two plug-ins (a line of the list
  %   that names a plug-in before its source is that plug-in's entry point
  %   alone), with MATLAB's interrupt check (libut: -lut, or with MinGW-w64,
  %   whose MATLAB folder has no import library for it, the library's DLL
  %   itself), and reelcast.m is copied beside reelcast: "help reelcast"
  %   shows its text, while calls reach the plug-in; reelcast_writer.m calls
  %   its plug-in in private/.
  %
  %   MATLAB needs a C++20 compiler chosen with "mex -setup C++": GCC 10 or
  %   later on Linux; on Windows Microsoft Visual C++ 2019 16.11 or later, or
  %   MinGW-w64 with GCC 10 or later (the MinGW-w64 8.1 of MATLAB's add-on
  %   is too old: see the README for pointing mex at a newer one); Xcode's
  %   Clang on macOS. The plug-in uses the interleaved complex API
  %   (-R2018a). In GNU Octave, mex is Octave's own (mkoctfile --mex).
  if nargin < 1
    out_dir = pwd();
  end
  root = fileparts(mfilename('fullpath'));
  [sources, owners] = plugin_sources(fullfile(root, 'plugin_sources.txt'));
  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  avx2 = on_x86(is_octave);
  compiler = compiler_kind(is_octave);
  if ~exist(out_dir, 'dir')
    mkdir(out_dir);
  end

  obj_dir = tempname();
  mkdir(obj_dir);
  cleanup = onCleanup(@() rmdir(obj_dir, 's'));
  if ispc()
    obj_ext = '.obj';
  else
    obj_ext = '.o';
  end
  include = ['-I', root];

  objects = cell(1, numel(sources));
  for k = 1:numel(sources)
    source = fullfile(root, sources{k});
    flags = compile_flags(compiler, avx2 && ends_with(source, '_avx2.cpp'));
    [~, base] = fileparts(source);
    objects{k} = fullfile(obj_dir, [base, obj_ext]);
    fprintf('build_reelcast: %s %s\n', sources{k}, strjoin(flags, ' '));
    if is_octave
      % mkoctfile takes the argument after a flag it does not know as that
      % flag's value, so the source and -o come first and the flags last.
      mex('-R2018a', '-c', source, '-o', objects{k}, include, flags{:});
    elseif strcmp(compiler, 'msvc')
      % MATLAB's mex puts OPTIMFLAGS after COMPFLAGS: /O2 goes there.
      mex('-R2018a', '-c', include, ['COMPFLAGS=$COMPFLAGS ', strjoin(flags, ' ')], ...
          'OPTIMFLAGS=$OPTIMFLAGS /O2', '-outdir', obj_dir, source);
    else
      % MATLAB's mex puts CXXOPTIMFLAGS (-O2) after CXXFLAGS: -O3 goes last.
      mex('-R2018a', '-c', include, ['CXXFLAGS=$CXXFLAGS ', strjoin(flags, ' ')], ...
          'CXXOPTIMFLAGS=$CXXOPTIMFLAGS -O3', '-outdir', obj_dir, source);
    end
    if ~exist(objects{k}, 'file')
      error('build_reelcast: compiling %s made no %s', sources{k}, objects{k});
    end
  end

  plugins = unique(owners(~cellfun(@isempty, owners)));
  shared = objects(cellfun(@isempty, owners));
  for p = 1:numel(plugins)
    [sub_dir, name] = fileparts(plugins{p});
    plugin_dir = fullfile(out_dir, sub_dir);
    if ~exist(plugin_dir, 'dir')
      mkdir(plugin_dir);
    end
    own = [shared, objects(strcmp(owners, plugins{p}))];
    plugin = fullfile(plugin_dir, [name, '.', mexext()]);
    if is_octave
      link = {};
      if isunix() && ~ismac()
        % The plug-in's symbols bind inside it first, as in the CMake build.
        link = {'-Wl,-Bsymbolic'};
      end
      % Octave's linking step leaves a file in the temporary folder: it
      % goes to a folder of its own, removed afterwards.
      scratch = tempname();
      mkdir(scratch);
      old_tmpdir = getenv('TMPDIR');
      setenv('TMPDIR', scratch);
      try
        mex('-R2018a', '-o', plugin, own{:}, link{:});
        failure = [];
      catch failure
      end
      if isempty(old_tmpdir)
        unsetenv('TMPDIR');
      else
        setenv('TMPDIR', old_tmpdir);
      end
      confirm_recursive_rmdir(false, 'local');
      rmdir(scratch, 's');
      if ~isempty(failure)
        rethrow(failure);
      end
    else
      % MATLAB's interrupt check (utIsInterruptPending), for Ctrl-C.
      mex('-R2018a', '-outdir', plugin_dir, '-output', name, own{:}, interrupt_library(compiler));
    end
    if ~exist(plugin, 'file')
      error('build_reelcast: linking made no %s', plugin);
    end
    fprintf('build_reelcast: wrote %s\n', plugin);
  end
  for m_file = {'reelcast.m', 'reelcast_writer.m'}
    source = fullfile(root, 'octave', m_file{1});
    if ~strcmp(fullfile(out_dir, m_file{1}), source)
      copyfile(source, out_dir);
    end
  end
  fprintf('build_reelcast: wrote reelcast.m and reelcast_writer.m to %s\n', out_dir);
end

function [sources, owners] = plugin_sources(list)
  % The sources of the list, one a line, without comments and blank lines;
  % owners{k} names the plug-in whose entry point sources{k} is, or is empty
  % for a unit of every plug-in.
  lines = strsplit(fileread(list), {'\r\n', '\n'});
  sources = {};
  owners = {};
  for k = 1:numel(lines)
    line = strtrim(lines{k});
    if ~isempty(line) && line(1) ~= '#'
      words = strsplit(line);
      sources{end + 1} = words{end};
      if numel(words) > 1
        owners{end + 1} = words{1};
      else
        owners{end + 1} = '';
      end
    end
  end
  if isempty(sources)
    error('build_reelcast: %s names no sources', list);
  end
end

function kind = compiler_kind(is_octave)
  % 'gcc' (GCC or Clang: the same flags), 'mingw' or 'msvc': the compiler
  % mex is set up with. Octave's mex is its mkoctfile, a GCC or Clang.
  kind = 'gcc';
  if is_octave
    return;
  end
  config = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(config)
    error('build_reelcast: no C++ compiler is set up for mex: run "mex -setup C++" first');
  end
  name = [config(1).Manufacturer, ' ', config(1).Name, ' ', config(1).ShortName];
  if ~isempty(regexpi(name, 'microsoft|msvc|visual', 'once'))
    kind = 'msvc';
  elseif ~isempty(regexpi(name, 'mingw', 'once'))
    kind = 'mingw';
  end
end

function flags = compile_flags(compiler, avx2)
  if strcmp(compiler, 'msvc')
    % /fp:precise: no contraction into fused multiply-adds, as -ffp-contract=off.
    flags = {'/std:c++20', '/fp:precise', '/EHsc', '/Zc:__cplusplus'};
    if avx2
      flags{end + 1} = '/arch:AVX2';
    end
  else
    flags = {'-std=c++20', '-O3', '-ffp-contract=off'};
    if avx2
      flags{end + 1} = '-mavx2';
    end
  end
end

function library = interrupt_library(compiler)
  % MATLAB's folder of MinGW-w64 import libraries has none for libut ("MEX
  % cannot find library 'ut'"); MinGW-w64's linker takes the DLL itself.
  if strcmp(compiler, 'mingw')
    library = fullfile(matlabroot(), 'bin', computer('arch'), 'libut.dll');
  else
    library = '-lut';
  end
end

function yes = on_x86(is_octave)
  if is_octave
    yes = ~isempty(regexp(computer(), '^(x86_64|i[3-6]86)', 'once'));
  else
    yes = any(strcmp(computer('arch'), {'glnxa64', 'win64', 'maci64'}));
  end
end

function yes = ends_with(text, tail)
  yes = numel(text) >= numel(tail) && strcmp(text(end - numel(tail) + 1:end), tail);
end
