// The one path from Settings to the encoder's Config, and the names the
// settings are spelled by. Every front end fills a Settings (from an options
// vector with decode_options, from name-value pairs with set_writer_setting,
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
const char* choose_frame_pattern(int numInputFiles);

// The configuration settings ask for, for a sequence of `pictures` (at
// least 1) pictures: the frame pattern for that count (choose_frame_pattern),
// groups of 6 pictures, half-pixel vectors, one slice a picture. Takes the
// search range as it is (the parsers reduce it to the frame). Fails with
// "Error: invalid search range." when no motion code covers the range.
Config make_config(const Settings& settings, int pictures);

// The quantizer scales settings code with: those given, and for the others
// Quality's (kRateDistortion) or reelcast's 8, 10 and 25 (kClassic).
QuantizerScales scales_of(const Settings& settings);

// The motion code for the search range of config (in its half-pixel units):
// the smallest whose vectors cover it. Fails with "Error: invalid search
// range." past the largest code.
int motion_code(const Config& config);

// The names the settings are shown by ("LOGARITHMIC", "DECODED", "video").
const char* name_of(PSearch value);
const char* name_of(BSearch value);
const char* name_of(ReferenceKind value);
const char* name_of(Decisions value);
const char* name_of(Container value);

// The value a name spells in any case. Each fails with the writer's message
// for its setting when no value has that name.
PSearch psearch_named(std::string_view name);
BSearch bsearch_named(std::string_view name);
ReferenceKind reference_named(std::string_view name);
Decisions decisions_named(std::string_view name);
Container container_named(std::string_view name);

}  // namespace reelcast
