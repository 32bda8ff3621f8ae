// The entry point of the writer's plug-in, which reelcast_writer.m calls
// with a command and its arguments:
//
//   [name, value, note] = f('setting', name, value, state)  a setting checked;
//                                                  note: {identifier, text} of a
//                                                  warning to give, or {}
//   values = f('settings', name, value, ...)           pairs checked, as a structure
//   [file, container] = f('filename', name)            the file name by reelcast's rules,
//                                                  made absolute (a later cd does not move it)
//   seconds = f('duration', rate, count)               how long count frames at rate show
//   [width, height] = f('size', handle)                the file's picture size, [] before a frame
//   handle = f('open', file, settings, state)          a new open writer
//   note = f('write', handle, frames[, colormap])       frames handed over; note:
//                                                  {identifier, text} of a warning
//                                                  to give (values clipped, once a
//                                                  writer), or {}
//   f('close', handle)                                  the stream finished and put in place
//   f('finish', handle)                                 the same for the object's delete
//   count = f('frames', handle)                         frames written so far
//   yes = f('isopen', handle)                           whether handle names an open writer
//   yes = f('held', handle)                             whether it names a writer, open or closing
//
// state is the object's own: "new" until open, when settings may change.
// An interrupt (Ctrl-C) ends the call it comes in, never the writer: frames
// handed over stay, and a close or finish it stops is done again by the
// next close, by the next call once the coding has ended (for a destroyed
// object), or when the plug-in unloads.
// The host's arrays are read here on the host's thread; the writers'
// workers see only copies.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "include/reelcast/reelcast.h"
#include "include/reelcast/writer_settings.h"
#include "gateway/host_call.h"
#include "gateway/host_doubles.h"
#include "gateway/writer_input.h"
#include "gateway/writer_table.h"
#include "mex.h"

namespace {

using namespace reelcast;

// The plug-in's one object held between calls. Cleared (every writer
// finished with the frames it has) when the host unloads the plug-in
// (clear mex, clear functions, or the host ending), before the plug-in's
// code goes.
WriterTable& TableOfWriters() {
  static WriterTable table;
  return table;
}

void ClearTable() { TableOfWriters().Clear(); }

std::string TextOf(const mxArray* array) {
  if (array == nullptr || !mxIsChar(array) || mxGetNumberOfDimensions(array) != 2 ||
      mxGetM(array) > 1) {
    return std::string();
  }
  std::string text(mxGetNumberOfElements(array) + 1, '\0');
  if (mxGetString(array, text.data(), static_cast<mwSize>(text.size())) != 0) return std::string();
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool IsText(const mxArray* array) {
  return array != nullptr && mxIsChar(array) && mxGetNumberOfDimensions(array) == 2 &&
         mxGetM(array) <= 1;
}

// A value as the settings take it: text, one number (a logical one too),
// or neither.
SettingValue ValueOf(const mxArray* array) {
  if (IsText(array)) return SettingValue::Text(TextOf(array));
  HostDoubles number;
  if (array != nullptr && mxGetNumberOfElements(array) == 1 && number.Read(array)) {
    return SettingValue::Number(number.data()[0]);
  }
  return SettingValue();
}

// A value as the host shows it: a string, a logical or a double scalar.
mxArray* ArrayOf(const SettingValue& value) {
  switch (value.type) {
    case SettingValue::Type::kText:
      return mxCreateString(value.text.c_str());
    case SettingValue::Type::kLogical: {
      mxArray* array = mxCreateLogicalMatrix(1, 1);
      static_cast<mxLogical*>(mxGetData(array))[0] = value.number != 0.0;
      return array;
    }
    case SettingValue::Type::kNumber:
    case SettingValue::Type::kNone:
      break;
  }
  mxArray* array = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(array)[0] = value.number;
  return array;
}

// A {identifier, text} cell of a warning for the host to give.
mxArray* NoteOf(ErrorCode code, const std::string& text) {
  mxArray* note = mxCreateCellMatrix(1, 2);
  mxSetCell(note, 0, mxCreateString(IdentifierOf(code)));
  mxSetCell(note, 1, mxCreateString(text.c_str()));
  return note;
}

// The empty cell of no warning.
mxArray* NoNote() { return mxCreateCellMatrix(1, 0); }

WriterSetting SettingNamed(const mxArray* name) {
  if (!IsText(name)) Raise(ErrorCode::kWriterUnknownSetting);
  return FindWriterSetting(TextOf(name));
}

// Settings may change until the object opens its writer.
void CheckNew(const mxArray* state) {
  if (TextOf(state) != "new") Raise(ErrorCode::kWriterSettingsFixed);
}

// The handle of a writer of the table (open, or closing after an
// interrupted close), or a refusal: a uint64 scalar, real, that names one.
std::uint64_t HandleOf(const mxArray* array) {
  if (array == nullptr || mxGetClassID(array) != mxUINT64_CLASS || mxIsComplex(array) ||
      mxIsSparse(array) || mxGetNumberOfElements(array) != 1) {
    Raise(ErrorCode::kWriterNotOpen);
  }
  const std::uint64_t handle = static_cast<const std::uint64_t*>(mxGetData(array))[0];
  if (TableOfWriters().Find(handle) == nullptr) Raise(ErrorCode::kWriterNotOpen);
  return handle;
}

mxArray* HandleArray(std::uint64_t handle) {
  mxArray* array = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
  static_cast<std::uint64_t*>(mxGetData(array))[0] = handle;
  return array;
}

void NeedArguments(int nrhs, int low, int high) {
  if (nrhs < low || nrhs > high) Raise(ErrorCode::kWriterCommand);
}

// The writers' stop callback: true once the user interrupts (Ctrl-C).
bool Stop() { return InterruptRequested(); }

// The handle named by array, or 0 (no writer's) when it is none.
std::uint64_t AnyHandle(const mxArray* array) {
  if (mxGetClassID(array) != mxUINT64_CLASS || mxIsComplex(array) || mxIsSparse(array) ||
      mxGetNumberOfElements(array) != 1) {
    return 0;
  }
  return static_cast<const std::uint64_t*>(mxGetData(array))[0];
}

// Runs step on the writer of handle and drops the writer once it is done
// (closed, or ended by a failure of its coding or output), whichever way
// step ends.
template <typename Step>
void DroppingWhenFinished(std::uint64_t handle, Step step) {
  OpenWriter* writer = TableOfWriters().Find(handle);
  try {
    step(writer);
  } catch (...) {
    if (writer->Finished()) TableOfWriters().Remove(handle);
    throw;
  }
  if (writer->Finished()) TableOfWriters().Remove(handle);
}

// A call of the plug-in: its outputs and arguments, as the host passes them.
struct Call {
  int nlhs;
  mxArray** plhs;
  int nrhs;
  const mxArray** prhs;
};

// One setting checked alone: its name as the writer spells it, the value it reads back and the warning it raises, if any.
void SettingCommand(const Call& call) {
  NeedArguments(call.nrhs, 4, 4);
  CheckNew(call.prhs[3]);
  const WriterSetting setting = SettingNamed(call.prhs[1]);
  Settings options = WriterDefaults();
  SetWriterSetting(&options, setting, ValueOf(call.prhs[2]));
  // FrameRate reads back what the file will hold; where that differs
  // from the value given, the note says so.
  SettingValue shown = WriterSettingValue(options, setting);
  HeldFrameRate held;
  if (setting == WriterSetting::kFrameRate) {
    held = HeldFrameRateFor(options.frameRate);
    shown.number = held.rate;
  }
  call.plhs[0] = mxCreateString(WriterSettingName(setting));
  if (call.nlhs > 1) call.plhs[1] = ArrayOf(shown);
  if (call.nlhs > 2) {
    call.plhs[2] = held.approximated
                       ? NoteOf(ErrorCode::kFrameRateApproximated, HeldFrameRateWarning(held))
                       : NoNote();
  }
}

// Name-value pairs checked together: a structure of the settings given.
void SettingsCommand(const Call& call) {
  if ((call.nrhs - 1) % 2 != 0) Raise(ErrorCode::kWriterSettingPairs);
  Settings options = WriterDefaults();
  const char* names[kWriterSettingCount];
  bool given[kWriterSettingCount] = {};
  for (int k = 1; k < call.nrhs; k += 2) {
    const WriterSetting setting = SettingNamed(call.prhs[k]);
    SetWriterSetting(&options, setting, ValueOf(call.prhs[k + 1]));
    given[static_cast<int>(setting)] = true;
  }
  int fields = 0;
  for (int k = 0; k < kWriterSettingCount; ++k) {
    if (given[k]) names[fields++] = WriterSettingName(static_cast<WriterSetting>(k));
  }
  mxArray* values = mxCreateStructMatrix(1, 1, fields, names);
  for (int k = 0; k < kWriterSettingCount; ++k) {
    if (!given[k]) continue;
    const WriterSetting setting = static_cast<WriterSetting>(k);
    mxSetField(values, 0, WriterSettingName(setting),
               ArrayOf(WriterSettingValue(options, setting)));
  }
  call.plhs[0] = values;
}

// The writer's file name, and the container its extension chooses.
void FileNameCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  if (!mxIsChar(call.prhs[1])) Raise(ErrorCode::kWriterFileName);
  char name[kHostFileNameBuffer] = {};
  TakeFileName(call.prhs[1], name, ErrorCode::kWriterFileName);
  // The folder is the one current now: the writer opens the file there
  // whatever the current folder is by then. Where the current folder
  // cannot be read, the name stays as given (open then says why). Names
  // are UTF-8, on Windows too.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(
      std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name))), error);
  if (!error) {
    const std::u8string text = absolute.u8string();
    if (text.size() >= kHostFileNameBuffer) Raise(ErrorCode::kFileNameTooLong);
    std::memcpy(name, text.c_str(), text.size() + 1);
  }
  call.plhs[0] = mxCreateString(name);
  if (call.nlhs > 1) {
    call.plhs[1] = mxCreateString(ContainerForFileName(name) == Container::kElementary ? "video"
                                                                                    : "system");
  }
}

// How long count frames at rate frames a second last as players show
// them: the pictures they take at the picture rate the file is coded at.
void DurationCommand(const Call& call) {
  NeedArguments(call.nrhs, 3, 3);
  const SettingValue rate = ValueOf(call.prhs[1]);
  const SettingValue count = ValueOf(call.prhs[2]);
  const auto number = [](const SettingValue& value) {
    return value.type == SettingValue::Type::kNumber;
  };
  if (!number(rate) || !std::isfinite(rate.number) || rate.number <= 0.0 ||
      rate.number > kHighestFrameRate || !number(count) || !(count.number >= 0.0) ||
      count.number > 2147483647.0 || count.number != std::floor(count.number)) {
    Raise(ErrorCode::kWriterCommand);
  }
  mxArray* seconds = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(seconds)[0] = PlayingSeconds(rate.number, static_cast<int>(count.number));
  call.plhs[0] = seconds;
}

// The size of the pictures of an open writer's file: empty before the
// first frame fixes it.
void SizeCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  const OpenWriter* writer = TableOfWriters().Find(HandleOf(call.prhs[1]));
  const bool known = writer->FileWidth() > 0;
  for (int k = 0; k < 2 && (k == 0 || k < call.nlhs); ++k) {
    mxArray* side = mxCreateDoubleMatrix(known ? 1 : 0, known ? 1 : 0, mxREAL);
    if (known) mxGetPr(side)[0] = k == 0 ? writer->FileWidth() : writer->FileHeight();
    call.plhs[k] = side;
  }
}

// A new writer for the file with the settings given, and its handle.
void OpenCommand(const Call& call) {
  NeedArguments(call.nrhs, 4, 4);
  if (TextOf(call.prhs[3]) != "new") Raise(ErrorCode::kWriterAlreadyOpen);
  if (!mxIsChar(call.prhs[1])) Raise(ErrorCode::kWriterFileName);
  char name[kHostFileNameBuffer] = {};
  TakeFileName(call.prhs[1], name, ErrorCode::kWriterFileName);
  const mxArray* settings = call.prhs[2];
  if (!mxIsStruct(settings) || mxGetNumberOfElements(settings) != 1) {
    Raise(ErrorCode::kWriterCommand);
  }
  // Before the output is made: a refused writer leaves nothing.
  TableOfWriters().CheckFree(WriterFileKey(name), name);
  Settings options = WriterDefaults();
  options.container = ContainerForFileName(name);
  for (int k = 0; k < kWriterSettingCount; ++k) {
    const WriterSetting setting = static_cast<WriterSetting>(k);
    const mxArray* value = mxGetField(settings, 0, WriterSettingName(setting));
    if (value != nullptr) SetWriterSetting(&options, setting, ValueOf(value));
  }
  auto writer = std::make_unique<OpenWriter>(name, options, Stop);
  call.plhs[0] = HandleArray(TableOfWriters().Add(std::move(writer)));
}

// Frames handed to an open writer.
void WriteCommand(const Call& call) {
  NeedArguments(call.nrhs, 3, 4);
  const std::uint64_t handle = HandleOf(call.prhs[1]);
  OpenWriter* writer = TableOfWriters().Find(handle);
  if (writer->Closing()) Raise(ErrorCode::kWriterNotOpen);
  // Checked whole, and refused without a change, before any is handed over.
  const WriterFrames frames(call.prhs[2], call.nrhs > 3 ? call.prhs[3] : nullptr, writer->Width(),
                            writer->Height(), writer->Written(), writer->KeepSize());
  DroppingWhenFinished(handle, [&](OpenWriter* open) { open->Write(frames, Stop); });
  if (call.nlhs > 0) {
    const bool warn = frames.clipped() && writer->FirstClipWarning();
    call.plhs[0] =
        warn ? NoteOf(ErrorCode::kValueRange, MessageOf(ErrorCode::kValueRange)) : NoNote();
  }
}

// The close of an open writer.
void CloseCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  const std::uint64_t handle = HandleOf(call.prhs[1]);
  DroppingWhenFinished(handle, [&](OpenWriter* open) { open->Close(Stop); });
}

// The end of a writer whose object is deleted.
void FinishCommand(const Call& call) {
  // The object's delete, whatever its state: an unknown handle is none
  // (closed, or of an earlier load), a writer without frames leaves no
  // file, and an interrupted finish is done later (see the top).
  NeedArguments(call.nrhs, 2, 2);
  const std::uint64_t handle = AnyHandle(call.prhs[1]);
  OpenWriter* writer = TableOfWriters().Find(handle);
  if (writer == nullptr) return;
  TableOfWriters().Orphan(handle);
  if (writer->Written() == 0) {
    TableOfWriters().Remove(handle);
    return;
  }
  DroppingWhenFinished(handle, [&](OpenWriter* open) { open->Close(Stop); });
}

// The number of frames an open writer was handed.
void FramesCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  const OpenWriter* writer = TableOfWriters().Find(HandleOf(call.prhs[1]));
  mxArray* count = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(count)[0] = writer->Written();
  call.plhs[0] = count;
}

// Whether the table holds a writer of the handle.
void HeldCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  mxArray* yes = mxCreateLogicalMatrix(1, 1);
  static_cast<mxLogical*>(mxGetData(yes))[0] =
      TableOfWriters().Find(AnyHandle(call.prhs[1])) != nullptr;
  call.plhs[0] = yes;
}

// Whether the handle names an open writer.
void IsOpenCommand(const Call& call) {
  NeedArguments(call.nrhs, 2, 2);
  const OpenWriter* writer = TableOfWriters().Find(AnyHandle(call.prhs[1]));
  const bool open = writer != nullptr && !writer->Closing();
  mxArray* yes = mxCreateLogicalMatrix(1, 1);
  static_cast<mxLogical*>(mxGetData(yes))[0] = open;
  call.plhs[0] = yes;
}

// The commands of reelcast_writer, each with its handler.
struct Command {
  const char* name;
  void (*run)(const Call& call);
};
constexpr Command kCommands[] = {
    {"setting", SettingCommand},
    {"settings", SettingsCommand},
    {"filename", FileNameCommand},
    {"duration", DurationCommand},
    {"size", SizeCommand},
    {"open", OpenCommand},
    {"write", WriteCommand},
    {"close", CloseCommand},
    {"finish", FinishCommand},
    {"frames", FramesCommand},
    {"held", HeldCommand},
    {"isopen", IsOpenCommand},
};

void Dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || !IsText(prhs[0]) || nlhs > 3) Raise(ErrorCode::kWriterCommand);
  const std::string command = TextOf(prhs[0]);
  TableOfWriters().Sweep();
  for (const Command& known : kCommands) {
    if (command == known.name) {
      known.run(Call{nlhs, plhs, nrhs, prhs});
      return;
    }
  }
  Raise(ErrorCode::kWriterCommand);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  static const bool registered = (mexAtExit(ClearTable), true);
  (void)registered;
  reelcast::RunHostCall([&] { Dispatch(nlhs, plhs, nrhs, prhs); });
}
