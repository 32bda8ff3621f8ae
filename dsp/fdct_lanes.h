// The forward 1-D transform written once for vectors of 32-bit lanes, each
// lane one independent transform. Ops supplies the lane arithmetic: V, Add,
// Sub, Mul (by a constant, keeping the low 32 bits), Set, Shl2 and Sar<n>.
// The arithmetic wraps exactly like the portable code's 32-bit integers.
//
// Only instantiated with types local to one unit (see dsp.h).
#pragma once

#include <cstdint>

namespace reelcast::dsp::lanes {

template <class Ops>
inline void Forward1D(const typename Ops::V* x, typename Ops::V* out) {
  using V = typename Ops::V;
  const V c4 = Ops::Set(46341);
  const V c2 = Ops::Set(60547);
  const V s2 = Ops::Set(25080);
  const V c1 = Ops::Set(16069);
  const V s1 = Ops::Set(3196);
  const V c3 = Ops::Set(13623);
  const V s3 = Ops::Set(9102);
  const V half17 = Ops::Set(65536);
  const V half14 = Ops::Set(8192);

  const V s07 = Ops::Add(x[0], x[7]);
  const V s16 = Ops::Add(x[1], x[6]);
  const V s25 = Ops::Add(x[2], x[5]);
  const V s34 = Ops::Add(x[3], x[4]);
  const V d07 = Ops::Sub(x[0], x[7]);
  const V d16 = Ops::Sub(x[1], x[6]);
  const V d25 = Ops::Sub(x[2], x[5]);
  const V d34 = Ops::Sub(x[3], x[4]);

  const V e = Ops::Add(s07, s34);
  const V f = Ops::Add(s16, s25);
  out[0] = Ops::template Sar<17>(Ops::Add(Ops::Mul(Ops::Add(e, f), c4), half17));
  out[4] = Ops::template Sar<17>(Ops::Add(Ops::Mul(Ops::Sub(e, f), c4), half17));
  const V a = Ops::Sub(s07, s34);
  const V b = Ops::Sub(s16, s25);
  out[2] = Ops::template Sar<17>(Ops::Add(Ops::Add(Ops::Mul(a, c2), Ops::Mul(b, s2)), half17));
  out[6] = Ops::template Sar<17>(Ops::Add(Ops::Sub(Ops::Mul(a, s2), Ops::Mul(b, c2)), half17));

  const V r1 = Ops::template Sar<14>(Ops::Add(Ops::Mul(Ops::Sub(d16, d25), c4), half14));
  const V r2 = Ops::template Sar<14>(Ops::Add(Ops::Mul(Ops::Add(d16, d25), c4), half14));
  const V q3 = Ops::Shl2(d34);
  const V q0 = Ops::Shl2(d07);
  const V u = Ops::Add(q0, r2);
  const V w = Ops::Add(q3, r1);
  out[1] = Ops::template Sar<17>(Ops::Add(Ops::Add(Ops::Mul(u, c1), Ops::Mul(w, s1)), half17));
  out[7] = Ops::template Sar<17>(Ops::Add(Ops::Sub(Ops::Mul(u, s1), Ops::Mul(w, c1)), half17));
  const V g = Ops::Sub(q3, r1);
  const V h = Ops::Sub(q0, r2);
  out[5] = Ops::template Sar<17>(Ops::Add(Ops::Add(Ops::Mul(g, c3), Ops::Mul(h, s3)), half17));
  out[3] = Ops::template Sar<17>(Ops::Add(Ops::Sub(Ops::Mul(h, c3), Ops::Mul(g, s3)), half17));
}

}  // namespace reelcast::dsp::lanes
