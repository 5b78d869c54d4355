#include "core/PortableMath.h"

#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Distance in units in the last place, for finite values of either sign.
int64_t UlpDistance(double a, double b) {
    auto ordered = [](double x) {
        int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// The mingw C library computes sin and cos with the x87 instruction, which is
// thousands of ulps off near multiples of pi and wrong beyond 2^63, so it is
// no reference there; the fixed tables below still run everywhere.
#ifdef _WIN32
#define SKIP_WITHOUT_ACCURATE_LIBRARY_TRIG() GTEST_SKIP() << "the C library's sin and cos are not accurate here"
#else
#define SKIP_WITHOUT_ACCURATE_LIBRARY_TRIG() (void)0
#endif

struct Sweep {
    const char* name;
    double from;
    double to;
    int steps;
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const Sweep& c, std::ostream* os) { *os << c.name; }

class PortableTrigSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(PortableTrigSweep, SinAndCosWithinOneUlpOfTheLibrary) {
    SKIP_WITHOUT_ACCURATE_LIBRARY_TRIG();
    const Sweep& sweep = GetParam();
    for (int i = 0; i <= sweep.steps; i++) {
        const double x = sweep.from + (sweep.to - sweep.from) * i / sweep.steps;
        ASSERT_LE(UlpDistance(PortableSin(x), std::sin(x)), 1) << "sin " << x;
        ASSERT_LE(UlpDistance(PortableCos(x), std::cos(x)), 1) << "cos " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, PortableTrigSweep,
                         ::testing::Values(Sweep{"OneTurn", 0.0, 2.0 * kPi, 200000},
                                           Sweep{"MinusTenToTen", -10.0, 10.0, 400000},
                                           Sweep{"NearZero", -1e-6, 1e-6, 20000},
                                           Sweep{"Thousands", 1e3, 1e6, 100000},
                                           Sweep{"Huge", 1e9, 1e300, 100000}),
                         [](const ::testing::TestParamInfo<Sweep>& info) { return info.param.name; });

// Multiples of pi/2 and their neighbours are where the reduction cancels.
TEST(PortableTrig, NearMultiplesOfHalfPi) {
    SKIP_WITHOUT_ACCURATE_LIBRARY_TRIG();
    for (int k = -64; k <= 64; k++) {
        double x = k * (kPi / 2.0);
        for (int step = 0; step < 5; step++, x = std::nextafter(x, 1e300)) {
            ASSERT_LE(UlpDistance(PortableSin(x), std::sin(x)), 1) << "sin " << x;
            ASSERT_LE(UlpDistance(PortableCos(x), std::cos(x)), 1) << "cos " << x;
        }
    }
}

// Arguments whose reduction cancels the most bits, with their correctly
// rounded sine and cosine (from a 3000-bit evaluation; the C library itself
// is several ulps off on some of them).
struct HardCase {
    double x;
    double sin;
    double cos;
};

const HardCase kHardCases[] = {
    {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},     // pi/2
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},    // pi
    {0x1.2d97c7f3321d2p+2, -0x1.0000000000000p+0, -0x1.a79394c9e8a0ap-53},   // 3 pi/2
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1.0000000000000p+0},    // 2 pi
    {0x1.7f7ec53a8d491p+20, -0x1.eacd7c60e9693p-34, 0x1.0000000000000p+0},   // near 10^6 pi/2
    {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},    // 10^22
    {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61},  // the closest double to k pi/2
    {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},  // the largest double
};

TEST(PortableTrig, HardReductionsAreCorrectlyRounded) {
    for (const HardCase& c : kHardCases) {
        EXPECT_EQ(PortableSin(c.x), c.sin) << c.x;
        EXPECT_EQ(PortableCos(c.x), c.cos) << c.x;
        EXPECT_EQ(PortableSin(-c.x), -c.sin) << -c.x;
        EXPECT_EQ(PortableCos(-c.x), c.cos) << -c.x;
    }
}

TEST(PortableAcos, WithinOneUlpOfTheLibrary) {
    const int steps = 400000;
    for (int i = 0; i <= steps; i++) {
        const double x = -1.0 + 2.0 * i / steps;
        ASSERT_LE(UlpDistance(PortableAcos(x), std::acos(x)), 1) << x;
    }
    for (double x = 1.0; x > 1e-300; x *= 0.7) {
        ASSERT_LE(UlpDistance(PortableAcos(x), std::acos(x)), 1) << x;
        ASSERT_LE(UlpDistance(PortableAcos(-x), std::acos(-x)), 1) << -x;
    }
}

TEST(PortableMath, ExactValues) {
    EXPECT_EQ(PortableAcos(1.0), 0.0);
    EXPECT_EQ(PortableAcos(0.0), kPi / 2.0);
    EXPECT_EQ(PortableAcos(-1.0), kPi);
    EXPECT_EQ(PortableSin(DegreesToRadians(90.0)), 1.0);
    EXPECT_EQ(PortableCos(DegreesToRadians(180.0)), -1.0);
    EXPECT_EQ(PortableSin(DegreesToRadians(270.0)), -1.0);
    EXPECT_TRUE(std::signbit(PortableSin(-0.0)));
}

TEST(PortableMath, NonFiniteGiveNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(PortableSin(x))) << x;
        EXPECT_TRUE(std::isnan(PortableCos(x))) << x;
        EXPECT_TRUE(std::isnan(PortableAcos(x))) << x;
    }
    for (double x : {1.0000000000000002, -1.0000000000000002, 2.0, -1e300}) EXPECT_TRUE(std::isnan(PortableAcos(x))) << x;
}

// Arguments with the bits of their correctly rounded results (MPFR, written
// by scripts/update-math-cases.sh): every whole degree from -360 to 720 as the
// screens compute its radians, ring samples of the dot-area cell, random
// arguments. Every build must reproduce them.
struct RoundedCase {
    int function;  // 0 sin, 1 cos, 2 acos
    uint64_t argument;
    uint64_t result;
};

const RoundedCase kRoundedCases[] = {
#include "tests/data/portable_math_cases.inc"
};

double FromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint64_t BitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

TEST(PortableMath, CorrectlyRoundedCasesGiveTheSameBitsEverywhere) {
    int wrong = 0;
    for (const RoundedCase& c : kRoundedCases) {
        const double x = FromBits(c.argument);
        const double y = c.function == 0 ? PortableSin(x) : c.function == 1 ? PortableCos(x) : PortableAcos(x);
        if (BitsOf(y) == c.result) continue;
        if (++wrong <= 5)
            ADD_FAILURE() << "function " << c.function << " of " << std::hexfloat << x << " gave " << y << ", expected "
                          << FromBits(c.result);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PortableMath, AcosWithSinMatchesTheSeparateCalls) {
    for (const RoundedCase& c : kRoundedCases) {
        if (c.function != 2) continue;
        const double x = FromBits(c.argument);
        double theta, sine;
        PortableAcosWithSin(x, &theta, &sine);
        ASSERT_EQ(BitsOf(theta), BitsOf(PortableAcos(x))) << x;
        ASSERT_EQ(BitsOf(sine), BitsOf(PortableSin(theta))) << x;
    }
    for (double x : {1.0, -1.0, 0.0, 2.0}) {
        double theta, sine;
        PortableAcosWithSin(x, &theta, &sine);
        EXPECT_EQ(BitsOf(theta), BitsOf(PortableAcos(x))) << x;
        EXPECT_EQ(BitsOf(sine), BitsOf(PortableSin(PortableAcos(x)))) << x;
    }
}

}  // namespace
