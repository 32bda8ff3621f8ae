// Outside programs and devices that some tests need. A test whose tool is
// missing is skipped, unless the build requires every tool
// (REELCAST_REQUIRE_TOOLS=ON, as `make test` and CI build), in which case it
// fails: a run that passes has then run every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef REELCAST_REQUIRE_TOOLS
#error "REELCAST_REQUIRE_TOOLS must be 0 or 1 (set by tests/CMakeLists.txt)"
#endif

namespace reelcast::test {

inline constexpr bool kToolsRequired = REELCAST_REQUIRE_TOOLS != 0;

// ffmpeg, the outside decoder, runs.
inline bool DecoderAvailable() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace reelcast::test

// Ends the test when `available` is false: skipped, or failed in a build
// that requires the tools. `what` names what is missing.
#define RC_NEED_TOOL(available, what)                                                  \
  if (available) {                                                                     \
  } else if (::reelcast::test::kToolsRequired)                                         \
    GTEST_FAIL() << what << " is missing, and this build requires it "                 \
                 << "(configure with -DREELCAST_REQUIRE_TOOLS=OFF to skip what needs it)"; \
  else                                                                                 \
    GTEST_SKIP() << what << " is missing"
