// Micro-benchmarks of the vector routines, each table this build and this
// processor have side by side, and the whole encode of the synthetic scene
// (bench/scene.h, coded by bench/scene_encode.h) with each table forced. See bench/README.md.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/scene_encode.h"
#include "dsp/dsp.h"
#include "library/colour_planes.h"
#include "core/picture_record.h"
#include "core/rate_distortion.h"
#include "motion/b_search.h"
#include "motion/p_search.h"
#include "motion/predictive_search.h"
#include "picture/p_picture.h"

namespace reelcast::bench {
namespace {

using dsp::Level;
using dsp::Table;

// Sample data shared by the routines: a 640 x 480 plane and a few blocks.
struct Data {
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  // HalfPlanes writes its results into h, v and hv. The other routines only read the sample data,
  // so the order in which benchmarks run does not change their input.
  std::vector<std::uint8_t> plane, below, h, v, hv;
  dsp::Block8 current, fixed;
  // The two wide blocks hold the same pixels as current and fixed, one 32-bit integer per pixel in
  // row order, which is the form mad16 and narrow16 take.
  std::int32_t wideA[256], wideB[256];
  std::int16_t coefficients[64], residual[64];
  // One generator with a constant seed supplies the noise, then the residual, then the
  // coefficients. Adding or moving a draw changes everything drawn after it, and timings taken
  // before and after such a change no longer compare.
  Data() {
    const ScenePicture p = DrawScene(kWidth, kHeight, 0);
    plane = p.y;
    h.resize(plane.size());
    v.resize(plane.size());
    hv.resize(plane.size());
    // The half-pixel planes are sized before this, so they stay at 640 * 480 bytes while the plane
    // gains 64 zero bytes past its last row.
    plane.resize(plane.size() + 64);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-8, 8);
    // The current block: the plane's block at (64, 64) with a little noise,
    // so that sums near the true vector exit late and others early.
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        // Noise can push a sample out of the byte range, so it is clamped before the cast: 250 + 8
        // = 258 is stored as 255, where the bare cast would wrap it to 2.
        const int s = plane[(64 + i) * kWidth + 64 + j] + noise(rng);
        current.v[i][j] = static_cast<std::uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
        // The fixed prediction is the plane's block at row 70, column 60, so it lies 6 rows below
        // and 4 columns left of the place current was taken from.
        fixed.v[i][j] = plane[(70 + i) * kWidth + 60 + j];
        wideA[16 * i + j] = current.v[i][j];
        wideB[16 * i + j] = fixed.v[i][j];
      }
    std::uniform_int_distribution<int> sample(-255, 255);
    // The divisor grows by one per row of eight: values reach 255 in row 0 (k / 8 = 0) and 255 / 8
    // = 31 in row 7.
    for (int k = 0; k < 64; ++k) residual[k] = static_cast<std::int16_t>(sample(rng) / (1 + k / 8));
    // Magnitudes fall with the index, from at most 255 * 4 = 1020 at k = 0 to 1020 / 64 = 15 at k
    // = 63, so the later entries are small.
    for (int k = 0; k < 64; ++k)
      coefficients[k] = static_cast<std::int16_t>(sample(rng) * 4 / (1 + k));
  }
};

// Built on the first call and kept until the program ends. The benchmarks call it ahead of their
// timed loops, so drawing the scene is not measured.
const Data& Shared() {
  static const Data data;
  return data;
}

// Sums over a 9 x 9 window of candidates around the true position, each
// bounded by the best so far as the searches do.
template <bool Bounded>
void Sad16(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  for (auto _ : state) {
    std::int32_t best = INT_MAX;
    // The scan goes row by row, so the true position (dy = dx = 0) comes after 4 * 9 + 4 = 40
    // other candidates. Its sum is at most 256 * 8 = 2048, since only the noise differs there, and
    // it then bounds the 40 candidates that follow.
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const std::uint8_t* ref = &d.plane[(64 + dy) * Data::kWidth + 64 + dx];
        const std::int32_t e =
            t->sad16(&d.current.v[0][0], ref, Data::kWidth, Bounded ? best : INT_MAX);
        if (e < best) best = e;
      }
    benchmark::DoNotOptimize(best);
  }
  // One item is one candidate, 9 * 9 = 81 per pass, so the rates of the single and the
  // four-at-a-time routines can be read side by side.
  state.SetItemsProcessed(state.iterations() * 81);
}

// Walks the same window as Sad16, but each call also takes the fixed block as a second prediction.
// This one is always bounded by the best so far.
void Sad16Avg(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  for (auto _ : state) {
    std::int32_t best = INT_MAX;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const std::uint8_t* ref = &d.plane[(64 + dy) * Data::kWidth + 64 + dx];
        const std::int32_t e =
            t->sad16Avg(&d.current.v[0][0], &d.fixed.v[0][0], ref, Data::kWidth, best);
        if (e < best) best = e;
      }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * 81);
}

// The same 9 x 9 window as whole sums four candidates a call (the last call
// repeats a candidate), as the logarithmic searches score their patterns;
// Avg against the fixed prediction.
template <bool Avg>
void Sad16x4(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  for (auto _ : state) {
    std::int32_t best = INT_MAX;
    // 81 = 20 * 4 + 1, so there are 21 calls, and the last one, at k = 80, has a single new
    // candidate.
    for (int k = 0; k < 81; k += 4) {
      const std::uint8_t* ref[4];
      const std::ptrdiff_t stride[4] = {Data::kWidth, Data::kWidth, Data::kWidth, Data::kWidth};
      for (int j = 0; j < 4; ++j) {
        // Slots past the end point at candidate 80 again, because the routine reads four valid
        // references on every call.
        const int c = k + j < 81 ? k + j : 80;
        // The candidate number is split into a row and a column of the window: c = 40 gives 40 / 9
        // - 4 = 0 and 40 % 9 - 4 = 0, the true position.
        ref[j] = &d.plane[(64 + c / 9 - 4) * Data::kWidth + 64 + c % 9 - 4];
      }
      std::int32_t sums[4];
      if constexpr (Avg) {
        t->sad16Avgx4(&d.current.v[0][0], &d.fixed.v[0][0], ref, stride, sums);
      } else {
        t->sad16x4(&d.current.v[0][0], ref, stride, sums);
      }
      // The second condition leaves out the repeated slots of the last call. No bound is passed
      // here, so these are whole sums.
      for (int j = 0; j < 4 && k + j < 81; ++j) best = sums[j] < best ? sums[j] : best;
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * 81);
}

// Runs each of the four phase routines over a coarser window, every second position from -4 to 4
// both ways. That is 5 * 5 = 25 candidates a phase and 100 a pass, the count reported below.
void Sad16Sub(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  for (auto _ : state) {
    std::int32_t total = 0;
    for (int phase = 0; phase < 4; ++phase) {
      // The bound starts afresh for each phase, so a low sum from one phase does not cut short the
      // sums of the next.
      std::int32_t best = INT_MAX;
      for (int dy = -4; dy <= 4; dy += 2)
        for (int dx = -4; dx <= 4; dx += 2) {
          const std::uint8_t* ref = &d.plane[(64 + dy) * Data::kWidth + 64 + dx];
          const std::int32_t e = t->sad16Sub[phase](&d.current.v[0][0], ref, Data::kWidth, best);
          if (e < best) best = e;
        }
      total += best;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void Mad16(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  // The bound of INT_MAX keeps the sum from ending early, so each iteration does the full 256
  // differences.
  for (auto _ : state) benchmark::DoNotOptimize(t->mad16(d.wideA, d.wideB, INT_MAX));
  state.SetItemsProcessed(state.iterations());
}

void Narrow16(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  dsp::Block8 out;
  for (auto _ : state) {
    // The values of wideA come from clamped bytes, so all lie in 0..255 and the routine is timed
    // on input that already fits its output.
    benchmark::DoNotOptimize(t->narrow16(d.wideA, &out.v[0][0]));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// All three half-pixel planes of a 640 x 480 picture.
void HalfPlanes(benchmark::State& state, const Table* t) {
  Data& d = const_cast<Data&>(Shared());
  const int w = Data::kWidth;
  for (auto _ : state) {
    // A horizontal half position lies between two neighbours, so rows of h and hv are w - 1 = 639
    // bytes long and packed without a gap, while rows of v keep all 640. The vertical planes also
    // need the row below, so the loop stops one row early.
    for (int y = 0; y < Data::kHeight - 1; ++y)
      t->halfRow(&d.plane[y * w], &d.plane[(y + 1) * w], w, &d.h[y * (w - 1)], &d.v[y * w],
                 &d.hv[y * (w - 1)]);
    // The last row has nothing below it: only its horizontal half pixels exist, and null is passed
    // for the row below and for the two outputs that depend on it.
    t->halfRow(&d.plane[(Data::kHeight - 1) * w], nullptr, w, &d.h[(Data::kHeight - 1) * (w - 1)],
               nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Predict8(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  alignas(32) std::int16_t out[64];
  // The argument packs both flags, bit 1 for halfY and bit 0 for halfX: 2 means vertical only, 3
  // means both. RegisterAll runs it over 0 to 3.
  const bool halfY = state.range(0) & 2, halfX = state.range(0) & 1;
  for (auto _ : state) {
    t->predict8(&d.plane[100 * Data::kWidth + 100], Data::kWidth, halfY, halfX, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Widen16(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  alignas(32) std::int32_t out[256];
  for (auto _ : state) {
    t->widen16(&d.plane[100 * Data::kWidth + 100], Data::kWidth, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Fdct(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  alignas(32) std::int16_t block[64];
  for (auto _ : state) {
    // The transform overwrites its input, so the residual is copied in anew each time; otherwise
    // every iteration after the first would transform its own output. The copy of 128 bytes is
    // part of the measured time.
    for (int k = 0; k < 64; ++k) block[k] = d.residual[k];
    t->fdct(block);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void Quant(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  alignas(32) std::int16_t out[64];
  // The argument is 0 or 1, as registered in RegisterAll, and is handed to the routine unchanged.
  const int intra = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(t->quant(d.coefficients, out, 10, intra));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Unquant(benchmark::State& state, const Table* t) {
  const Data& d = Shared();
  alignas(32) std::int16_t levels[64], out[64];
  // The levels are made once, outside the timed loop, with the same table's quant. The last
  // argument is 0 here whichever value is being measured, so both runs of Unquant work on the same
  // levels.
  t->quant(d.coefficients, levels, 4, 0);
  const int intra = static_cast<int>(state.range(0));
  for (auto _ : state) {
    t->unquant(levels, out, 10, intra);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// One row of 640 pixels of the scene's luma used as red, green and blue
// (shifted), from three runs and interleaved.
struct ColourRow {
  static constexpr int kPixels = Data::kWidth;
  std::uint8_t r[kPixels], g[kPixels], b[kPixels], rgb[3 * kPixels];
  std::uint8_t y[kPixels], cb[kPixels], cr[kPixels];
  ColourRow() {
    const Data& d = Shared();
    for (int i = 0; i < kPixels; ++i) {
      // Rows 100, 200 and 300 of the plane become the three colours. Both layouts get the same
      // values, pixel 2 lying at rgb[6] to rgb[8], so RgbToYcc and Rgb24ToYcc convert the same
      // picture data.
      r[i] = rgb[3 * i] = d.plane[100 * Data::kWidth + i];
      g[i] = rgb[3 * i + 1] = d.plane[200 * Data::kWidth + i];
      b[i] = rgb[3 * i + 2] = d.plane[300 * Data::kWidth + i];
    }
  }
};

void RgbToYcc(benchmark::State& state, const Table* t) {
  ColourRow row;
  for (auto _ : state) {
    t->rgbToYcc(row.r, row.g, row.b, ColourRow::kPixels, row.y, row.cb, row.cr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ColourRow::kPixels);
}

void Rgb24ToYcc(benchmark::State& state, const Table* t) {
  ColourRow row;
  for (auto _ : state) {
    t->rgb24ToYcc(row.rgb, ColourRow::kPixels, row.y, row.cb, row.cr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ColourRow::kPixels);
}

// A whole 640 x 480 truecolour frame into a record's source planes, from
// the host's column-major planes (the plug-in) or from interleaved rows (the
// command-line encoder), with the default level.
void BenchFillSourcePlanes(benchmark::State& state, bool interleaved) {
  const Table* table = &dsp::Default();
  constexpr int kWidth = Data::kWidth;
  constexpr int kHeight = Data::kHeight;
  const std::size_t plane = static_cast<std::size_t>(kWidth) * kHeight;
  const Data& d = Shared();
  std::vector<std::uint8_t> samples(3 * plane);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Each colour is the luma row moved 97 columns further, wrapping within the row: for x =
        // 600 and c = 1, 697 % 640 = 57.
        const std::uint8_t v = d.plane[static_cast<std::size_t>(y) * kWidth +
                                       static_cast<std::size_t>((x + 97 * c) % kWidth)];
        if (interleaved) {
          samples[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = v;
        } else {
          // Column-major: the row index runs fastest, so pixel (y = 0, x = 1) of a colour lies
          // kHeight = 480 samples into its plane.
          samples[c * plane + static_cast<std::size_t>(x) * kHeight + y] = v;
        }
      }
    }
  }
  const Coding coding = MakeCoding(Config{}, kWidth, kHeight, *table);
  PictureRecord frame;
  // The planes are allocated once, before timing, so the loop measures the filling alone and
  // reuses the same memory.
  AllocateSourcePlanes(coding, &frame);
  FrameImage image;
  // The image only points at the samples, so the vector has to outlive the loop.
  image.samples = samples.data();
  image.width = kWidth;
  image.height = kHeight;
  image.truecolour = true;
  if (interleaved) {
    image.layout = SampleLayout::kInterleavedRows;
    // The rows follow each other without padding, 3 * 640 = 1920 bytes apart. For the host's
    // planes, layout and rowBytes keep their defaults.
    image.rowBytes = 3 * static_cast<std::size_t>(kWidth);
  }
  for (auto _ : state) {
    FillSourcePlanes(*table, &frame, image, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(plane));
}

// The whole encode of 13 pictures of 640 x 480 with the default options, or
// with the exhaustive P search.
void Encode(benchmark::State& state, Level level, const char* psearch) {
  EncodeOptions o;
  o.psearch = psearch;
  SceneSource source(o.width, o.height, o.pictures);
  const Table& table = *dsp::TableFor(level);
  std::size_t bytes = 0;
  // Only the size of the last stream is kept, and it is reported as a counter so that a change in
  // the output shows up next to a change in speed.
  for (auto _ : state) bytes = EncodeScene(o, source, table).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  // The counter takes the pictures of all iterations together, and kIsRate divides them by the
  // elapsed time.
  state.counters["pictures/s"] = benchmark::Counter(
      static_cast<double>(o.pictures) * state.iterations(), benchmark::Counter::kIsRate);
}

// Three pictures of the scene at 1280 x 720 as references with their half
// planes: the searches of picture 1's macroblocks into 0 (forward) and 2
// (backward).
struct SearchScene {
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;
  Coding coding;
  std::unique_ptr<PictureRecord> pictures[3];
  // Only the luma is copied from the drawn picture, which is all that the searches here are given
  // blocks of. The rows go through srcY's row pointers, and the half-pixel data is computed last,
  // once the luma is in place.
  explicit SearchScene(const Config& config) : coding(MakeCoding(config, kWidth, kHeight)) {
    for (int n = 0; n < 3; ++n) {
      const ScenePicture p = DrawScene(kWidth, kHeight, n);
      pictures[n] = std::make_unique<PictureRecord>();
      PictureRecord* f = pictures[n].get();
      AllocateSourcePlanes(coding, f);
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(f->srcY[y], &p.y[static_cast<std::size_t>(y) * kWidth], kWidth);
      ComputeHalfPixelData(coding, f);
    }
  }
};

Config SearchConfig(const char* psearch, const char* bsearch) {
  EncodeOptions o;
  o.psearch = psearch;
  o.bsearch = bsearch;
  o.width = SearchScene::kWidth;
  o.height = SearchScene::kHeight;
  return ConfigureEncode(o);
}

// Every macroblock of a picture searched forward with the settings' P
// search, or with the predictive one (its neighbours filled as it goes, λ
// of the P scale).
void PSearchAll(benchmark::State& state, const char* psearch, bool predictive) {
  // The B search named here only completes the configuration; nothing in this function runs it.
  const SearchScene scene(SearchConfig(psearch, "CROSS2"));
  const Coding& c = scene.coding;
  const PictureRecord& current = *scene.pictures[1];
  const PictureRecord& past = *scene.pictures[0];
  const VectorBits bits(c.config.fCode);
  const int lambda16 = MotionLambda16(RdLambda(PictureType::kP, c.config.qscaleP));
  std::int64_t errors = 0;
  for (auto _ : state) {
    // The field and the carried vector start empty in each iteration, and so does the error sum.
    // Each pass therefore repeats the same searches, and the counter at the end describes one
    // pass.
    MotionField field(c.height / 16, c.width / 16);
    MotionVector carried;
    errors = 0;
    // by and bx count blocks of 8 pixels, so a step of 2 is one macroblock: 1280 x 720 gives 45
    // rows of 80. The order matters, since each search starts from the results of earlier ones.
    for (int by = 0; by < c.height / 8; by += 2) {
      for (int bx = 0; bx < c.width / 8; bx += 2) {
        LumBlock block;
        CopyLumBlock(c.Dsp(), current.srcY, by, bx, &block);
        const SearchBlock search = MakeSearchBlock(c, block, by, bx);
        if (predictive) {
          // Built anew for each macroblock, so that it takes the vector found for the one before.
          // That vector is carried on from the end of one row to the start of the next.
          const PredictiveContext context{field, kForwardDirection, carried, bits, lambda16};
          const SearchResult r = PredictiveSearch(search, past, context);
          carried = r.best[0].v;
          // Stored only after the search, at macroblock coordinates (half of by and bx), where the
          // searches of later macroblocks find it as a neighbour.
          field.Set(by / 2, bx / 2, kForwardDirection, carried);
          errors += r.best[0].error;
        } else {
          PMotionSearch(search, past, &carried);
          // The search leaves its vector in carried, and the error of that vector is then summed
          // in full. This extra sum is inside the timed loop, so this path pays for one more
          // evaluation per macroblock.
          errors += LumMotionError(c.Dsp(), block, past, by, bx, carried.y, carried.x, kNoBound);
        }
      }
    }
    benchmark::DoNotOptimize(errors);
  }
  // The mean over 80 * 45 = 3600 macroblocks. It shows the quality of the vectors, so a faster
  // search can be weighed against what it loses.
  state.counters["error/mb"] = static_cast<double>(errors) / (c.width / 16 * (c.height / 16));
  state.SetItemsProcessed(state.iterations() * (c.width / 16) * (c.height / 16));
}

// The same for B macroblocks: the settings' B search, or the predictive
// searches of both directions and the pair refined from their bests.
void BSearchAll(benchmark::State& state, const char* bsearch, bool predictive) {
  const SearchScene scene(SearchConfig("LOGARITHMIC", bsearch));
  const Coding& c = scene.coding;
  const PictureRecord& current = *scene.pictures[1];
  const BReferences refs{*scene.pictures[0], *scene.pictures[2]};
  const VectorBits bits(c.config.fCode);
  const int lambda16 = MotionLambda16(RdLambda(PictureType::kB, c.config.qscaleB));
  std::int64_t errors = 0;
  for (auto _ : state) {
    MotionField field(c.height / 16, c.width / 16);
    BPrediction carried;
    errors = 0;
    for (int by = 0; by < c.height / 8; by += 2) {
      for (int bx = 0; bx < c.width / 8; bx += 2) {
        LumBlock block;
        CopyLumBlock(c.Dsp(), current.srcY, by, bx, &block);
        const SearchBlock search = MakeSearchBlock(c, block, by, bx);
        if (predictive) {
          const SearchResult f = PredictiveSearch(
              search, refs.past, {field, kForwardDirection, carried.forward, bits, lambda16});
          const SearchResult b = PredictiveSearch(
              search, refs.future, {field, kBackwardDirection, carried.backward, bits, lambda16});
          // The pair is refined from both directions' bests, with carried still holding the
          // previous macroblock's vectors. Updating carried before this call would hand it the
          // current ones instead.
          const InterpolatedCandidate i = RefineInterpolated(search, refs, f.best[0].v, b.best[0].v,
                                                             carried.forward, carried.backward, bits, lambda16);
          carried.forward = f.best[0].v;
          carried.backward = b.best[0].v;
          // Each direction's own best is stored, even where the interpolated pair has the lowest
          // error, so each direction's later searches build on that direction's results.
          field.Set(by / 2, bx / 2, kForwardDirection, carried.forward);
          field.Set(by / 2, bx / 2, kBackwardDirection, carried.backward);
          // The macroblock counts with its best mode: errors of 900 forward, 700 backward and 650
          // interpolated add 650.
          errors += std::min({f.best[0].error, b.best[0].error, i.error});
        } else {
          BMotionSearch(search, refs, &carried);
          LumBlock predicted;
          // The prediction that carried describes is built and compared in full after the search,
          // again within the measured time.
          ComputeBMotionLumBlock(c.Dsp(), refs, by, bx, carried, &predicted);
          errors += LumBlockMAD(c.Dsp(), block, predicted, kNoBound);
        }
      }
    }
    benchmark::DoNotOptimize(errors);
  }
  state.counters["error/mb"] = static_cast<double>(errors) / (c.width / 16 * (c.height / 16));
  state.SetItemsProcessed(state.iterations() * (c.width / 16) * (c.height / 16));
}

void RegisterAll() {
  for (int i = 0; i < dsp::kLevelCount; ++i) {
    const Level level = static_cast<Level>(i);
    const Table* t = dsp::TableFor(level);
    // A level without a table is skipped, so the list of benchmarks depends on the build and the
    // processor.
    if (t == nullptr) continue;
    const std::string n = std::string("/") + t->name;
    benchmark::RegisterBenchmark(("Sad16/unbounded" + n).c_str(), Sad16<false>, t);
    benchmark::RegisterBenchmark(("Sad16/bounded" + n).c_str(), Sad16<true>, t);
    benchmark::RegisterBenchmark(("Sad16Avg" + n).c_str(), Sad16Avg, t);
    benchmark::RegisterBenchmark(("Sad16x4" + n).c_str(), Sad16x4<false>, t);
    benchmark::RegisterBenchmark(("Sad16Avgx4" + n).c_str(), Sad16x4<true>, t);
    benchmark::RegisterBenchmark(("Sad16Sub" + n).c_str(), Sad16Sub, t);
    benchmark::RegisterBenchmark(("Mad16" + n).c_str(), Mad16, t);
    benchmark::RegisterBenchmark(("Narrow16" + n).c_str(), Narrow16, t);
    benchmark::RegisterBenchmark(("Widen16" + n).c_str(), Widen16, t);
    // DenseRange registers four runs, one for each combination of the half-pixel flags, with the
    // argument appended to the name.
    benchmark::RegisterBenchmark(("Predict8" + n).c_str(), Predict8, t)->DenseRange(0, 3);
    benchmark::RegisterBenchmark(("HalfPlanes" + n).c_str(), HalfPlanes, t);
    benchmark::RegisterBenchmark(("Fdct" + n).c_str(), Fdct, t);
    benchmark::RegisterBenchmark(("Quant" + n).c_str(), Quant, t)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark(("Unquant" + n).c_str(), Unquant, t)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark(("RgbToYcc" + n).c_str(), RgbToYcc, t);
    benchmark::RegisterBenchmark(("Rgb24ToYcc" + n).c_str(), Rgb24ToYcc, t);
  }
  // The names are string literals, so the pointers handed to the benchmarks are still valid when
  // these run, long after this function has returned.
  for (const char* psearch : {"LOGARITHMIC", "SUBSAMPLE"}) {
    benchmark::RegisterBenchmark((std::string("PSearch720/") + psearch).c_str(), PSearchAll, psearch, false)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PSearch720/predictive", PSearchAll, "LOGARITHMIC", true)
      ->Unit(benchmark::kMillisecond);
  for (const char* bsearch : {"CROSS2", "SIMPLE"}) {
    benchmark::RegisterBenchmark((std::string("BSearch720/") + bsearch).c_str(), BSearchAll, bsearch, false)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BSearch720/predictive", BSearchAll, "CROSS2", true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillSourcePlanes/host-planes", BenchFillSourcePlanes, false);
  benchmark::RegisterBenchmark("FillSourcePlanes/interleaved-rows", BenchFillSourcePlanes, true);
  for (const char* psearch : {"LOGARITHMIC", "EXHAUSTIVE"}) {
    for (int i = 0; i < dsp::kLevelCount; ++i) {
      const Table* t = dsp::TableFor(static_cast<Level>(i));
      // The check is needed here as well, because Encode looks the table up again from the level
      // and dereferences it.
      if (t == nullptr) continue;
      benchmark::RegisterBenchmark((std::string("Encode/") + psearch + "/" + t->name).c_str(),
                                   Encode, static_cast<Level>(i), psearch)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace reelcast::bench

int main(int argc, char** argv) {
  // The benchmarks have to be registered before RunSpecifiedBenchmarks, which picks from the
  // registered list by the filter given on the command line.
  reelcast::bench::RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over is reported and ends the
  // program with status 1 before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
