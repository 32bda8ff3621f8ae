// The messages of the gateway and of the settings, each with the identifier
// a host files it under; all are the caller's mistakes but those of the
// output file. The texts are shown to the user exactly as written
// here; the README lists every one with what to do about it. The messages
// of the encoder core (memory, writes, interrupts) are in core/failure.h.
#pragma once

#include <cstddef>

#include "core/failure.h"

namespace reelcast {

// The call and its arguments.
inline constexpr ErrorText kReturnsNothing{"reelcast:returnsNothing", "REELCAST returns nothing."};
inline constexpr ErrorText kTooManyArguments{"reelcast:tooManyArguments", "Too many arguments."};
inline constexpr ErrorText kTooFewArguments{"reelcast:tooFewArguments", "Too few arguments."};
inline constexpr ErrorText kNameNotString{
    "reelcast:fileNameNotString",
    "Third argument (file name) must be a string."};
inline constexpr ErrorText kNameNotRow{
    "reelcast:fileNameNotRow",
    "Third argument (file name) must be a single row of characters."};
inline constexpr ErrorText kNameEmpty{"reelcast:fileNameEmpty", "File name must not be empty."};
// The limit counts the suffix as well: a name of 1019 characters still fits once ".mpg" makes it
// 1023, while one of 1020 becomes 1024 and is too long.
inline constexpr ErrorText kNameTooLong{
    "reelcast:fileNameTooLong",
    "File name is too long: at most 1023 characters, with \".mpg\" when it is added."};
// EncodeMovieWith takes the name as a plain char pointer, where the first NUL ends the string:
// "a", NUL, "b" would be read as "a" and name another file than the caller meant.
inline constexpr ErrorText kNameHasNul{
    "reelcast:fileNameHasNul",
    "File name must not contain a NUL character."};
inline constexpr ErrorText kColormapArgument{
    "reelcast:colormapArgument",
    "Second argument (colormap) must be a real numeric array."};
inline constexpr ErrorText kNotVector{
    "reelcast:optionsNotVector",
    "Fourth argument must be a vector"};
inline constexpr ErrorText kOptionsArgument{
    "reelcast:optionsArgument",
    "Fourth argument (options) must be a real numeric vector."};
// NaN and the infinities have no integer value, and PictureCount needs a count of at least 1 to
// multiply.
inline constexpr ErrorText kRepeatNotFinite{
    "reelcast:repeatNotFinite",
    "The repeat count (option index 0) must be a finite number."};
// PictureCount raises this by comparing the repeat count with INT_MAX / frames before it
// multiplies, so the product itself cannot overflow. With 1000 frames the quotient is 2147483:
// that many repeats pass and 2147484 fail. The number in the text is INT_MAX of a 32-bit int.
inline constexpr ErrorText kTooManyPictures{
    "reelcast:tooManyPictures",
    "Too many pictures: the repeat count times the number of movie frames exceeds 2147483647."};
inline constexpr ErrorText kSearchRange{"reelcast:searchRange", "Error: invalid search range."};

// The movie.
inline constexpr ErrorText kNotAMovie{
    "reelcast:notAMovie",
    "First argument must be a movie: a structure array with a \"cdata\" field, a packed movie "
    "matrix, or an image array of uint8, single or double (height x width x 3 x frames, or "
    "height x width x 1 x frames indexed)."};
// PictureCount divides by the number of frames, so a movie without frames must not get that far.
inline constexpr ErrorText kNoFrames{"reelcast:noFrames", "The movie has no frames."};
// FailUnlessCodableSize tests this before kTooLarge, so a frame of 8 x 5000 is reported as too
// small. The least side is 16 when frames are cropped, since 15 would crop to nothing, and 1 when
// they keep their size.
inline constexpr ErrorText kTooSmall{"reelcast:movieTooSmall", "Movie is too small."};
// 4095 is the largest value of a 12-bit size field. The text repeats kMaxSide of encode.cpp by
// hand, so the two have to change together.
inline constexpr ErrorText kTooLarge{
    "reelcast:movieTooLarge",
    "Movie frames must be at most 4095 pixels wide and high."};
// Filling the planes repeats an image's last row and column, found as height - 1 and width - 1; an
// empty image would make these -1 and the reads would start before the samples.
inline constexpr ErrorText kNoCdata{
    "reelcast:noCdata",
    "Every movie frame needs a non-empty \"cdata\" image."};
// EncodeMovieWith builds its encoder from a single width and height that hold for the whole movie.
inline constexpr ErrorText kSameSize{
    "reelcast:frameSizesDiffer",
    "All movie frames must have the same size"};
// These five classes are the cases of SampleType, but uint16 and logical work only as truecolour
// or grey: for an indexed image of either, FillSourcePlanes breaks out and leaves the planes
// unfilled.
inline constexpr ErrorText kCdataClass{
    "reelcast:cdataClass",
    "A movie frame's \"cdata\" must be a real uint8, uint16, single, double or logical array."};
// Two dimensions serve both indexed and grey images, so the shape alone does not tell them apart;
// FrameImage carries the grey flag for that.
inline constexpr ErrorText kCdataDimensions{
    "reelcast:cdataDimensions",
    "A movie frame's \"cdata\" must have two dimensions (indexed, or grey levels) or three "
    "(truecolour)."};
// The conversion finds green and blue one and two planes of height x width samples after red. A 4
// x 5 image has them at 20 and 40 and needs 60 samples, so fewer planes would be read past their
// end.
inline constexpr ErrorText kCdataPlanes{
    "reelcast:cdataPlanes",
    "A truecolour \"cdata\" must have three colour planes (red, green, blue)."};
// The values of single and double images (colour values and grey levels
// 0..1).
inline constexpr ErrorText kValueNaN{
    "reelcast:valueNaN",
    "An image of single or double values holds NaN: colour values and grey levels must be numbers "
    "in 0..1."};
// Worded as a notice of what was done, not as a refusal: ScaleUnitTo255 clamps, so 1.5 becomes 255
// and -0.2 becomes 0.
inline constexpr ErrorText kValueRange{
    "reelcast:valueRange",
    "Image values outside 0..1 were clipped into it: single and double images hold colour values "
    "and grey levels in 0..1 (uint8 in 0..255)."};
// An indexed frame needs at least one table entry, because EntryOf sends indices past the table to
// entries - 1, which wraps round to a huge index when entries is 0.
inline constexpr ErrorText kNoColormap{
    "reelcast:noColormap",
    "An indexed movie frame needs a non-empty \"colormap\"."};
inline constexpr ErrorText kColormapClass{
    "reelcast:colormapClass",
    "A movie frame's \"colormap\" must be a real numeric matrix."};
// BuildColourTable reads the columns one after another, rows apart: with 64 rows green starts at
// 64 and blue at 128, so a missing column would be read past the end.
inline constexpr ErrorText kColormapColumns{
    "reelcast:colormapColumns",
    "A movie frame's \"colormap\" must have three columns (red, green, blue)."};

// Image arrays.
inline constexpr ErrorText kImageNeedsColormap{
    "reelcast:imageNeedsColormap",
    "An indexed image array needs a colormap as second argument: an n x 3 matrix (red, green, "
    "blue)."};

// Packed movie matrices.
inline constexpr ErrorText kPackedNotReal{
    "reelcast:packedNotReal",
    "A packed movie matrix must be a real, full double matrix."};
inline constexpr ErrorText kSizeNotWhole{
    "reelcast:packedSizeNotWhole",
    "Packed movie: the frame width and height must be whole numbers."};
inline constexpr ErrorText kColumnTooShort{
    "reelcast:packedColumnTooShort",
    "Packed movie: the frame columns are shorter than their pixels need."};
// The limit equals kColourTableEntries, the number of entries an 8-bit index can name.
inline constexpr ErrorText kBadCounts{
    "reelcast:packedColourCounts",
    "Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256."};
// Counts of 0 are allowed one by one under kBadCounts, so a frame whose counts are all 0 needs
// this text of its own.
inline constexpr ErrorText kNoColours{
    "reelcast:packedNoColours",
    "Packed movie: a frame has no colours."};
inline constexpr ErrorText kNeedsColormap{
    "reelcast:packedNeedsColormap",
    "Packed movie: a frame takes colours from the colormap, which needs at least one row of "
    "three columns."};

// The output file. The file as the caller named it and the system's reason
// follow these texts.
inline constexpr ErrorText kCouldNotOpen{"reelcast:openFailed", "Could not open output file.",
                                         ErrorKind::kOutput};
// EncodeMovieWith commits the output only after Encode has returned, hence "finished": the
// pictures are all coded by then.
inline constexpr ErrorText kCouldNotReplace{
    "reelcast:replaceFailed",
    "Could not put the finished output file in place.", ErrorKind::kOutput};

// The writer object (reelcast_writer) and its plug-in.
inline constexpr ErrorText kWriterNameNotRow{
    "reelcast:writerFileName",
    "The file name must be a single row of characters, such as 'run.mpg'."};
inline constexpr ErrorText kWriterSettingPairs{
    "reelcast:writerSettingPairs",
    "Settings come in pairs: a name such as 'FrameRate', then its value."};
// The names are spelled out by hand, so a new or renamed setting needs this text changed too.
inline constexpr ErrorText kWriterSettingName{
    "reelcast:writerUnknownSetting",
    "Unknown setting: the settings are FrameRate, PSearch, BSearch, Reference, SearchRange, "
    "QScaleI, QScaleP, QScaleB, Threads, Container, KeepSize, Decisions and Quality (in any "
    "case)."};
inline constexpr ErrorText kWriterFrameRate{
    "reelcast:writerFrameRate",
    "FrameRate must be a positive number of frames per second, such as 30 or 10."};
inline constexpr ErrorText kWriterFrameRateHigh{
    "reelcast:frameRate",
    "FrameRate cannot be above 60: MPEG-1 shows at most 60 pictures a second."};
// A warning: the text is followed by the rate the file holds.
inline constexpr ErrorText kWriterFrameRateHeld{
    "reelcast:frameRateApproximated",
    "FrameRate is held as the nearest rate the stream can show (at least 0.0067 frames a second): "};
inline constexpr ErrorText kWriterPSearch{
    "reelcast:writerPSearch",
    "PSearch must be 'LOGARITHMIC', 'SUBSAMPLE' or 'EXHAUSTIVE'."};
inline constexpr ErrorText kWriterBSearch{
    "reelcast:writerBSearch",
    "BSearch must be 'CROSS2', 'SIMPLE' or 'EXHAUSTIVE'."};
inline constexpr ErrorText kWriterReference{
    "reelcast:writerReference",
    "Reference must be 'DECODED' or 'ORIGINAL'."};
inline constexpr ErrorText kWriterSearchRange{
    "reelcast:writerSearchRange",
    "SearchRange must be a whole number of pixels, 0 or more."};
// MPEG-1 holds the quantizer scale in five bits and forbids 0, which leaves 1 to 31.
inline constexpr ErrorText kWriterQScale{
    "reelcast:writerQScale",
    "QScaleI, QScaleP and QScaleB must be whole numbers from 1 to 31."};
// The 0 agrees with EncodeMovieWith, which takes DefaultThreadCount() unless the setting is above
// 0.
inline constexpr ErrorText kWriterThreads{
    "reelcast:writerThreads",
    "Threads must be a whole number from 0 to 256 (0: every processor the process may run on)."};
inline constexpr ErrorText kWriterContainer{
    "reelcast:writerContainer",
    "Container must be 'system' (an MPEG-1 system stream) or 'video' (a bare video stream)."};
// The choice reaches the colours too: under decisions by rate and distortion ColourRoundingOf
// rounds to the nearest level, and otherwise it truncates.
inline constexpr ErrorText kWriterDecisions{
    "reelcast:writerDecisions",
    "Decisions must be 'RD' (by rate and distortion) or 'CLASSIC' (reelcast's)."};
inline constexpr ErrorText kWriterQuality{
    "reelcast:writerQuality",
    "Quality must be a whole number from 0 to 100 (higher is better)."};
// Kept, a frame of 100 x 50 is padded to 112 x 64 for coding; not kept, it is cropped to 96 x 48.
inline constexpr ErrorText kWriterKeepSize{
    "reelcast:writerKeepSize",
    "KeepSize must be true or false."};
inline constexpr ErrorText kWriterSettingsFixed{
    "reelcast:writerSettingsFixed",
    "The settings of an open writer are fixed: set them before open."};
inline constexpr ErrorText kWriterNotOpen{
    "reelcast:writerNotOpen",
    "The writer is not open: call open on it first (a writer that was closed, or ended by a "
    "failure of its file, stays closed)."};
inline constexpr ErrorText kWriterFileInUse{
    "reelcast:writerFileInUse",
    "Another open writer writes this file: close that one first, or write to another name."};
inline constexpr ErrorText kWriterAlreadyOpen{
    "reelcast:writerAlreadyOpen",
    "The writer was opened already: make a new writer for another file."};
// Indices are limited to uint8, single and double because FillSourcePlanes has no indexed
// conversion for uint16 or logical.
inline constexpr ErrorText kWriterFrames{
    "reelcast:writerFrames",
    "writeVideo takes a frame (getframe, im2frame), a structure array of frames, or an image array "
    "of uint8, uint16, single, double or logical: height x width x 3 (x frames), or height x width "
    "(x 1 x frames) grey levels, or indices with their colormap (uint8, single or double)."};
inline constexpr ErrorText kWriterEmptyFrame{
    "reelcast:writerEmptyFrame",
    "writeVideo was given an empty image: a frame needs at least one row and one column."};
inline constexpr ErrorText kWriterColormapArgument{
    "reelcast:writerColormapArgument",
    "The colormap must be a real numeric n x 3 matrix (red, green, blue)."};
inline constexpr ErrorText kWriterCommand{
    "reelcast:writerCommand",
    "The writer's plug-in is called by reelcast_writer only."};

}  // namespace reelcast
