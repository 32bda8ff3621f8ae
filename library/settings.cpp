#include "library/settings.h"

#include <cctype>

#include "core/failure.h"
#include "library/messages.h"
#include "stream/picture_plan.h"

namespace reelcast {

namespace {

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

}  // namespace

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

}  // namespace reelcast
