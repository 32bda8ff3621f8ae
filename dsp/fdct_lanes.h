// The forward 1-D transform written once for vectors of 32-bit lanes, each
// lane one independent transform. Ops supplies the lane arithmetic: V, Add,
// Sub, Mul (by a constant, keeping the low 32 bits), Set, Shl2 and Sar<n>.
// The arithmetic wraps exactly like the portable code's 32-bit integers.
// Below it the same transform on 16-bit lanes, and the transposition of
// eight rows of eight 16-bit values, written once for the SSE2 vectors and
// for the AVX2 ones (which carry one block in each 128-bit half).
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

// Transposes eight rows of eight 16-bit values (in each 128-bit half).
// Ops16 supplies V and the interleaves Lo16, Hi16, Lo32, Hi32, Lo64, Hi64.
template <class Ops16>
inline void Transpose8x8(typename Ops16::V r[8]) {
  using O = Ops16;
  using V = typename Ops16::V;
  V a[8], b[8];
  for (int k = 0; k < 4; ++k) {
    a[2 * k] = O::Lo16(r[2 * k], r[2 * k + 1]);
    a[2 * k + 1] = O::Hi16(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    b[4 * k] = O::Lo32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 1] = O::Hi32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 2] = O::Lo32(a[4 * k + 1], a[4 * k + 3]);
    b[4 * k + 3] = O::Hi32(a[4 * k + 1], a[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = O::Lo64(b[k], b[k + 4]);
    r[2 * k + 1] = O::Hi64(b[k], b[k + 4]);
  }
}

// One pass of the transform on 16-bit lanes, eight 1-D transforms in a
// vector (a half), for blocks of samples or differences (every value within
// -255..255): transposes r and leaves result k of every transform in r[k].
// Then every sum and difference stays within 16 bits (the largest, q0 + r2
// of the second pass, is below 20000) and each pair of products with its sum
// is one multiply-add of 16-bit pairs. Constants above 32767 are split:
// c4 = 32767 + 13574 on a value paired with itself, and c2 = 65536 - 4989,
// the 65536 added as a shift. The results are those of the 32-bit lanes, bit
// for bit. Ops16 adds to the interleaves Add16, Sub16, Shl2x16, Zero, Sub32,
// Pairs(first, second) (the 16-bit pair in every 32-bit lane), Shifted16Lo /
// Shifted16Hi (v * 65536 of lanes 0-3 / 4-7 in 32-bit lanes) and
// Dot<Shift>(a, b, k, extraLo, extraHi): (a k1 + b k2 + extra +
// 2^(Shift-1)) >> Shift lane by lane, stored as 16 bits.
template <class Ops16>
inline void ForwardPass16(typename Ops16::V r[8]) {
  using O = Ops16;
  using V = typename Ops16::V;
  constexpr std::int32_t kC4 = 46341;
  constexpr std::int32_t kC4Low = 32767;
  constexpr std::int32_t kC2Rest = 65536 - 60547;
  Transpose8x8<Ops16>(r);
  const V zero = O::Zero();
  const V c4 = O::Pairs(kC4Low, kC4 - kC4Low);
  const V s07 = O::Add16(r[0], r[7]);
  const V s16 = O::Add16(r[1], r[6]);
  const V s25 = O::Add16(r[2], r[5]);
  const V s34 = O::Add16(r[3], r[4]);
  const V d07 = O::Sub16(r[0], r[7]);
  const V d16 = O::Sub16(r[1], r[6]);
  const V d25 = O::Sub16(r[2], r[5]);
  const V d34 = O::Sub16(r[3], r[4]);

  const V e = O::Add16(s07, s34);
  const V f = O::Add16(s16, s25);
  const V sum = O::Add16(e, f);
  const V dif = O::Sub16(e, f);
  r[0] = O::template Dot<17>(sum, sum, c4, zero, zero);
  r[4] = O::template Dot<17>(dif, dif, c4, zero, zero);
  const V a = O::Sub16(s07, s34);
  const V b = O::Sub16(s16, s25);
  // a c2 + b s2 = a (-4989) + b s2 + 65536 a; a s2 - b c2 = a s2 + b 4989 - 65536 b.
  r[2] = O::template Dot<17>(a, b, O::Pairs(-kC2Rest, 25080), O::Shifted16Lo(a),
                             O::Shifted16Hi(a));
  r[6] = O::template Dot<17>(a, b, O::Pairs(25080, kC2Rest), O::Sub32(zero, O::Shifted16Lo(b)),
                             O::Sub32(zero, O::Shifted16Hi(b)));

  const V u = O::Sub16(d16, d25);
  const V v = O::Add16(d16, d25);
  const V r1 = O::template Dot<14>(u, u, c4, zero, zero);
  const V r2 = O::template Dot<14>(v, v, c4, zero, zero);
  const V q3 = O::Shl2x16(d34);
  const V q0 = O::Shl2x16(d07);
  const V g = O::Add16(q0, r2);
  const V h = O::Add16(q3, r1);
  r[1] = O::template Dot<17>(g, h, O::Pairs(16069, 3196), zero, zero);
  r[7] = O::template Dot<17>(g, h, O::Pairs(3196, -16069), zero, zero);
  const V m = O::Sub16(q3, r1);
  const V n = O::Sub16(q0, r2);
  r[5] = O::template Dot<17>(m, n, O::Pairs(13623, 9102), zero, zero);
  r[3] = O::template Dot<17>(m, n, O::Pairs(-9102, 13623), zero, zero);
}

}  // namespace reelcast::dsp::lanes
