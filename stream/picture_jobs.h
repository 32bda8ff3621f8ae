// What the encoder does with one picture, whichever thread does it: coding
// it into a piece of its own, and making a reference ready for the
// pictures that predict from it. Shared by the single-threaded walk and the
// scheduler of several threads.
#pragma once

#include <memory>
#include <vector>

#include "bitstream/bitio.h"
#include "core/stop_check.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "stream/picture_plan.h"
#include "core/row_gate.h"

namespace reelcast {

// Codes the planned picture held in frame (its source planes filled) into
// a piece of its own: the group of pictures header when one comes first,
// then the picture, ending byte-aligned. past and future are its references
// (null when it has none), ready as references. A repeat reads neither
// its planes nor its references' (see CodeRepeatPicture); a P picture at a B
// position is coded with the B quantizer scale. With a gate, the
// references are ready as far as its Before lets through. stop, when
// given, is asked between macroblocks: only on the thread that called the
// encode. gate, when given, is met around each row of macroblocks (a
// repeat meets it not at all).
std::vector<unsigned char> CodePicture(const Coding& coding, const PlannedPicture& plan,
                                       PictureRecord* frame, const PictureRecord* past, const PictureRecord* future,
                                       const StopCheck* stop = nullptr, RowGate* gate = nullptr);

// True when a reference is ready for predictions once its source planes
// are filled (original references); false when only once it is coded
// (decoded references).
inline bool ReadyWhenConverted(const Coding& coding) {
  return coding.config.reference == ReferenceKind::kOriginal;
}

// Makes a reference that later pictures predict from ready for them: its
// half-pixel planes, from its reference planes. Nothing for other pictures
// and for repeats.
void PrepareReference(const Coding& coding, const PlannedPicture& plan, PictureRecord* frame);

// The sequence header (with picture_rate code pictureRateCode, 5 for 30 a
// second) and the sequence end code, as pieces.
std::vector<unsigned char> SequenceStart(const Coding& coding, int pictureRateCode = 5);
std::vector<unsigned char> SequenceEnd();

}  // namespace reelcast
