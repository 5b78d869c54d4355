// Correctly rounded sine, cosine and arc cosine in plain IEEE double
// arithmetic (no long double, no fused multiply-add, no C library function
// but the square root, which IEEE rounds exactly, and only to seed
// approximations), so that every build returns the same bits: the double
// nearest the exact value.
//
// The method, after Ziv: the fast path evaluates the function as a
// double-double (hi + lo), first cheaply (relative error below 2^-62), then
// more carefully (below 2^-74), and returns hi as soon as every value within
// the error rounds to hi (all but about 1 in 400, then 1 in 10^6). Otherwise
// the slow path evaluates it in fixed-point integer arithmetic with 224
// fraction bits (then 480, then 992) until the rounding is settled. The error
// bounds hold with a margin of 2^4 over the largest error measured.
// - sin, cos: arguments beyond 0.8 are reduced by pi/2, by Cody-Waite with pi/2
//   in four pieces below 2^27, by Payne-Hanek on integers (exact enough for
//   every double) above and where Cody-Waite cancels too much. The kernel
//   takes sin and cos of a = i/64 from a table and of the rest h by series.
// - acos: one Newton step from the fdlibm approximation (below one ulp),
//   y + (cos y - x) / sin y, with cos y - x formed from cos y - 1 and 1 - x
//   where both are small.
// - slow path: Payne-Hanek on integers, the Taylor series of sin and cos,
//   and acos from the series of arc sine, after sqrt((1 - x) / 2) by Newton's
//   iteration for the reciprocal square root.
// The table and the constants were computed with MPFR.
#include "core/PortableMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// x × 2^n, exact while the result stays normal.
double ScaleByPowerOfTwo(double x, int n) {
    while (n > 1023) {
        x *= 0x1p1023;
        n -= 1023;
    }
    while (n < -1022) {
        x *= 0x1p-1022;
        n += 1022;
    }
    return x * FromBits(uint64_t(0x3ff + n) << 52);
}

// ---------------------------------------------------------------------------
// Double-double arithmetic: hi + lo with |lo| <= ulp(hi) / 2.

struct DoubleDouble {
    double hi;
    double lo;
};

DoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// For |a| >= |b| (or a == 0).
DoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product (no fused multiply-add).
DoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const double ta = 134217729.0 * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = 134217729.0 * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = TwoSum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
    return FastTwoSum(s.hi, s.lo);
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = TwoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return FastTwoSum(p.hi, p.lo);
}

DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

// Whether every value within a relative `error` of y.hi + y.lo rounds to
// y.hi (y normalised, |y.hi| normal and well above the smallest normal).
bool RoundsSurely(DoubleDouble y, double error) {
    const uint64_t magnitude = Bits(y.hi) & 0x7fffffffffffffffu;
    const double ulp = FromBits((magnitude & 0x7ff0000000000000u) - (uint64_t(52) << 52));
    const double bound = FromBits(magnitude) * error;
    const double away = y.hi < 0.0 ? -y.lo : y.lo;  // positive: away from zero
    if (away >= 0.0) return away + bound < 0.5 * ulp;
    const bool powerOfTwo = (magnitude & 0x000fffffffffffffu) == 0;
    return -away + bound < (powerOfTwo ? 0.25 : 0.5) * ulp;
}

// ---------------------------------------------------------------------------
// Fixed-point numbers for the slow path: `limbs` 32-bit words, little-endian,
// the top word the integer part and the others the fraction.

const int kMaxLimbs = 32;
const int kLimbCounts[] = {8, 16, 32};

struct Fixed {
    int limbs;
    uint32_t w[kMaxLimbs];
};

Fixed Zero(int limbs) {
    Fixed a;
    a.limbs = limbs;
    for (int k = 0; k < kMaxLimbs; ++k) a.w[k] = 0;
    return a;
}

Fixed Integer(int limbs, uint32_t value) {
    Fixed a = Zero(limbs);
    a.w[limbs - 1] = value;
    return a;
}

int FractionBits(const Fixed& a) { return 32 * (a.limbs - 1); }

bool IsZero(const Fixed& a) {
    for (int k = 0; k < a.limbs; ++k)
        if (a.w[k] != 0) return false;
    return true;
}

int Compare(const Fixed& a, const Fixed& b) {
    for (int k = a.limbs - 1; k >= 0; --k)
        if (a.w[k] != b.w[k]) return a.w[k] < b.w[k] ? -1 : 1;
    return 0;
}

Fixed Sum(const Fixed& a, const Fixed& b) {
    Fixed s = a;
    uint64_t carry = 0;
    for (int k = 0; k < a.limbs; ++k) {
        carry += uint64_t(a.w[k]) + b.w[k];
        s.w[k] = uint32_t(carry);
        carry >>= 32;
    }
    return s;
}

// a - b for a >= b.
Fixed Difference(const Fixed& a, const Fixed& b) {
    Fixed d = a;
    int64_t borrow = 0;
    for (int k = 0; k < a.limbs; ++k) {
        const int64_t t = int64_t(a.w[k]) - b.w[k] - borrow;
        d.w[k] = uint32_t(t);
        borrow = t < 0 ? 1 : 0;
    }
    return d;
}

// The product, truncated; the integer part must stay below 2^32.
Fixed Product(const Fixed& a, const Fixed& b) {
    const int n = a.limbs;
    uint32_t full[2 * kMaxLimbs] = {};
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t t = uint64_t(a.w[i]) * b.w[j] + full[i + j] + carry;
            full[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        full[i + n] = uint32_t(carry);
    }
    Fixed p = Zero(n);
    for (int k = 0; k < n; ++k) p.w[k] = full[k + n - 1];
    return p;
}

Fixed ProductBySmall(const Fixed& a, uint32_t m) {
    Fixed p = a;
    uint64_t carry = 0;
    for (int k = 0; k < a.limbs; ++k) {
        carry += uint64_t(a.w[k]) * m;
        p.w[k] = uint32_t(carry);
        carry >>= 32;
    }
    return p;
}

// Truncated quotient.
Fixed QuotientBySmall(const Fixed& a, uint32_t d) {
    Fixed q = a;
    uint64_t remainder = 0;
    for (int k = a.limbs - 1; k >= 0; --k) {
        const uint64_t t = (remainder << 32) | a.w[k];
        q.w[k] = uint32_t(t / d);
        remainder = t % d;
    }
    return q;
}

// Truncated a / 2^bits.
Fixed ShiftRight(const Fixed& a, int bits) {
    Fixed s = Zero(a.limbs);
    const int words = bits / 32;
    const int rest = bits % 32;
    for (int k = 0; k + words < a.limbs; ++k) {
        uint64_t t = a.w[k + words] >> rest;
        if (rest != 0 && k + words + 1 < a.limbs) t |= uint64_t(a.w[k + words + 1]) << (32 - rest) & 0xffffffffu;
        s.w[k] = uint32_t(t);
    }
    return s;
}

// The finite non-negative x, truncated to the fraction bits.
Fixed FromDouble(int limbs, double x) {
    Fixed a = Zero(limbs);
    if (x == 0.0) return a;
    const uint64_t bits = Bits(x);
    const int biased = int(bits >> 52);
    const uint64_t mantissa = (bits & 0x000fffffffffffffu) | (biased != 0 ? uint64_t(1) << 52 : 0);
    // x = mantissa × 2^exponent; bit b of the fixed number has the weight 2^(b - fraction bits).
    const int exponent = (biased != 0 ? biased : 1) - 1075;
    const int shift = exponent + FractionBits(a);
    for (int b = 0; b < 53; ++b) {
        if ((mantissa >> b & 1) == 0) continue;
        const int position = b + shift;
        if (position < 0 || position >= 32 * limbs) continue;
        a.w[position / 32] |= uint32_t(1) << (position % 32);
    }
    return a;
}

bool Bit(const Fixed& a, int position) { return (a.w[position / 32] >> (position % 32) & 1) != 0; }

// The non-negative a as a double, rounded to nearest (ties to even) or
// truncated. a is far above the smallest normal and below 2^32.
double ToDouble(const Fixed& a, bool truncate) {
    int top = 32 * a.limbs - 1;
    while (top >= 0 && !Bit(a, top)) --top;
    if (top < 0) return 0.0;
    uint64_t mantissa = 0;
    for (int b = top; b > top - 53; --b) mantissa = (mantissa << 1) | ((b >= 0 && Bit(a, b)) ? 1 : 0);
    int exponent = top - 52 - FractionBits(a);
    if (!truncate && top - 53 >= 0 && Bit(a, top - 53)) {
        bool sticky = false;
        for (int b = top - 54; b >= 0 && !sticky; --b) sticky = Bit(a, b);
        if (sticky || (mantissa & 1) != 0) {
            mantissa += 1;
            if (mantissa == uint64_t(1) << 53) {
                mantissa >>= 1;
                exponent += 1;
            }
        }
    }
    return ScaleByPowerOfTwo(double(mantissa), exponent);
}

// The value known within `error` units of the last place, rounded, when the
// rounding is certain.
bool RoundCertainly(const Fixed& value, uint32_t error, double* rounded) {
    const Fixed e = [&] {
        Fixed t = Zero(value.limbs);
        t.w[0] = error;
        return t;
    }();
    if (Compare(value, e) <= 0) return false;
    const double low = ToDouble(Difference(value, e), false);
    const double high = ToDouble(Sum(value, e), false);
    if (low != high) return false;
    *rounded = low;
    return true;
}

// Bits of 2/pi after the binary point, 32 to a word.
const uint32_t kTwoOverPi[] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d,
    0xa9e39161, 0x5ee61b08, 0x6599855f, 0x14a06840, 0x8dffd880, 0x4d732731, 0x06061556, 0xca73a8c9,
    0x60e27bc0, 0x8c6b47c4, 0x19c367cd, 0xdce8092a, 0x8359c476, 0x8b961ca6, 0xddaf44d1, 0x5719053e,
    0xa5ff0705, 0x3f7e33e8, 0x32c2de4f, 0x98327dbb, 0xc33d26ef, 0x6b1e5ef8, 0x9f3a1f35, 0xcaf27f1d,
    0x87f12190, 0x7c7c246a, 0xfa6ed577, 0x2d30433b, 0x15c614b5, 0x9d19c3c2, 0xc4ad414d, 0x2c5d000c,
    0x467d862d, 0x71e39ac6, 0x9b006233, 0x7cd2b497, 0xa7b4d555, 0x37f63ed7, 0x1810a3fc, 0x764d2a9d,
    0x64abd770, 0xf87c6357, 0xb07ae715, 0x175649c0, 0xd9d63b38, 0x84a7cb23, 0x24778ad6, 0x23545ab9,
    0x1f001b0a, 0xf1dfce19, 0xff319f6a, 0x1e666157, 0x9947fbac, 0xd87f7eb7, 0x652289e8, 0x3260bfe6,
    0xcdc4ef09, 0x366cd43f, 0x5dd7de16, 0xde3b5892
};

// The fraction bits of pi/2, 32 to a word.
const uint32_t kPiOver2Fraction[] = {
    0x921fb544, 0x42d18469, 0x898cc517, 0x01b839a2, 0x52049c11, 0x14cf98e8, 0x04177d4c, 0x76273644,
    0xa29410f3, 0x1c6809bb, 0xdf2a3367, 0x9a748636, 0x605614db, 0xe4be286e, 0x9fc26ada, 0xdaa3848b,
    0xc90b6aec, 0xc4bcfd8d, 0xe89885d3, 0x4c6fdad6, 0x17feb96d, 0xe80d6fdb, 0xdc70d7f6, 0xb5133f4b,
    0x5d3e4822, 0xf8963fcc, 0x9250cca3, 0xd9c8b67b, 0x8400f971, 0x42c77e0b, 0x31b4906c, 0x38aba734,
    0xd22c7f51, 0xfa499ebf, 0x06caba47, 0xb9475b2c, 0x38c5e6ac, 0x410aa577, 0x3daa520e, 0xe12d2cda
};

// Bit i (1 the first after the point) of 2/pi.
uint32_t TwoOverPiBit(int i) { return kTwoOverPi[(i - 1) / 32] >> (31 - (i - 1) % 32) & 1; }

Fixed PiOver2(int limbs) {
    Fixed p = Integer(limbs, 1);
    for (int k = 0; k < limbs - 1; ++k) p.w[limbs - 2 - k] = kPiOver2Fraction[k];
    return p;
}

// The reduction of |x| > 0.8 by pi/2: |x| = (n + t) × pi/2 with t in
// [-1/2, 1/2]; returns n mod 4, the magnitude of t × pi/2 within a few units
// of the last place, and whether t is negative.
int ReduceExactly(double x, int limbs, Fixed* reduced, bool* negative) {
    const uint64_t bits = Bits(x);
    const uint64_t mantissa = (bits & 0x000fffffffffffffu) | (uint64_t(1) << 52);
    const int exponent = int(bits >> 52 & 0x7ff) - 1075;  // |x| = mantissa × 2^exponent
    const int fraction = 32 * (limbs - 1);
    // Bits of 2/pi before first give whole multiples of 4; those after last
    // change the product by less than 2^-(fraction + 3).
    const int first = exponent - 1 > 1 ? exponent - 1 : 1;
    const int last = exponent + fraction + 56;
    // window = bits first..last of 2/pi as an integer, little-endian words.
    const int windowBits = last - first + 1;
    const int windowWords = (windowBits + 31) / 32;
    uint32_t window[80] = {};
    for (int i = first; i <= last; ++i) {
        const int position = last - i;
        if (TwoOverPiBit(i) != 0) window[position / 32] |= uint32_t(1) << (position % 32);
    }
    // product = mantissa × window; bit b weighs 2^(b + exponent - last).
    uint32_t product[84] = {};
    const uint32_t m[2] = {uint32_t(mantissa), uint32_t(mantissa >> 32)};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < windowWords; ++j) {
            const uint64_t t = uint64_t(m[i]) * window[j] + product[i + j] + carry;
            product[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        product[i + windowWords] = uint32_t(carry);
    }
    // The fixed number's bit 0 is the product's bit `start`: weight 2^-fraction.
    const int start = last - exponent - fraction;
    Fixed v = Zero(limbs);
    for (int b = 0; b < fraction + 2; ++b) {
        const int p = start + b;
        if ((product[p / 32] >> (p % 32) & 1) != 0) v.w[b / 32] |= uint32_t(1) << (b % 32);
    }
    int quadrant = int(v.w[limbs - 1] & 3);
    v.w[limbs - 1] = 0;
    *negative = (v.w[limbs - 2] >> 31) != 0;
    if (*negative) {
        quadrant = (quadrant + 1) & 3;
        v = Difference(Integer(limbs, 1), v);
    }
    *reduced = Product(v, PiOver2(limbs));
    return quadrant;
}

// sin r and cos r for 0 <= r <= 0.8 by their series, each within a few
// hundred units of the last place.
void SeriesSinCos(const Fixed& r, Fixed* sine, Fixed* cosine) {
    const Fixed r2 = Product(r, r);
    Fixed term = r;
    *sine = r;
    for (uint32_t k = 1; !IsZero(term); ++k) {
        term = QuotientBySmall(Product(term, r2), (2 * k) * (2 * k + 1));
        *sine = (k & 1) != 0 ? Difference(*sine, term) : Sum(*sine, term);
    }
    term = Integer(r.limbs, 1);
    *cosine = term;
    for (uint32_t k = 1; !IsZero(term); ++k) {
        term = QuotientBySmall(Product(term, r2), (2 * k - 1) * (2 * k));
        *cosine = (k & 1) != 0 ? Difference(*cosine, term) : Sum(*cosine, term);
    }
}

// asin z for 0 <= z <= 1/2 by its series.
Fixed SeriesAsin(const Fixed& z) {
    const Fixed z2 = Product(z, z);
    Fixed power = z;  // z^(2k+1) × (2k)! / (4^k (k!)^2)
    Fixed sum = z;
    for (uint32_t k = 1; !IsZero(power); ++k) {
        power = QuotientBySmall(ProductBySmall(Product(power, z2), 2 * k - 1), 2 * k);
        sum = Sum(sum, QuotientBySmall(power, 2 * k + 1));
    }
    return sum;
}

// sqrt w for the double 0 < w <= 1/4: w is scaled by 4^e into [1/4, 1), where
// Newton's iteration for 1/sqrt converges from the double estimate.
Fixed SquareRoot(int limbs, double w) {
    if (w == 0.0) return Zero(limbs);
    int e = 0;
    while (w < 0.25) {
        w *= 4.0;
        ++e;
    }
    const Fixed scaled = FromDouble(limbs, w);
    Fixed g = FromDouble(limbs, 1.0 / std::sqrt(w));
    const Fixed one = Integer(limbs, 1);
    for (int good = 50; good < FractionBits(scaled) + 8; good = 2 * good - 2) {
        const Fixed t = Product(scaled, Product(g, g));
        if (Compare(t, one) <= 0)
            g = Sum(g, QuotientBySmall(Product(g, Difference(one, t)), 2));
        else
            g = Difference(g, QuotientBySmall(Product(g, Difference(t, one)), 2));
    }
    return ShiftRight(Product(scaled, g), e);
}

const uint32_t kSlowError = 1u << 14;  // units of the last place, generous

double SinOrCosSlow(double x, bool cosine) {
    const double ax = std::fabs(x);
    double rounded = 0.0;
    for (int limbs : kLimbCounts) {
        Fixed r;
        bool negative = false;
        int quadrant = 0;
        if (ax <= 0.8)
            r = FromDouble(limbs, ax);
        else
            quadrant = ReduceExactly(ax, limbs, &r, &negative);
        Fixed s, c;
        SeriesSinCos(r, &s, &c);
        // sin |x| by quadrant: sin r, cos r, -sin r, -cos r; cos |x| one ahead.
        const int turn = (quadrant + (cosine ? 1 : 0)) & 3;
        const bool useCos = (turn & 1) != 0;
        bool resultNegative = (turn & 2) != 0;
        if (!useCos && negative) resultNegative = !resultNegative;
        if (!cosine && x < 0.0) resultNegative = !resultNegative;
        double magnitude;
        const bool settled = RoundCertainly(useCos ? c : s, kSlowError, &magnitude);
        rounded = resultNegative ? -magnitude : magnitude;
        if (settled) break;
    }
    return rounded;
}

double AcosSlow(double x) {
    const double ax = std::fabs(x);
    double rounded = 0.0;
    for (int limbs : kLimbCounts) {
        const Fixed halfPi = PiOver2(limbs);
        Fixed y;
        if (ax < 0.5) {
            const Fixed a = SeriesAsin(FromDouble(limbs, ax));
            y = x < 0.0 ? Sum(halfPi, a) : Difference(halfPi, a);
        } else {
            y = ProductBySmall(SeriesAsin(SquareRoot(limbs, (1.0 - ax) * 0.5)), 2);
            if (x < 0.0) y = Difference(ProductBySmall(halfPi, 2), y);
        }
        if (RoundCertainly(y, kSlowError, &rounded)) break;
    }
    return rounded;
}

// ---------------------------------------------------------------------------
// The fast path.

// sin(i/64) and cos(i/64), each as hi and lo.
const double kSinCosTable[53][4] = {
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.3facb12d1755bp-4, -0x1.921915299468bp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57},
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},
    {0x1.db9e15fb5a5dp-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},
    {0x1.4a00c9b0f3d2p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58},
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5facep-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e404p-1, -0x1.76236434bec37p-55},
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa88p-57},
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fadep-58},
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.17c8e5f2eedbp-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fcp-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},
    {0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56, 0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58},
    {0x1.73b7680dea578p-1, -0x1.2248306dc12a2p-56, 0x1.6018526f563dfp-1, 0x1.46ca5e0e432dp-55}
};

struct SinCosPair {
    DoubleDouble sin;
    DoubleDouble cosMinusOne;
};

// The relative errors that the two tries of the fast path stay below: the
// largest measured against MPFR were 2^-66 and 2^-86.
const double kQuickError = 0x1p-62;
const double kAccurateError = 0x1p-74;

// sin r and cos r - 1 for |r| <= 0.82, r = hi + lo, to a relative error of
// about 2^-66: the first, cheap try. With a = i/64 and h = r - a,
// |h| <= 1/128, sin h and cos h - 1 take their leading terms exactly and the
// rest in plain doubles.
SinCosPair QuickSinCos(DoubleDouble r, bool wantSin, bool wantCos) {
    const bool negative = r.hi < 0.0;
    if (negative) r = Negate(r);
    const int i = int(r.hi * 64.0 + 0.5);
    const double hh = r.hi - double(i) * 0.015625;  // exact
    const DoubleDouble z = TwoProduct(hh, hh);
    const double u = z.hi;
    // sin h = hh + sinSmall, cos h - 1 = cosH, h = hh + r.lo.
    const double sinRest = hh * u * (-1.0 / 6.0 + u * (1.0 / 120.0 + u * (-1.0 / 5040.0 + u * (1.0 / 362880.0))));
    const double cosRest = u * u * (1.0 / 24.0 + u * (-1.0 / 720.0 + u * (1.0 / 40320.0)));
    const double sinSmall = r.lo + sinRest;
    const DoubleDouble cosH = FastTwoSum(-0.5 * z.hi, (-0.5 * z.lo - hh * r.lo) + cosRest);
    SinCosPair result = {{0.0, 0.0}, {0.0, 0.0}};
    if (i == 0) {
        result.sin = FastTwoSum(hh, sinSmall);
        result.cosMinusOne = cosH;
    } else {
        const double* entry = kSinCosTable[i];
        const double sinA = entry[0], sinALow = entry[1], cosA = entry[2], cosALow = entry[3];
        if (wantSin) {  // sin a + cos a × hh + the small terms
            const DoubleDouble p = TwoProduct(cosA, hh);
            const DoubleDouble s = TwoSum(sinA, p.hi);
            const double low = s.lo + p.lo + sinALow + cosALow * hh + cosA * sinSmall + sinA * cosH.hi;
            result.sin = FastTwoSum(s.hi, low);
        }
        if (wantCos) {  // (cos a - 1) - sin a × hh + cos a × (cos h - 1) + the small terms
            const DoubleDouble q = TwoProduct(sinA, hh);
            const DoubleDouble s = TwoSum(cosA - 1.0, -q.hi);
            const DoubleDouble c = TwoProduct(cosA, cosH.hi);
            const DoubleDouble t = TwoSum(s.hi, c.hi);
            const double low = s.lo + t.lo - q.lo + c.lo + cosALow - sinALow * hh - sinA * sinSmall +
                               cosA * cosH.lo + cosALow * cosH.hi;
            result.cosMinusOne = FastTwoSum(t.hi, low);
        }
    }
    if (negative) result.sin = Negate(result.sin);
    return result;
}

// sin r and cos r - 1 for |r| <= 0.82, r = hi + lo, to a relative error of
// about 2^-85: the second try.
SinCosPair AccurateSinCos(DoubleDouble r) {
    const bool negative = r.hi < 0.0;
    if (negative) r = Negate(r);
    const int i = int(r.hi * 64.0 + 0.5);
    const DoubleDouble h = TwoSum(r.hi - double(i) * 0.015625, r.lo);  // |h| <= 1/128, the difference exact
    const DoubleDouble z = Multiply(h, h);
    const double u = z.hi;
    // sin h = h (1 + z (-1/6 + tail)), cos h - 1 = z (-1/2 + z (1/24 + tail)):
    // cos h - 1 keeps its relative accuracy for acos near 1.
    const double sinTail = u * (1.0 / 120.0 + u * (-1.0 / 5040.0 + u * (1.0 / 362880.0 - u * (1.0 / 39916800.0))));
    const double cosTail = u * (-1.0 / 720.0 + u * (1.0 / 40320.0 - u * (1.0 / 3628800.0)));
    const DoubleDouble minusSixth = {-0x1.5555555555555p-3, -0x1.5555555555555p-57};
    const DoubleDouble oneOver24 = {0x1.5555555555555p-5, 0x1.5555555555555p-59};
    const DoubleDouble sinH = Add(h, Multiply(h, Multiply(z, Add(minusSixth, {sinTail, 0.0}))));
    const DoubleDouble cosHMinusOne = Multiply(z, Add({-0.5, 0.0}, Multiply(z, Add(oneOver24, {cosTail, 0.0}))));
    SinCosPair result;
    if (i == 0) {
        result.sin = sinH;
        result.cosMinusOne = cosHMinusOne;
    } else {
        const double* entry = kSinCosTable[i];
        const DoubleDouble sinA = {entry[0], entry[1]};
        const DoubleDouble cosA = {entry[2], entry[3]};
        const DoubleDouble cosAMinusOne = FastTwoSum(entry[2] - 1.0, entry[3]);
        // sin(a + h) = sin a + (sin a (cos h - 1) + cos a sin h)
        // cos(a + h) - 1 = (cos a - 1) + (cos a (cos h - 1) - sin a sin h)
        result.sin = Add(sinA, Add(Multiply(sinA, cosHMinusOne), Multiply(cosA, sinH)));
        result.cosMinusOne =
            Add(cosAMinusOne, Add(Multiply(cosA, cosHMinusOne), Negate(Multiply(sinA, sinH))));
    }
    if (negative) result.sin = Negate(result.sin);
    return result;
}

// |x| = n × pi/2 + r with |r| <= 0.79, r = hi + lo to a relative 2^-78;
// returns n mod 4, or -1 when the fast path cannot reduce x.
int ReduceFast(double ax, DoubleDouble* r) {
    if (ax < 0x1p27) {
        // pi/2 = C1 + C2 + C3 + C4, C1..C3 of 26 bits so that n × Ci is exact.
        const double C1 = 0x1.921fb58p+0;
        const double C2 = -0x1.dde974p-27;
        const double C3 = 0x1.1a6263p-54;
        const double C4 = 0x1.8a2e03707344ap-81;
        const double n = (ax * 0.63661977236758138 + 0x1.8p52) - 0x1.8p52;
        const double t = ax - n * C1;  // exact (Sterbenz)
        DoubleDouble s = TwoSum(t, -(n * C2));
        const DoubleDouble s3 = TwoSum(s.hi, -(n * C3));
        const DoubleDouble p4 = TwoProduct(n, C4);
        const DoubleDouble s4 = TwoSum(s3.hi, -p4.hi);
        *r = FastTwoSum(s4.hi, ((s.lo + s3.lo) + s4.lo) - p4.lo);
        // Below 2^-24 the absolute error of about 2^-103 is too much.
        if (std::fabs(r->hi) >= 0x1p-24) return int(int64_t(n) & 3);
    }
    Fixed reduced;
    bool negative = false;
    const int quadrant = ReduceExactly(ax, kLimbCounts[0], &reduced, &negative);
    const double hi = ToDouble(reduced, true);
    if (hi < 0x1p-100) return -1;
    const double lo = ToDouble(Difference(reduced, FromDouble(reduced.limbs, hi)), false);
    *r = negative ? DoubleDouble{-hi, -lo} : DoubleDouble{hi, lo};
    return quadrant;
}

// sin x (cosine false) or cos x for |x| >= 2^-27, finite, when the fast path
// settles it; false otherwise.
bool SinOrCosFast(double x, bool cosine, double* result) {
    const double ax = std::fabs(x);
    DoubleDouble r = {ax, 0.0};
    int quadrant = 0;
    if (ax > 0.8) {
        quadrant = ReduceFast(ax, &r);
        if (quadrant < 0) return false;
    }
    const int turn = (quadrant + (cosine ? 1 : 0)) & 3;
    const bool useCos = (turn & 1) != 0;
    const bool negative = ((turn & 2) != 0) != (!cosine && x < 0.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SinCosPair k = attempt == 0 ? QuickSinCos(r, !useCos, useCos) : AccurateSinCos(r);
        DoubleDouble y = useCos ? Add({1.0, 0.0}, k.cosMinusOne) : k.sin;
        if (negative) y = Negate(y);
        if (RoundsSurely(y, attempt == 0 ? kQuickError : kAccurateError)) {
            *result = y.hi;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The first approximation of acos, after fdlibm (FreeBSD msun / musl): the
// error is below one ulp.
//
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunSoft, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================
double FdlibmAcos(double x) {
    const double pi = 3.14159265358979311600e+00;       // 0x400921FB 54442D18
    const double pio2_hi = 1.57079632679489655800e+00;  // 0x3FF921FB 54442D18
    const double pio2_lo = 6.12323399573676603587e-17;  // 0x3C91A626 33145C07
    const double pS0 = 1.66666666666666657415e-01;      // 0x3FC55555 55555555
    const double pS1 = -3.25565818622400915405e-01;     // 0xBFD4D612 03EB6F7D
    const double pS2 = 2.01212532134862925881e-01;      // 0x3FC9C155 0E884455
    const double pS3 = -4.00555345006794114027e-02;     // 0xBFA48228 B5688F3B
    const double pS4 = 7.91534994289814532176e-04;      // 0x3F49EFE0 7501B288
    const double pS5 = 3.47933107596021167570e-05;      // 0x3F023DE1 0DFDF709
    const double qS1 = -2.40339491173441421878e+00;     // 0xC0033A27 1C8A2D4B
    const double qS2 = 2.02094576023350569471e+00;      // 0x40002AE5 9C598AC8
    const double qS3 = -6.88283971605453293030e-01;     // 0xBFE6066C 1B8D0159
    const double qS4 = 7.70381505559019352791e-02;      // 0x3FB3B8C5 B12E9282
    // asin(sqrt z)/sqrt z = 1 + z × R(z), R = P/Q.
    auto ratio = [&](double z) {
        const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
        const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
        return p / q;
    };

    const uint32_t ix = uint32_t(Bits(x) >> 32) & 0x7fffffffu;
    if (ix < 0x3fe00000) {                                 // |x| < 0.5
        if (ix <= 0x3c600000) return pio2_hi + pio2_lo;  // |x| < 2^-57
        const double r = ratio(x * x);
        return pio2_hi - (x - (pio2_lo - x * r));
    }
    if (x < 0.0) {  // acos x = pi - 2 asin(sqrt((1 + x)/2))
        const double z = (1.0 + x) * 0.5;
        const double s = std::sqrt(z);
        const double w = ratio(z) * s - pio2_lo;
        return pi - 2.0 * (s + w);
    }
    // acos x = 2 asin(sqrt((1 - x)/2)), with the square root split into a
    // high part of 21 bits and a correction.
    const double z = (1.0 - x) * 0.5;
    const double s = std::sqrt(z);
    const double high = FromBits(Bits(s) & 0xffffffff00000000u);
    const double c = (z - high * high) / (s + high);
    const double w = ratio(z) * s + c;
    return 2.0 * (high + w);
}

// acos x for |x| < 1 when the fast path settles it. *sine receives sin of the
// result when that comes for free (x >= 0 and the result is the first
// approximation, whose sine the Newton step has computed), NaN otherwise.
bool AcosFast(double x, double* result, double* sine) {
    *sine = NAN;
    const double ax = std::fabs(x);
    const double y0 = FdlibmAcos(ax);  // in (0, pi/2]
    // Newton's step y0 + (cos y0 - |x|) / sin y0, quadratic: the error of
    // below one ulp becomes one of about 2^-104 relative.
    // Near 1, cos y0 - |x| is (cos y0 - 1) + (1 - |x|), both small; beyond
    // y0 = 0.8, cos y0 = -sin(y0 - pi/2) and sin y0 = cos(y0 - pi/2).
    const bool nearOne = y0 <= 0.8;  // |x| > 0.69: 1 - |x| is exact
    DoubleDouble r = {y0, 0.0};
    if (!nearOne) {
        const DoubleDouble s = TwoSum(y0 - 0x1.921fb54442d18p+0, -0x1.1a62633145c07p-54);  // first difference exact
        r = FastTwoSum(s.hi, s.lo + 0x1.f1976b7ed8fbcp-110);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SinCosPair k = attempt == 0 ? QuickSinCos(r, true, true) : AccurateSinCos(r);
        const DoubleDouble numerator =
            nearOne ? Add(k.cosMinusOne, {1.0 - ax, 0.0}) : Add(Negate(k.sin), {-ax, 0.0});
        const DoubleDouble sinY0 = nearOne ? k.sin : Add({1.0, 0.0}, k.cosMinusOne);
        DoubleDouble y = TwoSum(y0, (numerator.hi + numerator.lo) / sinY0.hi);
        if (x < 0.0) {  // pi - acos|x|
            const DoubleDouble pi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
            y = Add(pi, Negate(y));
        }
        const double error = attempt == 0 ? kQuickError : kAccurateError;
        if (RoundsSurely(y, error)) {
            *result = y.hi;
            if (x >= 0.0 && y.hi == y0 && RoundsSurely(sinY0, error)) *sine = sinY0.hi;
            return true;
        }
    }
    return false;
}

}  // namespace

double PortableSin(double x) {
    const uint64_t magnitude = Bits(x) & 0x7fffffffffffffffu;
    if (magnitude >= 0x7ff0000000000000u) return x - x;  // inf or NaN: NaN
    if (magnitude < 0x3e50000000000000u) return x;       // |x| < 2^-26: sin x rounds to x (keeps -0)
    double y;
    if (SinOrCosFast(x, false, &y)) return y;
    return SinOrCosSlow(x, false);
}

double PortableCos(double x) {
    const uint64_t magnitude = Bits(x) & 0x7fffffffffffffffu;
    if (magnitude >= 0x7ff0000000000000u) return x - x;
    if (magnitude < 0x3e40000000000000u) return 1.0;  // |x| < 2^-27: cos x rounds to 1
    double y;
    if (SinOrCosFast(x, true, &y)) return y;
    return SinOrCosSlow(x, true);
}

double PortableAcos(double x) {
    if (!(std::fabs(x) < 1.0)) {
        if (x == 1.0) return 0.0;
        if (x == -1.0) return 0x1.921fb54442d18p+1;  // pi rounded
        return (x - x) / (x - x);                   // NaN
    }
    double y, sine;
    if (AcosFast(x, &y, &sine)) return y;
    return AcosSlow(x);
}

void PortableAcosWithSin(double x, double* theta, double* sine) {
    if (std::fabs(x) < 1.0 && AcosFast(x, theta, sine)) {
        if (std::isnan(*sine)) *sine = PortableSin(*theta);
        return;
    }
    // The fast path has already failed inside the range; the edges and NaN
    // take PortableAcos's own answers.
    *theta = std::fabs(x) < 1.0 ? AcosSlow(x) : PortableAcos(x);
    *sine = PortableSin(*theta);
}

double PortableSinSlowPath(double x) { return SinOrCosSlow(x, false); }
double PortableCosSlowPath(double x) { return SinOrCosSlow(x, true); }
double PortableAcosSlowPath(double x) { return AcosSlow(x); }
