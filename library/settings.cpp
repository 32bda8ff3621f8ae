#include "library/settings.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "library/messages.h"
#include "stream/picture_plan.h"

namespace reelcast {

namespace {

// The smallest search range passed on: the settings work with four times
// the range, which must stay a 32-bit value.
constexpr int kMinSearchRange = INT_MIN / 4;

int QuantizerScale(double v, int fallback) {
  return (v >= 1.0 && v <= 31.0) ? static_cast<int>(v) : fallback;
}

template <typename T>
struct Named {
  T value;
  const char* name;
};

// In the order the writer lists them in its messages.
constexpr Named<PSearch> kPSearches[] = {{PSearch::kLogarithmic, "LOGARITHMIC"},
                                         {PSearch::kSubsample, "SUBSAMPLE"},
                                         {PSearch::kExhaustive, "EXHAUSTIVE"}};
constexpr Named<BSearch> kBSearches[] = {{BSearch::kCross2, "CROSS2"},
                                         {BSearch::kSimple, "SIMPLE"},
                                         {BSearch::kExhaustive, "EXHAUSTIVE"}};
constexpr Named<ReferenceKind> kReferences[] = {{ReferenceKind::kDecoded, "DECODED"},
                                                {ReferenceKind::kOriginal, "ORIGINAL"}};
constexpr Named<Decisions> kDecisions[] = {{Decisions::kRateDistortion, "RD"},
                                           {Decisions::kClassic, "CLASSIC"}};
constexpr Named<Container> kContainers[] = {{Container::kSystem, "system"},
                                            {Container::kElementary, "video"}};


template <typename T, std::size_t N>
const char* NameIn(const Named<T> (&table)[N], T value) {
  for (const Named<T>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "";
}

template <typename T, std::size_t N>
T ValueIn(const Named<T> (&table)[N], std::string_view name, const ErrorText& refusal) {
  for (const Named<T>& entry : table) {
    if (SameIgnoringCase(name, entry.name)) return entry.value;
  }
  Fail(refusal);
}

// The most frames between a P picture and the picture it predicts from, in
// a pattern repeated without end (an I picture counts as a reference).
int ReferenceDistance(const std::vector<PictureType>& pattern) {
  const int n = static_cast<int>(pattern.size());
  int last = -1;
  int first = -1;
  int distance = 1;
  for (int k = 0; k < n; ++k) {
    if (pattern[k] == PictureType::kB) continue;
    if (last >= 0) distance = std::max(distance, k - last);
    if (first < 0) first = k;
    last = k;
  }
  if (first >= 0) distance = std::max(distance, first + n - last);
  return distance;
}

// The largest range, in half pixels, whose vectors the largest vector code
// holds (511 pixels).
constexpr int kLargestSearchRange = 1022;

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const char* ChooseFramePattern(int numInputFiles) {
  if ((numInputFiles - 1) % 3 == 0) return "IBBPBBPBBPBB";
  if (numInputFiles % 2 == 1) return "IBPBPBPBPBPB";
  return "IPPPPPPPPPPP";
}

int FCodeOf(const Config& config) {
  // With half-pixel vectors r is four times the range in pixels. The code
  // is the smallest one whose vector range covers r: 1 below 32, one more
  // for every doubling, nothing past 7.
  const int r = config.fullPel ? config.searchRange : 2 * config.searchRange;
  int code = 1;
  for (int limit = 32; r >= limit; limit *= 2) {
    ++code;
    if (code > 7) Fail(kSearchRange);
  }
  return code;
}

QuantizerScales ScalesOf(const Settings& settings) {
  // Today's scales where the decisions are today's.
  const QuantizerScales chosen =
      settings.decisions == Decisions::kClassic ? QuantizerScales{} : ScalesForQuality(settings.quality);
  return {settings.qscaleI.value_or(chosen.i), settings.qscaleP.value_or(chosen.p),
          settings.qscaleB.value_or(chosen.b)};
}

Config MakeConfig(const Settings& settings, int pictures) {
  Config config;
  config.gopSize = 6;
  config.pattern = ParsePattern(ChooseFramePattern(pictures));
  config.fullPel = false;
  const QuantizerScales scales = ScalesOf(settings);
  config.qscaleI = scales.i;
  config.qscaleP = scales.p;
  config.qscaleB = scales.b;
  config.psearch = settings.psearch;
  config.bsearch = settings.bsearch;
  config.searchRange = 2 * settings.searchRange;
  config.reference = settings.reference;
  config.decisions = settings.decisions;
  config.slicesPerPicture = 1;
  config.keepSize = settings.keepSize;
  // The writer's own coding takes the range as one per frame between a
  // picture and its reference: a P picture three frames after its reference
  // searches three times as far, where what moves has moved three times as
  // far (testsrc2 at 640x480: 10 % fewer bits at equal PSNR), within what
  // the largest vector code holds.
  if (config.decisions == Decisions::kRateDistortion && config.searchRange > 0) {
    const long long scaled =
        static_cast<long long>(config.searchRange) * ReferenceDistance(config.pattern);
    config.searchRange = static_cast<int>(std::min<long long>(scaled, kLargestSearchRange));
  }
  config.fCode = FCodeOf(config);
  return config;
}

const char* NameOf(PSearch value) { return NameIn(kPSearches, value); }
const char* NameOf(BSearch value) { return NameIn(kBSearches, value); }
const char* NameOf(ReferenceKind value) { return NameIn(kReferences, value); }
const char* NameOf(Decisions value) { return NameIn(kDecisions, value); }
const char* NameOf(Container value) { return NameIn(kContainers, value); }

PSearch PSearchNamed(std::string_view name) {
  return ValueIn(kPSearches, name, kWriterPSearch);
}
BSearch BSearchNamed(std::string_view name) {
  return ValueIn(kBSearches, name, kWriterBSearch);
}
ReferenceKind ReferenceNamed(std::string_view name) {
  return ValueIn(kReferences, name, kWriterReference);
}
Decisions DecisionsNamed(std::string_view name) {
  return ValueIn(kDecisions, name, kWriterDecisions);
}
Container ContainerNamed(std::string_view name) {
  return ValueIn(kContainers, name, kWriterContainer);
}

int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return INT_MAX;
  if (v <= -2147483649.0) return INT_MIN;
  return static_cast<int>(v);
}

Settings DecodeOptions(const double* options, int optionCount, int realWidth, int realHeight,
                        const Settings& base) {
  Settings o = base;
  if (optionCount > 0) {
    o.repeatCount = TruncToInt(options[0]);
    if (o.repeatCount < 1) o.repeatCount = 1;
  }
  if (optionCount > 1) {
    switch (TruncToInt(options[1])) {
      case 1:
        o.psearch = PSearch::kSubsample;
        break;
      case 2:
        o.psearch = PSearch::kExhaustive;
        break;
      default:
        o.psearch = PSearch::kLogarithmic;
    }
  }
  if (optionCount > 2) {
    switch (TruncToInt(options[2])) {
      case 0:
        o.bsearch = BSearch::kSimple;
        break;
      case 2:
        o.bsearch = BSearch::kExhaustive;
        break;
      default:
        o.bsearch = BSearch::kCross2;
    }
  }
  if (optionCount > 3) {
    o.reference =
        TruncToInt(options[3]) == 1 ? ReferenceKind::kDecoded : ReferenceKind::kOriginal;
  }
  if (optionCount > 4) {
    o.searchRange = ReducedSearchRange(TruncToInt(options[4]), realWidth, realHeight);
  }
  if (optionCount > 5) o.qscaleI = QuantizerScale(options[5], 8);
  if (optionCount > 6) o.qscaleP = QuantizerScale(options[6], 10);
  if (optionCount > 7) o.qscaleB = QuantizerScale(options[7], 25);
  if (optionCount > 8) {
    const int threads = TruncToInt(options[8]);
    o.threads = threads < 1 ? 0 : threads > kMaxThreads ? kMaxThreads : threads;
  }
  return o;
}

int ReducedSearchRange(int range, int realWidth, int realHeight) {
  if (range > realWidth / 2) range = realWidth / 2;
  if (range > realHeight / 2) range = realHeight / 2;
  if (range < kMinSearchRange) range = kMinSearchRange;
  return range;
}

int DefaultThreadCount() {
  int count = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count < 1) count = static_cast<int>(std::thread::hardware_concurrency());
  return count < 1 ? 1 : count > kMaxThreads ? kMaxThreads : count;
}

}  // namespace reelcast
