// Choice of the table of vector routines: the highest level that both this
// build and the processor support, found once at start.
#include "dsp/dsp.h"

#include <cstdlib>

#include "dsp/dsp_internal.h"

namespace reelcast::dsp {

namespace {

bool ProcessorHas(Level level) {
  switch (level) {
    case Level::kPortable:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case Level::kSse2:
      __builtin_cpu_init();  // may run before the runtime's own start-up code
      return __builtin_cpu_supports("sse2");
    case Level::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

// The AVX2 table: its own routines where it has them, the SSE2 ones
// elsewhere. Made here, in code built for the baseline, and only after the
// processor was found to have AVX2.
template <typename F>
void Prefer(F Table::*field, const Table& own, Table* merged) {
  if (own.*field != nullptr) merged->*field = own.*field;
}

const Table* Avx2Table() {
  static const Table merged = [] {
    const Table* base = Sse2Table();
    const Table* own = Avx2Kernels();
    Table t = *base;
    t.level = Level::kAvx2;
    t.name = own->name;
    Prefer(&Table::sad16, *own, &t);
    Prefer(&Table::sad16Avg, *own, &t);
    for (int i = 0; i < 4; ++i) {
      if (own->sad16Sub[i] != nullptr) t.sad16Sub[i] = own->sad16Sub[i];
    }
    Prefer(&Table::sad16x4, *own, &t);
    Prefer(&Table::sad16Avgx4, *own, &t);
    Prefer(&Table::mad16, *own, &t);
    Prefer(&Table::narrow16, *own, &t);
    Prefer(&Table::widen16, *own, &t);
    Prefer(&Table::avgWiden16, *own, &t);
    Prefer(&Table::predict8, *own, &t);
    Prefer(&Table::predictAdd8, *own, &t);
    Prefer(&Table::avg8x8, *own, &t);
    Prefer(&Table::sub8x8, *own, &t);
    Prefer(&Table::widen8, *own, &t);
    Prefer(&Table::store8, *own, &t);
    Prefer(&Table::halfRow, *own, &t);
    Prefer(&Table::fdct, *own, &t);
    Prefer(&Table::quant, *own, &t);
    Prefer(&Table::unquant, *own, &t);
    Prefer(&Table::rgbToYcc, *own, &t);
    Prefer(&Table::rgb24ToYcc, *own, &t);
    Prefer(&Table::sumQuarters, *own, &t);
    Prefer(&Table::nonzero, *own, &t);
    return t;
  }();
  return &merged;
}

const Table* Built(Level level) {
  switch (level) {
    case Level::kPortable:
      return &kPortableTable;
    case Level::kSse2:
      return Sse2Table();
    case Level::kAvx2:
      return Sse2Table() != nullptr && Avx2Kernels() != nullptr ? Avx2Table() : nullptr;
  }
  return nullptr;
}

const Table* Best() {
  for (int i = kLevelCount - 1; i > 0; --i) {
    if (const Table* table = TableFor(static_cast<Level>(i))) return table;
  }
  return &kPortableTable;
}

}  // namespace

const Table* TableFor(Level level) { return ProcessorHas(level) ? Built(level) : nullptr; }

Level BestLevel() { return Best()->level; }

std::optional<Level> LevelNamed(std::string_view name) {
  for (int i = 0; i < kLevelCount; ++i) {
    const Level level = static_cast<Level>(i);
    if (name == LevelName(level)) return level;
  }
  return std::nullopt;
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::kPortable:
      return "portable";
    case Level::kSse2:
      return "sse2";
    case Level::kAvx2:
      return "avx2";
  }
  return "";
}

namespace {

// The table REELCAST_VECTOR_LEVEL names when this build and processor have
// it; the best one otherwise.
const Table* ChooseDefault() {
  const char* name = std::getenv(kLevelVariable);
  if (name != nullptr) {
    if (const std::optional<Level> level = LevelNamed(name)) {
      if (const Table* table = TableFor(*level)) return table;
    }
  }
  return Best();
}

}  // namespace

const Table& Default() {
  // Made once, on first use, by whichever thread comes first.
  static const Table* const table = ChooseDefault();
  return *table;
}

}  // namespace reelcast::dsp
