// The writer's plug-in through our own host: values of every class in
// every argument its commands read are refused by their class, with their
// own identifiers, and never make the plug-in ask the host for data an
// array does not hold (where Octave aborts the session); an open writer
// goes on writing afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host_testing.h"
#include "mex.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;

ArrayPtr Text(const std::string& text) { return ArrayPtr(mxCreateString(text.c_str())); }

ArrayPtr Image(mwSize planes) {
  const mwSize dims[] = {16, 16, planes};
  return ArrayPtr(mxCreateNumericArray(planes == 1 ? 2 : 3, dims, mxUINT8_CLASS, mxREAL));
}

ArrayPtr GreyMap() { return ArrayPtr(mxCreateDoubleMatrix(4, 3, mxREAL)); }

ArrayPtr Settings() { return ArrayPtr(mxCreateStructMatrix(1, 1, 0, nullptr)); }

// A call's identifier ("" when it returned) and its results.
struct Result {
  std::string identifier;
  std::vector<ArrayPtr> outputs;
};

Result Call(int nlhs, std::vector<const mxArray*> prhs) {
  Result result;
  mxArray* plhs[2] = {nullptr, nullptr};
  try {
    mexFunction(nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
  } catch (const reelcast_host::HostError& error) {
    result.identifier = error.identifier();
  } catch (const reelcast_host::HostPanic& panic) {
    ADD_FAILURE() << "the host was asked for data it does not hold: " << panic.message();
    result.identifier = "panic";
  }
  for (mxArray* out : plhs) {
    if (out != nullptr) result.outputs.emplace_back(out);
  }
  return result;
}

class WriterEntry : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = reelcast::test::ScratchName("rcwriterentry");
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    reelcast_host::UnloadPlugin();  // every writer abandoned
    fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(WriterEntry, ValuesOfEveryClassInEveryArgumentAreRefusedByTheirClass) {
  // An open writer, used by the write commands below.
  ArrayPtr open = Text("open");
  ArrayPtr name = Text(dir_ + "/movie.m1v");
  ArrayPtr settings = Settings();
  ArrayPtr state = Text("new");
  Result opened = Call(1, {open.get(), name.get(), settings.get(), state.get()});
  ASSERT_EQ(opened.identifier, "");
  ASSERT_EQ(opened.outputs.size(), 1u);
  const mxArray* handle = opened.outputs[0].get();

  struct ValueCase {
    const char* what;
    mxArray* (*make)();
  };
  const ValueCase values[] = {
      {"function handle", [] { return reelcast_host::CreateFunctionHandle(); }},
      {"object", [] { return reelcast_host::CreateObject(); }},
      {"object array", [] { return reelcast_host::CreateObject(1, 3); }},
      {"cell", [] { return mxCreateCellMatrix(1, 1); }},
      {"structure", [] { return mxCreateStructMatrix(1, 1, 0, nullptr); }},
      {"complex", [] { return mxCreateDoubleMatrix(1, 1, mxCOMPLEX); }},
  };
  ArrayPtr setting = Text("setting");
  ArrayPtr many = Text("settings");
  ArrayPtr write = Text("write");
  ArrayPtr filename = Text("filename");
  ArrayPtr threads = Text("Threads");
  ArrayPtr qscale = Text("QScaleI");
  ArrayPtr psearch = Text("PSearch");
  ArrayPtr image = Image(3);
  ArrayPtr indexed = Image(1);
  ArrayPtr duration = Text("duration");
  ArrayPtr size = Text("size");
  ArrayPtr ten(mxCreateDoubleMatrix(1, 1, mxREAL));
  mxGetPr(ten.get())[0] = 10;
  struct FormCase {
    const char* what;
    std::vector<const mxArray*> (*arguments)(const mxArray* value, const mxArray* const* fixed);
    const char* identifier;
  };
  // fixed: setting, settings, write, filename, Threads, QScaleI, PSearch,
  // handle, image, indexed image, state "new", duration, size, 10.
  const mxArray* const fixed[] = {setting.get(),  many.get(),     write.get(),    filename.get(),
                                  threads.get(),  qscale.get(),   psearch.get(),  handle,
                                  image.get(),    indexed.get(),  state.get(),    duration.get(),
                                  size.get(),     ten.get()};
  const FormCase forms[] = {
      {"a property set of Threads",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[0], f[4], v, f[10]};
       },
       "reelcast:writerThreads"},
      {"a property set of PSearch",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[0], f[6], v, f[10]};
       },
       "reelcast:writerPSearch"},
      {"a setting's name",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[0], v, f[4], f[10]};
       },
       "reelcast:writerUnknownSetting"},
      {"the settings' QScaleI",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[1], f[5], v};
       },
       "reelcast:writerQScale"},
      {"the file name",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[3], v};
       },
       "reelcast:writerFileName"},
      {"writeVideo's frames",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[2], f[7], v};
       },
       "reelcast:writerFrames"},
      {"writeVideo's colormap",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[2], f[7], f[9], v};
       },
       "reelcast:writerColormapArgument"},
      {"the writer's handle",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[2], v, f[8]};
       },
       "reelcast:writerNotOpen"},
      {"the duration's frame rate",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[11], v, f[13]};
       },
       "reelcast:writerCommand"},
      {"the duration's frame count",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[11], f[13], v};
       },
       "reelcast:writerCommand"},
      {"the size's handle",
       [](const mxArray* v, const mxArray* const* f) -> std::vector<const mxArray*> {
         return {f[12], v};
       },
       "reelcast:writerNotOpen"},
      {"the command",
       [](const mxArray* v, const mxArray*const*) -> std::vector<const mxArray*> { return {v}; },
       "reelcast:writerCommand"},
  };
  for (const FormCase& form : forms) {
    for (const ValueCase& value : values) {
      SCOPED_TRACE(std::string(form.what) + ", " + value.what);
      ArrayPtr v(value.make());
      EXPECT_EQ(Call(2, form.arguments(v.get(), fixed)).identifier, form.identifier);
    }
  }

  // The open writer took nothing from the refused calls and writes on.
  ArrayPtr frames = Text("frames");
  ArrayPtr close = Text("close");
  EXPECT_EQ(Call(0, {write.get(), handle, image.get()}).identifier, "");
  EXPECT_EQ(Call(0, {write.get(), handle, indexed.get(), GreyMap().get()}).identifier, "");
  Result count = Call(1, {frames.get(), handle});
  ASSERT_EQ(count.identifier, "");
  EXPECT_EQ(mxGetPr(count.outputs[0].get())[0], 2.0);
  Result sides = Call(2, {size.get(), handle});
  ASSERT_EQ(sides.identifier, "");
  ASSERT_EQ(sides.outputs.size(), 2u);
  EXPECT_EQ(mxGetPr(sides.outputs[0].get())[0], 16.0);
  EXPECT_EQ(mxGetPr(sides.outputs[1].get())[0], 16.0);
  EXPECT_EQ(Call(0, {close.get(), handle}).identifier, "");
  EXPECT_GT(fs::file_size(dir_ + "/movie.m1v"), 0u);
}

}  // namespace
