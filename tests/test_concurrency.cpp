// Encodes running at the same time in one process, on threads of their own:
// each writes exactly the bytes it writes when it runs alone. An encode
// that the system gives no threads writes them on the calling thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library/encode.h"
#include "library/settings.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "tests/movie_source.h"
#include "tests/support.h"
#include "tests/threads_refused.h"

namespace reelcast {
namespace {

// The whole input of one encode. The seed is part of it, so that the lone run and every later run
// of a job build their source from the same arguments.
struct Job {
  int width, height, frames;
  // Trailing values may be left out: {1, 0, 1, 0} stops after the reference kind, while eight
  // values also give the range and three scales.
  std::vector<double> options;  // repeat, P search, B search, reference, range, scales
  int seed;
};

// Different sizes, lengths, searches, repeat counts and both reference kinds.
const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {48, 32, 7, {1, 0, 1, 0}, 1},
      {64, 48, 13, {1, 1, 0, 1, 6}, 2},
      {96, 64, 4, {3, 2, 1, 0, 4, 4, 6, 12}, 3},
      {80, 48, 10, {1, 0, 2, 1, 3}, 4},
      {112, 80, 5, {2, 2, 0, 1, 5, 10, 12, 20}, 5},
      {32, 32, 14, {1, 1, 1, 0, 8, 2, 2, 2}, 6},
      {50, 38, 9, {1, 0, 0, 1, 10, 31, 31, 31}, 7},
      {128, 96, 3, {1, 2, 2, 0, 2}, 8},
  };
  return jobs;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Scratch {
 public:
  Scratch() {
    const std::string name = reelcast::test::ScratchName("rc_concurrent_");
    // The path is kept only when this call made the directory, so the destructor never deletes one
    // that was already there.
    if (std::filesystem::create_directory(name)) path_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The bytes job writes through the front ends' shared encode, on `threads`
// threads.
std::vector<unsigned char> EncodeJob(const Job& job, const std::string& path, int threads = 1) {
  // Source and settings are locals of each call, so jobs running together share neither; callers
  // must also give each running job its own path.
  test::MovingSource source(job.width, job.height, job.frames, job.seed);
  Settings settings = DecodeOptions(job.options.data(), static_cast<int>(job.options.size()),
                                    job.width, job.height);
  settings.threads = threads;
  EncodeMovieWith(source, job.frames, job.width, job.height, settings, path.c_str());
  return ReadFile(path);
}

TEST(ConcurrentEncodes, TwoAndEightAtOnceWriteTheBytesOfTheirLoneRuns) {
  Scratch dir;
  const std::vector<Job>& jobs = Jobs();
  std::vector<std::vector<unsigned char>> alone;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    alone.push_back(EncodeJob(jobs[i], dir.File("alone" + std::to_string(i) + ".mpg")));
    // Two failed encodes would both read back empty and compare equal; requiring over 100 bytes
    // here keeps the later comparisons meaningful.
    ASSERT_GT(alone.back().size(), 100u) << i;
  }
  // First only jobs 0 and 1 together, then all eight; with 3 threads each, the latter asks for 24.
  for (std::size_t count : {std::size_t{2}, jobs.size()}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << count << " at once, " << threads << " threads each");
      // Sized before any thread starts: each thread writes only element i, so nothing reallocates
      // and no lock is needed.
      std::vector<std::vector<unsigned char>> got(count);
      std::vector<std::exception_ptr> errors(count);
      std::vector<std::thread> running;
      for (std::size_t i = 0; i < count; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        running.emplace_back([&, i] {
          // An exception leaving a thread's function would terminate the process, so it is stored
          // and reported after the join.
          try {
            got[i] =
                EncodeJob(jobs[i], dir.File("together" + std::to_string(i) + ".mpg"), threads);
          } catch (...) {
            errors[i] = std::current_exception();
          }
        });
      }
      // Results may be read only after every join.
      for (std::thread& t : running) t.join();
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(errors[i], nullptr) << i;
        // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of both files'
        // bytes.
        EXPECT_TRUE(got[i] == alone[i]) << "job " << i << ": " << got[i].size() << " bytes against "
                                        << alone[i].size();
      }
    }
  }
}

TEST(ConcurrentEncodes, WithEveryThreadRefusedEachWritesItsBytesOnTheCallingThread) {
  if (!test::kCanRefuseThreads) GTEST_SKIP() << "no address space limit here (a sanitizer, or Windows)";
  Scratch dir;
  const std::vector<Job>& jobs = Jobs();
  std::vector<std::vector<unsigned char>> alone;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // The reference bytes are made before threads are refused, with the default of one thread.
    alone.push_back(EncodeJob(jobs[i], dir.File("alone" + std::to_string(i) + ".mpg")));
  }
  for (int threads : {2, 8}) {
    const test::Refused result = test::RunWithThreadsRefused([&] {
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The first job whose bytes differ ends the run with false.
        if (EncodeJob(jobs[i], dir.File("refused" + std::to_string(i) + ".mpg"), threads) !=
            alone[i]) {
          return false;
        }
      }
      return true;
    });
    // Comparing the description as text makes a failure show which other outcome occurred.
    EXPECT_STREQ(test::Describe(result), "passed") << threads << " threads asked for";
  }
}

}  // namespace
}  // namespace reelcast
