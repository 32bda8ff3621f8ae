// The tables of vector routines, filled by level: the portable routines
// first, then each higher level writing its own over them, made once at
// first use for every level that this build and the processor support.
#include "dsp/dsp.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "dsp/dsp_internal.h"
#include "dsp/portability.h"

namespace reelcast::dsp {

namespace {

struct LevelFill {
  Level level;
  const char* name;  // as programs and the environment spell it
  FillFn fill;
};

// Lowest first: each level's table is the one below with the level's own
// routines written over it.
constexpr LevelFill kLevels[] = {
    {Level::kPortable, "portable", FillPortable},
    {Level::kSse2, "sse2", FillSse2},
    {Level::kAvx2, "avx2", FillAvx2},
};
static_assert(std::size(kLevels) == kLevelCount);
static_assert([] {
  for (int i = 0; i < kLevelCount; ++i) {
    if (kLevels[i].level != static_cast<Level>(i)) return false;
  }
  return true;
}());

bool ProcessorHas(Level level) {
  switch (level) {
    case Level::kPortable:
      return true;
#if defined(REELCAST_X86)
    case Level::kSse2:
      return ProcessorHasSse2();
    case Level::kAvx2:
      return ProcessorHasAvx2();
#endif
    default:
      return false;
  }
}

using Tables = std::array<std::optional<Table>, kLevelCount>;

// Level by level from the lowest, up to the first that the processor or
// this build lacks: a level is there only with every level below it. A
// level's fill function is called only once the processor is known to have
// the level.
Tables MakeTables() {
  Tables tables;
  Table table{};
  for (const LevelFill& level : kLevels) {
    if (!ProcessorHas(level.level) || !level.fill(&table)) break;
    table.level = level.level;
    table.name = level.name;
    tables[static_cast<int>(level.level)] = table;
  }
  return tables;
}

const Tables& AllTables() {
  // Made once, on first use, by whichever thread comes first.
  static const Tables tables = MakeTables();
  return tables;
}

const Table* Best() {
  const Table* best = nullptr;
  for (const std::optional<Table>& table : AllTables()) {
    if (table) best = &*table;
  }
  return best;  // the portable table at least
}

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

FillFn FillFunction(Level level) {
  const int i = static_cast<int>(level);
  return i >= 0 && i < kLevelCount ? kLevels[i].fill : nullptr;
}

const Table* TableFor(Level level) {
  const int i = static_cast<int>(level);
  if (i < 0 || i >= kLevelCount) return nullptr;
  const std::optional<Table>& table = AllTables()[i];
  return table ? &*table : nullptr;
}

Level BestLevel() { return Best()->level; }

std::optional<Level> LevelNamed(std::string_view name) {
  for (const LevelFill& level : kLevels) {
    if (name == level.name) return level.level;
  }
  return std::nullopt;
}

const char* LevelName(Level level) {
  const int i = static_cast<int>(level);
  return i >= 0 && i < kLevelCount ? kLevels[i].name : "";
}

const Table& Default() {
  // Chosen once, on first use, and never changed from then on.
  static const Table* const table = ChooseDefault();
  return *table;
}

}  // namespace reelcast::dsp
