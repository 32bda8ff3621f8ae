// The one path from Settings to the encoder's Config, and the names the
// settings are spelled by. Every front end fills a Settings (from an options
// vector with DecodeOptions, from name-value pairs with SetWriterSetting,
// or directly) and makes its Config here, so that the checks run in one
// order with one set of messages.
#pragma once

#include <string_view>

#include "include/reelcast/settings.h"
#include "core/config.h"
#include "core/quality_table.h"

namespace reelcast {

// The frame pattern for a sequence of numInputFiles (at least 1) pictures:
// the last picture always falls on an I or P position.
const char* ChooseFramePattern(int numInputFiles);

// The configuration settings ask for, for a sequence of `pictures` (at
// least 1) pictures: the frame pattern for that count (ChooseFramePattern),
// groups of 6 pictures, half-pixel vectors, one slice a picture. Takes the
// search range as it is (the parsers reduce it to the frame). Fails with
// "Error: invalid search range." when no motion code covers the range.
Config MakeConfig(const Settings& settings, int pictures);

// The quantizer scales settings code with: those given, and for the others
// Quality's (kRateDistortion) or reelcast's 8, 10 and 25 (kClassic).
QuantizerScales ScalesOf(const Settings& settings);

// The motion code for the search range of config (in its half-pixel units):
// the smallest whose vectors cover it. Fails with "Error: invalid search
// range." past the largest code.
int FCodeOf(const Config& config);

// The names the settings are shown by ("LOGARITHMIC", "DECODED", "video").
const char* NameOf(PSearch value);
const char* NameOf(BSearch value);
const char* NameOf(ReferenceKind value);
const char* NameOf(Decisions value);
const char* NameOf(Container value);

// Whether a and b are the same text but for the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The value a name spells in any case. Each fails with the writer's message
// for its setting when no value has that name.
PSearch PSearchNamed(std::string_view name);
BSearch BSearchNamed(std::string_view name);
ReferenceKind ReferenceNamed(std::string_view name);
Decisions DecisionsNamed(std::string_view name);
Container ContainerNamed(std::string_view name);

// A double truncated toward zero to a signed 32-bit value: NaN gives 0,
// values beyond the range give its nearest end.
int TruncToInt(double v);

// The processors this process may run on (its CPU affinity), at least 1
// and at most kMaxThreads.
int DefaultThreadCount();

// The options vector's parser: base with what the first optionCount values
// (only the first nine mean anything) ask for, for a movie of realWidth x
// realHeight pixels. In order: the repeat count (below 1 or NaN: 1), the P
// search (1 subsample, 2 exhaustive, else logarithmic), the B search (0
// simple, 2 exhaustive, else cross2), the reference (1 decoded, else
// original), the search range in pixels (reduced to half of each side),
// the I, P and B quantizer scales (outside 1 to 31: the default), the
// thread count (below 1 or NaN: 0, the default; above kMaxThreads
// kMaxThreads). Values are truncated toward zero; nothing fails here.
Settings DecodeOptions(const double* options, int optionCount, int realWidth, int realHeight,
                        const Settings& base = {});

// A search range in pixels reduced to half of each side of a frame of
// realWidth x realHeight pixels (and kept above the range that would
// overflow the settings' quarter-pixel units).
int ReducedSearchRange(int range, int realWidth, int realHeight);

}  // namespace reelcast
