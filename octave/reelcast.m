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
