// Helpers shared by the picture coder tests: settings, hand-made pictures in
// a picture pool, expected bit strings, and an outside decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bitstream/headers.h"
#include "library/settings.h"
#include "picture/i_picture.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "tests/named_settings.h"
#include "tests/required_tools.h"
#include "tests/support.h"

namespace reelcast::test {

// Exhaustive searches unless a test asks for others.
struct PictureSettings : NamedSettings {
  PictureSettings() {
    psearch = "EXHAUSTIVE";
    bsearch = "EXHAUSTIVE";
  }
  int width = 16;
  int height = 16;
  int slices = 1;
};

// The configuration for a picture coder: the gateway's for one picture
// (the pattern with two B pictures), names taken as the writer takes them,
// with the slices asked for.
inline Config ConfigFor(const PictureSettings& s) {
  Config config = ConfigOf(s, 1);
  config.slicesPerPicture = s.slices;
  return config;
}

inline PictureType TypeOf(char c) {
  return c == 'i' ? PictureType::kI : c == 'p' ? PictureType::kP : PictureType::kB;
}

using Sampler = std::function<int(int row, int column)>;
inline PictureRecord* MakePictureIn(PicturePool* pool, int number, char type, const Sampler& y,
                            const Sampler& cb, const Sampler& cr);
inline Sampler Flat(int value);

// A picture coder's surroundings: the coding of the settings (with the
// vector routines of table) and a pool of records to make pictures in.
class PictureBench {
 public:
  explicit PictureBench(const PictureSettings& s, const dsp::Table& table = dsp::Default())
      : coding_(MakeCoding(ConfigFor(s), s.width, s.height, table)), pool_(coding_, 8) {}
  const Coding& coding() const { return coding_; }
  PicturePool& pool() { return pool_; }
  // A picture taken from the pool, its source planes made by the samplers;
  // its temporal reference is its number.
  PictureRecord* MakePicture(int number, char type, const Sampler& y, const Sampler& cb = Flat(128),
                     const Sampler& cr = Flat(128)) {
    return MakePictureIn(&pool_, number, type, y, cb, cr);
  }

 private:
  Coding coding_;
  PicturePool pool_;
};

using Sampler = std::function<int(int row, int column)>;

inline Sampler Flat(int value) {
  return [value](int, int) { return value; };
}

inline void FillPlane(Plane* plane, const Sampler& sample) {
  for (int y = 0; y < plane->Height(); ++y) {
    for (int x = 0; x < plane->Width(); ++x) {
      (*plane)[y][x] = static_cast<std::uint8_t>(sample(y, x));
    }
  }
}

inline PictureRecord* MakePictureIn(PicturePool* pool, int number, char type, const Sampler& y,
                            const Sampler& cb, const Sampler& cr) {
  PictureRecord* frame = pool->Take(number, TypeOf(type));
  frame->temporalReference = number % 1024;
  FillPlane(&frame->srcY, y);
  FillPlane(&frame->srcCb, cb);
  FillPlane(&frame->srcCr, cr);
  return frame;
}

// Gives a picture decoded planes equal to its source, as if it had been
// coded without loss, and makes them its reference.
inline void MakeDecodedCopy(const Coding& c, PictureRecord* frame) {
  AllocateReconstruction(c, frame, true);
  frame->refY = &frame->recY;
  frame->refCr = &frame->recCr;
  frame->refCb = &frame->recCb;
  FillPlane(&frame->recY, [frame](int y, int x) { return frame->srcY[y][x]; });
  FillPlane(&frame->recCb, [frame](int y, int x) { return frame->srcCb[y][x]; });
  FillPlane(&frame->recCr, [frame](int y, int x) { return frame->srcCr[y][x]; });
}

// A fixed noise texture: samples 30 to 225 without visible structure.
inline int Texture(int seed, int y, int x) {
  std::uint32_t h = static_cast<std::uint32_t>(seed) * 0x9E3779B1u ^
                    static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(x) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return 30 + static_cast<int>(h % 196);
}


// A picture of flat 8 x 8 blocks of noise values from 30 to 219. Its blocks
// transform to DC alone, which every inverse transform turns back into the
// same samples.
inline int BlockPattern(int seed, int y, int x) {
  return 30 + 7 * (Texture(seed, y / 8, x / 8) % 28);
}

// The picture and slice header bits that a picture coder writes first.
inline std::string PictureStart(const Coding& c, PictureType type, int displayNumber, int qscale) {
  return BitsOf([&](BitBuffer* bb) {
    PictureHeader header;
    header.temporalReference = displayNumber % 1024;
    header.type = type;
    header.forwardFCode = header.backwardFCode = c.config.fCode;
    WritePictureHeader(bb, header);
    WriteSliceHeader(bb, 1, qscale);
  });
}

// Appends the slice ender's zero padding.
inline std::string PadToByte(std::string bits) {
  while (bits.size() % 8 != 0) bits += '0';
  return bits;
}

// Planes of a decoded picture, as an outside decoder gives them.
struct DecodedPicture {
  std::vector<std::uint8_t> y, cb, cr;
};

// Decodes a video elementary stream with ffmpeg into its pictures, in
// display order. Empty when the decoder fails.
inline std::vector<DecodedPicture> DecodeStream(const std::vector<unsigned char>& stream,
                                                int width, int height) {
  char streamName[] = "/tmp/rc_picture_streamXXXXXX";
  const int fd = mkstemp(streamName);
  if (fd < 0) return {};
  std::FILE* file = fdopen(fd, "wb");
  std::fwrite(stream.data(), 1, stream.size(), file);
  std::fclose(file);
  const std::string rawName = std::string(streamName) + ".yuv";
  const std::string command = "ffmpeg -v error -y -f mpegvideo -i " + std::string(streamName) +
                              " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + rawName;
  const int status = std::system(command.c_str());
  std::vector<DecodedPicture> pictures;
  std::FILE* raw = status == 0 ? std::fopen(rawName.c_str(), "rb") : nullptr;
  if (raw != nullptr) {
    const std::size_t lum = static_cast<std::size_t>(width) * height;
    for (;;) {
      DecodedPicture p;
      p.y.resize(lum);
      p.cb.resize(lum / 4);
      p.cr.resize(lum / 4);
      if (std::fread(p.y.data(), 1, lum, raw) != lum) break;
      if (std::fread(p.cb.data(), 1, lum / 4, raw) != lum / 4) break;
      if (std::fread(p.cr.data(), 1, lum / 4, raw) != lum / 4) break;
      pictures.push_back(std::move(p));
    }
    std::fclose(raw);
  }
  std::remove(streamName);
  std::remove(rawName.c_str());
  return pictures;
}

// Largest difference between a plane and a decoded plane of the same size.
inline int MaxDifference(const Plane& plane, const std::vector<std::uint8_t>& decoded) {
  int worst = 0;
  for (int y = 0; y < plane.Height(); ++y) {
    for (int x = 0; x < plane.Width(); ++x) {
      const int d = std::abs(plane[y][x] - decoded[static_cast<std::size_t>(y) * plane.Width() + x]);
      if (d > worst) worst = d;
    }
  }
  return worst;
}

inline double MeanDifference(const Plane& plane, const std::vector<std::uint8_t>& decoded) {
  long total = 0;
  for (int y = 0; y < plane.Height(); ++y) {
    for (int x = 0; x < plane.Width(); ++x) {
      total += std::abs(plane[y][x] - decoded[static_cast<std::size_t>(y) * plane.Width() + x]);
    }
  }
  return static_cast<double>(total) / (static_cast<double>(plane.Width()) * plane.Height());
}

// Writes a sequence header, a closed GOP header, whatever code writes and the
// sequence end, as the stream driver does.
inline std::vector<unsigned char> StreamOf(const Coding& c,
                                           const std::function<void(BitBuffer*)>& pictures) {
  return BytesOf([&](BitBuffer* bb) {
    SequenceHeader sequence;
    sequence.width = c.width;
    sequence.height = c.height;
    WriteSequenceHeader(bb, sequence);
    GopHeader gop;
    gop.closed = true;
    WriteGopHeader(bb, gop);
    pictures(bb);
    WriteSequenceEnd(bb);
  });
}

}  // namespace reelcast::test
