function reelcast(varargin)
  % REELCAST  Write a movie to a file as an MPEG-1 video stream.
  %
  %   reelcast(movie, colormap, filename)
  %   reelcast(movie, colormap, filename, options)
  %
  %   movie     a structure array of frames with fields "cdata" and
  %             "colormap", as getframe and im2frame make them: truecolour
  %             (cdata height x width x 3) or indexed (cdata height x width,
  %             through that frame's colormap). uint8 truecolour samples
  %             are 0..255, double or single ones 0..1; indices count as
  %             im2frame stores them (from 1 in Octave). Or one uint8,
  %             single or double array of images: height x width x 3 x
  %             frames (truecolour), or height x width x 1 x frames
  %             (indexed through the colormap argument, as ind2rgb reads
  %             them). Or an older packed movie matrix, one double column
  %             per frame.
  %   colormap  the colormap of indexed image arrays and of a packed movie
  %             matrix; not used by frames or truecolour images, where it
  %             may be [].
  %   filename  the output file; ".mpg" is added when the last part of the
  %             name has no dot, "~/" stands for the home directory, and a
  %             device or named pipe is written as named. An existing file
  %             is replaced only once the whole stream is written, so a call
  %             that fails (or is stopped with Ctrl-C) leaves it as it was.
  %   options   optional numeric vector; element 1 is index 0 below.
  %             Missing elements take their defaults, elements past index 8
  %             are ignored.
  %
  %   Index  Meaning                      Values                      Default
  %   0      repeat count: the movie is   below 1 counts as 1;        1
  %          encoded this many times      Inf and NaN are refused
  %   1      P-picture motion search      1 SUBSAMPLE, 2 EXHAUSTIVE,  LOGARITHMIC
  %                                       other LOGARITHMIC
  %   2      B-picture motion search      0 SIMPLE, 2 EXHAUSTIVE,     CROSS2
  %                                       other CROSS2
  %   3      motion reference pictures    1 DECODED, other ORIGINAL   ORIGINAL
  %   4      search range in pixels       a given value is clamped to 10
  %                                       half the frame width and
  %                                       half the frame height
  %   5      I-picture quantizer scale    1..31 (fractions cut),      8
  %   6      P-picture quantizer scale    anything else gives the     10
  %   7      B-picture quantizer scale    default                     25
  %   8      threads to code on; the      1..256 (fractions cut);     the CPUs the
  %          stream is the same for any   1 codes all on the calling  process may
  %          count                        thread; below 1 default     run on
  %
  %   Lower quantizer scales give better pictures and larger files. Frames
  %   are cropped to multiples of 16 pixels (at least 16, at most 4095 on
  %   each side) and coded at 30 pictures per second. Nothing is returned;
  %   a call that cannot be carried out ends with an error that says why,
  %   with an identifier such as reelcast:tooFewArguments
  %   (try ... catch err; err.identifier).
  %
  %   Example:
  %     for k = 1:30
  %       F(k) = im2frame(uint8(255 * rand(120, 160, 3)));
  %     end
  %     reelcast(F, [], 'noise.mpg', [1 2 0 0 10 8 10 25])
  %
  %   Read more in README.md of reelcast: the movie forms, the options,
  %   the fixed choices, and every error message with what to do about it
  %   ("Limits and errors").

  % This file holds the help text. It sits beside the plug-in
  % (reelcast.mex), which the host calls instead whenever both are in one
  % directory; this code runs only when the plug-in is missing or later on
  % the path.
  error('reelcast:noPlugin', ['reelcast: the plug-in reelcast.mex is not on the path ahead ' ...
        'of this help file (%s); build it and add its directory to the path.'], mfilename('fullpath'));
end

% Tests, run by test reelcast (and pkg test reelcast): they call the
% plug-in, which must be on the path ahead of this file.

%!function bytes = written_bytes(movie, colormap, options)
%!  % The stream reelcast writes for movie, read back; no file is left.
%!  file = [tempname(), '.m1v'];
%!  unwind_protect
%!    reelcast(movie, colormap, file, options);
%!    fid = fopen(file, 'r');
%!    bytes = fread(fid, Inf, 'uint8=>uint8')';
%!    fclose(fid);
%!  unwind_protect_cleanup
%!    if exist(file, 'file')
%!      delete(file);
%!    end
%!  end_unwind_protect
%!endfunction

%!test
%! % A bare video stream: a sequence header with the picture size cropped
%! % to multiples of 16 (40 x 24 pixels give 32 x 16), then the end code.
%! for k = 1:4
%!   movie(k) = im2frame(uint8(repmat(20 * k + (0:39), [24 1 3])));
%! end
%! bytes = written_bytes(movie, [], []);
%! assert(bytes(1:4), uint8([0 0 1 179]));
%! sides = double(bytes(5:7));
%! assert([sides(1) * 16 + floor(sides(2) / 16), mod(sides(2), 16) * 256 + sides(3)], [32 16]);
%! assert(bytes(end - 3:end), uint8([0 0 1 183]));

%!test
%! % Indexed frames through their colormap, a double image array of the
%! % same colours and any thread count: one stream.
%! [x, y] = meshgrid(1:48, 1:32);
%! map = jet(64);
%! for k = 1:5
%!   index = 1 + mod(x + 2 * y + 3 * k, 64);
%!   indexed(k) = im2frame(index, map);
%!   images(:, :, :, k) = ind2rgb(index, map);
%! end
%! one = written_bytes(indexed, [], [1 0 0 0 10 8 10 25 1]);
%! assert(numel(one) > 100);
%! assert(written_bytes(images, [], [1 0 0 0 10 8 10 25 1]), one);
%! assert(written_bytes(indexed, [], [1 0 0 0 10 8 10 25 4]), one);

%!test
%! % Lower quantizer scales give larger files.
%! movie = im2frame(uint8(255 * rand(32, 32, 3)));
%! fine = written_bytes(movie, [], [1 1 1 0 10 2 2 2]);
%! coarse = written_bytes(movie, [], [1 1 1 0 10 30 30 30]);
%! assert(numel(fine) > numel(coarse));

%!test
%! % A call that fails leaves an earlier file of the name as it was.
%! file = [tempname(), '.mpg'];
%! fid = fopen(file, 'w');
%! fwrite(fid, 'earlier');
%! fclose(fid);
%! unwind_protect
%!   movie = struct('cdata', {zeros(16, 16, 3), zeros(32, 16, 3)}, 'colormap', []);
%!   identifier = '';
%!   try
%!     reelcast(movie, [], file);
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   assert(identifier, 'reelcast:frameSizesDiffer');
%!   assert(fileread(file), 'earlier');
%! unwind_protect_cleanup
%!   delete(file);
%! end_unwind_protect

%!error id=reelcast:tooFewArguments reelcast()
%!error id=reelcast:noFrames reelcast([], [], [tempname(), '.mpg'])
%!error <same size> reelcast(struct('cdata', {zeros(16, 16, 3), zeros(32, 16, 3)}, 'colormap', []), [], [tempname(), '.mpg'])
