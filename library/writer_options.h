// What the frame writer (reelcast_writer) makes of its settings: the
// configuration and stream settings its coding takes. Its settings by name,
// their read-back values, the rate a file holds and its duration are the
// public interface's (include/reelcast/writer_settings.h), implemented in
// writer_options.cpp beside these.
#pragma once

#include "include/reelcast/settings.h"
#include "include/reelcast/writer_settings.h"
#include "core/config.h"
#include "stream/writer_settings.h"

namespace reelcast {

// The container a file name asks for: a bare video stream for a name that
// ends in ".m1v" (in any case), a system stream for any other.
Container ContainerForName(const char* fileName);

// The configuration for frames of width x height pixels: the one reelcast
// makes of the same settings given as its options vector (the search range
// clamped to half the frame's sides), with the pattern of two B pictures,
// or the pattern reelcast codes a movie of patternPictures pictures in.
// Fails with "Error: invalid search range." as reelcast does.
Config ConfigForWriter(const Settings& settings, int width, int height, int patternPictures = 1);
// What the writer adds to the configuration.
WriterSettings WriterStreamSettings(const Settings& settings);
// The threads to code on.
int WriterThreads(const Settings& settings);

}  // namespace reelcast
