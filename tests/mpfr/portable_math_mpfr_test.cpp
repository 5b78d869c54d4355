// PortableSin, PortableCos and PortableAcos against MPFR: every result must be
// the double nearest the exact value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/mpfr/MpfrReference.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts the arguments whose result differs from MPFR's and reports the
// first few.
size_t Mismatches(TrigFunction f, const std::vector<double>& xs, double (*function)(double) = nullptr) {
    size_t count = 0;
    for (double x : xs) {
        const double expected = Reference(f, x);
        const double got = function != nullptr ? function(x) : Portable(f, x);
        if (SameBits(got, expected)) continue;
        if (++count <= 5) ADD_FAILURE() << Name(f) << "(" << std::hexfloat << x << ") = " << got << ", nearest " << expected;
    }
    return count;
}

TEST(PortableMathMpfr, WholeDegreesAsTheScreensComputeThem) {
    std::vector<double> thetas;
    for (int degrees = -360; degrees <= 720; ++degrees) thetas.push_back(DegreesToRadians(degrees));
    EXPECT_EQ(Mismatches(TrigFunction::Sin, thetas), 0u);
    EXPECT_EQ(Mismatches(TrigFunction::Cos, thetas), 0u);
}

TEST(PortableMathMpfr, DotCellRingSamples) {
    const std::vector<double> cosines = DotCellRingCosines(256);
    ASSERT_GT(cosines.size(), 100000u);
    EXPECT_EQ(Mismatches(TrigFunction::Acos, cosines), 0u);
    std::vector<double> thetas;
    thetas.reserve(cosines.size());
    size_t different = 0;
    for (double c : cosines) {
        double theta, sine;
        PortableAcosWithSin(c, &theta, &sine);
        if (!SameBits(theta, PortableAcos(c)) || !SameBits(sine, PortableSin(theta))) ++different;
        thetas.push_back(theta);
    }
    EXPECT_EQ(different, 0u) << "PortableAcosWithSin differs from PortableAcos and PortableSin";
    EXPECT_EQ(Mismatches(TrigFunction::Sin, thetas), 0u);
}

TEST(PortableMathMpfr, RandomArguments) {
    for (TrigFunction f : {TrigFunction::Sin, TrigFunction::Cos, TrigFunction::Acos})
        EXPECT_EQ(Mismatches(f, RandomArguments(f, 1000000, 20261222)), 0u) << Name(f);
}

// The slow path decides only the rare arguments the fast one leaves open, so
// it is checked on its own.
TEST(PortableMathMpfr, SlowPathAlone) {
    auto above = [](std::vector<double> xs, double least) {
        std::vector<double> kept;
        for (double x : xs)
            if (std::fabs(x) >= least) kept.push_back(x);
        return kept;
    };
    EXPECT_EQ(Mismatches(TrigFunction::Sin, above(RandomArguments(TrigFunction::Sin, 20000, 7), 0x1p-26),
                         PortableSinSlowPath),
              0u);
    EXPECT_EQ(Mismatches(TrigFunction::Cos, above(RandomArguments(TrigFunction::Cos, 20000, 8), 0x1p-27),
                         PortableCosSlowPath),
              0u);
    std::vector<double> acosArguments = RandomArguments(TrigFunction::Acos, 20000, 9);
    for (double& x : acosArguments)
        if (std::fabs(x) >= 1.0) x = 0.5;
    EXPECT_EQ(Mismatches(TrigFunction::Acos, acosArguments, PortableAcosSlowPath), 0u);
}

// Where the reduction by pi/2 cancels most, and the ends of the ranges.
TEST(PortableMathMpfr, EdgeArguments) {
    std::vector<double> xs = {0x1.6ac5b262ca1ffp+849, 0x1.fffffffffffffp+1023, 0x1p-1074, 0x1p-1022, 0x1p-26,
                              0x1.fffffffffffffp-27, 0x1p-27, 0x1.fffffffffffffp-28, 0.8, 0x1.999999999999ap-1,
                              0x1p27, 0x1.fffffffffffffp+26, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1};
    for (int k = 1; k <= 2000; ++k) {
        const double x = k * 1.5707963267948966;
        xs.push_back(x);
        xs.push_back(std::nextafter(x, 0.0));
        xs.push_back(std::nextafter(x, 1e300));
    }
    std::vector<double> both = xs;
    for (double x : xs) both.push_back(-x);
    EXPECT_EQ(Mismatches(TrigFunction::Sin, both), 0u);
    EXPECT_EQ(Mismatches(TrigFunction::Cos, both), 0u);
    std::vector<double> cosines = {0.0, -0.0, 0x1p-1074, 0.5, -0.5, 0x1.fffffffffffffp-1, -0x1.fffffffffffffp-1,
                                   0x1.0000000000001p-1, 0x1.fffffffffffffp-2, 0x1.6a09e667f3bcdp-1};
    EXPECT_EQ(Mismatches(TrigFunction::Acos, cosines), 0u);
}

}  // namespace
