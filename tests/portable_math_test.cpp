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

// The bits of sin and cos at the whole-degree angles the screens use; every
// build must reproduce them. Each lies within one ulp of the exact value
// (checked against a 200-bit evaluation when the table was made).
const double kWholeDegrees[270][2] = {
    {0x0p+0, 0x1p+0}, {0x1.1df0b2b89dd1ep-6, 0x1.ffec097f5af8ap-1},  // 0, 1
    {0x1.1de58c9f7dc27p-5, 0x1.ffb0278bf0567p-1}, {0x1.acbc748efc90dp-5, 0x1.ff4c5ed12e61dp-1},  // 2, 3
    {0x1.1db8f6d6a5128p-4, 0x1.fec0b7170fff6p-1}, {0x1.64fd6b8c28102p-4, 0x1.fe0d3b41815a2p-1},  // 4, 5
    {0x1.ac2609b3c576bp-4, 0x1.fd31f94f867c6p-1}, {0x1.f32d44c4f62d2p-4, 0x1.fc2f025a23e8bp-1},  // 6, 7
    {0x1.1d06c968d9e19p-3, 0x1.fb046a930947ap-1}, {0x1.4060b67a85375p-3, 0x1.f9b24942fe45cp-1},  // 8, 9
    {0x1.63a1a7e0b7389p-3, 0x1.f838b8c811c17p-1}, {0x1.86c6ddd76624fp-3, 0x1.f697d6938b6c2p-1},  // 10, 11
    {0x1.a9cd9ac4258f5p-3, 0x1.f4cfc327a008p-1}, {0x1.ccb3236cdc674p-3, 0x1.f2e0a214e870fp-1},  // 12, 13
    {0x1.ef74bf2e4b91cp-3, 0x1.f0ca99f79ba25p-1}, {0x1.0907dc193069p-2, 0x1.ee8dd4748bf15p-1},  // 14, 15
    {0x1.1a40add328e29p-2, 0x1.ec2a7e35e7b8p-1}, {0x1.2b637cf83d5c8p-2, 0x1.e9a0c6e7bdb1fp-1},  // 16, 17
    {0x1.3c6ef372fe94fp-2, 0x1.e6f0e134454ffp-1}, {0x1.4d61bd000cddcp-2, 0x1.e41b02bfeb4cbp-1},  // 18, 19
    {0x1.5e3a8748a0bf5p-2, 0x1.e11f642522d1cp-1}, {0x1.6ef801fced33cp-2, 0x1.ddfe40effb805p-1},  // 20, 21
    {0x1.7f98deee59681p-2, 0x1.dab7d7997cb58p-1}, {0x1.901bd2298ffabp-2, 0x1.d74c6982c666fp-1},  // 22, 23
    {0x1.a07f921061adp-2, 0x1.d3bc3aeff7f95p-1}, {0x1.b0c2d77379853p-2, 0x1.d0079302dd767p-1},  // 24, 25
    {0x1.c0e45dabe05c8p-2, 0x1.cc2ebbb5638cap-1}, {0x1.d0e2e2b44dep-2, 0x1.c83201d3d2c6dp-1},  // 26, 27
    {0x1.e0bd274245078p-2, 0x1.c411b4f6d2708p-1}, {0x1.f071eedefa0edp-2, 0x1.bfce277d339c6p-1},  // 28, 29
    {0x1.fffffffffffffp-2, 0x1.bb67ae8584cabp-1}, {0x1.07b3120fddf13p-1, 0x1.b6dea1e76eadep-1},  // 30, 31
    {0x1.0f5193eacdd2ap-1, 0x1.b2335c2cda945p-1}, {0x1.16daed770771dp-1, 0x1.ad663a8ae2fdcp-1},  // 32, 33
    {0x1.1e4e88411fd13p-1, 0x1.a8779cda8eea4p-1}, {0x1.25abcf87c4978p-1, 0x1.a367e59158747p-1},  // 34, 35
    {0x1.2cf2304755a5ep-1, 0x1.9e3779b97f4a8p-1}, {0x1.342119455beb6p-1, 0x1.98e6c0ea27a14p-1},  // 36, 37
    {0x1.3b37fb1bdc939p-1, 0x1.9376253f463d1p-1}, {0x1.4236484487abep-1, 0x1.8de613515a327p-1},  // 38, 39
    {0x1.491b7523c161cp-1, 0x1.8836fa2cf5039p-1}, {0x1.4fe6f81384fd3p-1, 0x1.82694b4a11c37p-1},  // 40, 41
    {0x1.5698496e20bd8p-1, 0x1.7c7d7a833bec2p-1}, {0x1.5d2ee398c9c2bp-1, 0x1.7673fe0c86983p-1},  // 42, 43
    {0x1.63aa430e0731p-1, 0x1.704d4e6a54d39p-1}, {0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},  // 44, 45
    {0x1.704d4e6a54d39p-1, 0x1.63aa430e0731p-1}, {0x1.7673fe0c86982p-1, 0x1.5d2ee398c9c2cp-1},  // 46, 47
    {0x1.7c7d7a833bec1p-1, 0x1.5698496e20bd8p-1}, {0x1.82694b4a11c37p-1, 0x1.4fe6f81384fd4p-1},  // 48, 49
    {0x1.8836fa2cf5039p-1, 0x1.491b7523c161dp-1}, {0x1.8de613515a328p-1, 0x1.4236484487abep-1},  // 50, 51
    {0x1.9376253f463d1p-1, 0x1.3b37fb1bdc939p-1}, {0x1.98e6c0ea27a14p-1, 0x1.342119455beb6p-1},  // 52, 53
    {0x1.9e3779b97f4a8p-1, 0x1.2cf2304755a5ep-1}, {0x1.a367e59158746p-1, 0x1.25abcf87c4979p-1},  // 54, 55
    {0x1.a8779cda8eea4p-1, 0x1.1e4e88411fd13p-1}, {0x1.ad663a8ae2fdbp-1, 0x1.16daed770771ep-1},  // 56, 57
    {0x1.b2335c2cda946p-1, 0x1.0f5193eacdd2ap-1}, {0x1.b6dea1e76eadep-1, 0x1.07b3120fddf13p-1},  // 58, 59
    {0x1.bb67ae8584caap-1, 0x1.0000000000001p-1}, {0x1.bfce277d339c6p-1, 0x1.f071eedefa0eep-2},  // 60, 61
    {0x1.c411b4f6d2707p-1, 0x1.e0bd27424507ap-2}, {0x1.c83201d3d2c6cp-1, 0x1.d0e2e2b44de02p-2},  // 62, 63
    {0x1.cc2ebbb5638cap-1, 0x1.c0e45dabe05c9p-2}, {0x1.d0079302dd767p-1, 0x1.b0c2d77379853p-2},  // 64, 65
    {0x1.d3bc3aeff7f95p-1, 0x1.a07f921061ad1p-2}, {0x1.d74c6982c666ep-1, 0x1.901bd2298ffaep-2},  // 66, 67
    {0x1.dab7d7997cb58p-1, 0x1.7f98deee5968p-2}, {0x1.ddfe40effb805p-1, 0x1.6ef801fced33ep-2},  // 68, 69
    {0x1.e11f642522d1bp-1, 0x1.5e3a8748a0bf7p-2}, {0x1.e41b02bfeb4cap-1, 0x1.4d61bd000cdddp-2},  // 70, 71
    {0x1.e6f0e134454ffp-1, 0x1.3c6ef372fe95p-2}, {0x1.e9a0c6e7bdb1fp-1, 0x1.2b637cf83d5c8p-2},  // 72, 73
    {0x1.ec2a7e35e7b8p-1, 0x1.1a40add328e29p-2}, {0x1.ee8dd4748bf15p-1, 0x1.0907dc193069p-2},  // 74, 75
    {0x1.f0ca99f79ba25p-1, 0x1.ef74bf2e4b91bp-3}, {0x1.f2e0a214e870fp-1, 0x1.ccb3236cdc672p-3},  // 76, 77
    {0x1.f4cfc327a008p-1, 0x1.a9cd9ac4258f2p-3}, {0x1.f697d6938b6c2p-1, 0x1.86c6ddd766253p-3},  // 78, 79
    {0x1.f838b8c811c17p-1, 0x1.63a1a7e0b738cp-3}, {0x1.f9b24942fe45cp-1, 0x1.4060b67a85377p-3},  // 80, 81
    {0x1.fb046a9309479p-1, 0x1.1d06c968d9e22p-3}, {0x1.fc2f025a23e8bp-1, 0x1.f32d44c4f62d4p-4},  // 82, 83
    {0x1.fd31f94f867c6p-1, 0x1.ac2609b3c576bp-4}, {0x1.fe0d3b41815a2p-1, 0x1.64fd6b8c2811p-4},  // 84, 85
    {0x1.fec0b7170fff6p-1, 0x1.1db8f6d6a5133p-4}, {0x1.ff4c5ed12e61dp-1, 0x1.acbc748efc921p-5},  // 86, 87
    {0x1.ffb0278bf0567p-1, 0x1.1de58c9f7dc37p-5}, {0x1.ffec097f5af8ap-1, 0x1.1df0b2b89dd37p-6},  // 88, 89
    {0x1p+0, 0x1.1a62633145c07p-54}, {0x1.ffec097f5af8ap-1, -0x1.1df0b2b89dd14p-6},  // 90, 91
    {0x1.ffb0278bf0567p-1, -0x1.1de58c9f7dc25p-5}, {0x1.ff4c5ed12e61dp-1, -0x1.acbc748efc8efp-5},  // 92, 93
    {0x1.fec0b7170fff7p-1, -0x1.1db8f6d6a511ap-4}, {0x1.fe0d3b41815a2p-1, -0x1.64fd6b8c28107p-4},  // 94, 95
    {0x1.fd31f94f867c7p-1, -0x1.ac2609b3c5762p-4}, {0x1.fc2f025a23e8cp-1, -0x1.f32d44c4f62cbp-4},  // 96, 97
    {0x1.fb046a930947ap-1, -0x1.1d06c968d9e16p-3}, {0x1.f9b24942fe45cp-1, -0x1.4060b67a85373p-3},  // 98, 99
    {0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7388p-3}, {0x1.f697d6938b6c2p-1, -0x1.86c6ddd76624fp-3},  // 100, 101
    {0x1.f4cfc327a008p-1, -0x1.a9cd9ac4258f6p-3}, {0x1.f2e0a214e870fp-1, -0x1.ccb3236cdc676p-3},  // 102, 103
    {0x1.f0ca99f79ba25p-1, -0x1.ef74bf2e4b917p-3}, {0x1.ee8dd4748bf15p-1, -0x1.0907dc1930692p-2},  // 104, 105
    {0x1.ec2a7e35e7b8p-1, -0x1.1a40add328e27p-2}, {0x1.e9a0c6e7bdb2p-1, -0x1.2b637cf83d5c6p-2},  // 106, 107
    {0x1.e6f0e134455p-1, -0x1.3c6ef372fe94ep-2}, {0x1.e41b02bfeb4cbp-1, -0x1.4d61bd000cdd7p-2},  // 108, 109
    {0x1.e11f642522d1cp-1, -0x1.5e3a8748a0bf1p-2}, {0x1.ddfe40effb806p-1, -0x1.6ef801fced338p-2},  // 110, 111
    {0x1.dab7d7997cb58p-1, -0x1.7f98deee5967ep-2}, {0x1.d74c6982c666fp-1, -0x1.901bd2298ffa8p-2},  // 112, 113
    {0x1.d3bc3aeff7f96p-1, -0x1.a07f921061acfp-2}, {0x1.d0079302dd768p-1, -0x1.b0c2d77379851p-2},  // 114, 115
    {0x1.cc2ebbb5638c9p-1, -0x1.c0e45dabe05cap-2}, {0x1.c83201d3d2c6dp-1, -0x1.d0e2e2b44dep-2},  // 116, 117
    {0x1.c411b4f6d2707p-1, -0x1.e0bd27424507bp-2}, {0x1.bfce277d339c7p-1, -0x1.f071eedefa0ecp-2},  // 118, 119
    {0x1.bb67ae8584cabp-1, -0x1.ffffffffffffcp-2}, {0x1.b6dea1e76eadep-1, -0x1.07b3120fddf14p-1},  // 120, 121
    {0x1.b2335c2cda946p-1, -0x1.0f5193eacdd29p-1}, {0x1.ad663a8ae2fdcp-1, -0x1.16daed770771dp-1},  // 122, 123
    {0x1.a8779cda8eea5p-1, -0x1.1e4e88411fd11p-1}, {0x1.a367e59158746p-1, -0x1.25abcf87c4979p-1},  // 124, 125
    {0x1.9e3779b97f4a8p-1, -0x1.2cf2304755a5dp-1}, {0x1.98e6c0ea27a13p-1, -0x1.342119455beb7p-1},  // 126, 127
    {0x1.9376253f463d2p-1, -0x1.3b37fb1bdc939p-1}, {0x1.8de613515a329p-1, -0x1.4236484487abcp-1},  // 128, 129
    {0x1.8836fa2cf5039p-1, -0x1.491b7523c161dp-1}, {0x1.82694b4a11c38p-1, -0x1.4fe6f81384fd3p-1},  // 130, 131
    {0x1.7c7d7a833bec2p-1, -0x1.5698496e20bd8p-1}, {0x1.7673fe0c86983p-1, -0x1.5d2ee398c9c2ap-1},  // 132, 133
    {0x1.704d4e6a54d3bp-1, -0x1.63aa430e0730ep-1}, {0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1},  // 134, 135
    {0x1.63aa430e0730fp-1, -0x1.704d4e6a54d3ap-1}, {0x1.5d2ee398c9c2cp-1, -0x1.7673fe0c86982p-1},  // 136, 137
    {0x1.5698496e20bd9p-1, -0x1.7c7d7a833bec1p-1}, {0x1.4fe6f81384fd4p-1, -0x1.82694b4a11c37p-1},  // 138, 139
    {0x1.491b7523c161ep-1, -0x1.8836fa2cf5038p-1}, {0x1.4236484487acp-1, -0x1.8de613515a326p-1},  // 140, 141
    {0x1.3b37fb1bdc93ap-1, -0x1.9376253f463d1p-1}, {0x1.342119455beb5p-1, -0x1.98e6c0ea27a15p-1},  // 142, 143
    {0x1.2cf2304755a5fp-1, -0x1.9e3779b97f4a7p-1}, {0x1.25abcf87c497bp-1, -0x1.a367e59158745p-1},  // 144, 145
    {0x1.1e4e88411fd13p-1, -0x1.a8779cda8eea4p-1}, {0x1.16daed770771fp-1, -0x1.ad663a8ae2fdbp-1},  // 146, 147
    {0x1.0f5193eacdd2ap-1, -0x1.b2335c2cda945p-1}, {0x1.07b3120fddf15p-1, -0x1.b6dea1e76eaddp-1},  // 148, 149
    {0x1.fffffffffffffp-2, -0x1.bb67ae8584cabp-1}, {0x1.f071eedefa0efp-2, -0x1.bfce277d339c6p-1},  // 150, 151
    {0x1.e0bd274245077p-2, -0x1.c411b4f6d2708p-1}, {0x1.d0e2e2b44de02p-2, -0x1.c83201d3d2c6cp-1},  // 152, 153
    {0x1.c0e45dabe05c6p-2, -0x1.cc2ebbb5638cap-1}, {0x1.b0c2d7737985bp-2, -0x1.d0079302dd765p-1},  // 154, 155
    {0x1.a07f921061acep-2, -0x1.d3bc3aeff7f96p-1}, {0x1.901bd2298ffabp-2, -0x1.d74c6982c666fp-1},  // 156, 157
    {0x1.7f98deee59685p-2, -0x1.dab7d7997cb57p-1}, {0x1.6ef801fced33bp-2, -0x1.ddfe40effb805p-1},  // 158, 159
    {0x1.5e3a8748a0bf8p-2, -0x1.e11f642522d1bp-1}, {0x1.4d61bd000cddap-2, -0x1.e41b02bfeb4cbp-1},  // 160, 161
    {0x1.3c6ef372fe951p-2, -0x1.e6f0e134454ffp-1}, {0x1.2b637cf83d5cdp-2, -0x1.e9a0c6e7bdb1fp-1},  // 162, 163
    {0x1.1a40add328e32p-2, -0x1.ec2a7e35e7b7ep-1}, {0x1.0907dc193068dp-2, -0x1.ee8dd4748bf15p-1},  // 164, 165
    {0x1.ef74bf2e4b91dp-3, -0x1.f0ca99f79ba25p-1}, {0x1.ccb3236cdc67cp-3, -0x1.f2e0a214e870ep-1},  // 166, 167
    {0x1.a9cd9ac4258f5p-3, -0x1.f4cfc327a008p-1}, {0x1.86c6ddd766265p-3, -0x1.f697d6938b6c1p-1},  // 168, 169
    {0x1.63a1a7e0b7397p-3, -0x1.f838b8c811c17p-1}, {0x1.4060b67a85379p-3, -0x1.f9b24942fe45bp-1},  // 170, 171
    {0x1.1d06c968d9e24p-3, -0x1.fb046a9309479p-1}, {0x1.f32d44c4f62d8p-4, -0x1.fc2f025a23e8bp-1},  // 172, 173
    {0x1.ac2609b3c577fp-4, -0x1.fd31f94f867c6p-1}, {0x1.64fd6b8c28104p-4, -0x1.fe0d3b41815a2p-1},  // 174, 175
    {0x1.1db8f6d6a5138p-4, -0x1.fec0b7170fff6p-1}, {0x1.acbc748efc90ap-5, -0x1.ff4c5ed12e61dp-1},  // 176, 177
    {0x1.1de58c9f7dc4p-5, -0x1.ffb0278bf0567p-1}, {0x1.1df0b2b89dd89p-6, -0x1.ffec097f5af8ap-1},  // 178, 179
    {0x1.1a62633145c07p-53, -0x1p+0}, {-0x1.1df0b2b89dcc2p-6, -0x1.ffec097f5af8ap-1},  // 180, 181
    {-0x1.1de58c9f7dc1dp-5, -0x1.ffb0278bf0567p-1}, {-0x1.acbc748efc8e7p-5, -0x1.ff4c5ed12e61dp-1},  // 182, 183
    {-0x1.1db8f6d6a5126p-4, -0x1.fec0b7170fff6p-1}, {-0x1.64fd6b8c280f2p-4, -0x1.fe0d3b41815a2p-1},  // 184, 185
    {-0x1.ac2609b3c574ep-4, -0x1.fd31f94f867c7p-1}, {-0x1.f32d44c4f62c7p-4, -0x1.fc2f025a23e8cp-1},  // 186, 187
    {-0x1.1d06c968d9e0cp-3, -0x1.fb046a930947ap-1}, {-0x1.4060b67a8537p-3, -0x1.f9b24942fe45cp-1},  // 188, 189
    {-0x1.63a1a7e0b738ep-3, -0x1.f838b8c811c17p-1}, {-0x1.86c6ddd76624cp-3, -0x1.f697d6938b6c2p-1},  // 190, 191
    {-0x1.a9cd9ac4258ecp-3, -0x1.f4cfc327a008p-1}, {-0x1.ccb3236cdc674p-3, -0x1.f2e0a214e870fp-1},  // 192, 193
    {-0x1.ef74bf2e4b915p-3, -0x1.f0ca99f79ba25p-1}, {-0x1.0907dc1930689p-2, -0x1.ee8dd4748bf16p-1},  // 194, 195
    {-0x1.1a40add328e26p-2, -0x1.ec2a7e35e7b8p-1}, {-0x1.2b637cf83d5c8p-2, -0x1.e9a0c6e7bdb1fp-1},  // 196, 197
    {-0x1.3c6ef372fe94dp-2, -0x1.e6f0e134455p-1}, {-0x1.4d61bd000cdd6p-2, -0x1.e41b02bfeb4ccp-1},  // 198, 199
    {-0x1.5e3a8748a0bf4p-2, -0x1.e11f642522d1cp-1}, {-0x1.6ef801fced337p-2, -0x1.ddfe40effb806p-1},  // 200, 201
    {-0x1.7f98deee59681p-2, -0x1.dab7d7997cb58p-1}, {-0x1.901bd2298ffa7p-2, -0x1.d74c6982c666fp-1},  // 202, 203
    {-0x1.a07f921061ad1p-2, -0x1.d3bc3aeff7f95p-1}, {-0x1.b0c2d7737985p-2, -0x1.d0079302dd768p-1},  // 204, 205
    {-0x1.c0e45dabe05c9p-2, -0x1.cc2ebbb5638c9p-1}, {-0x1.d0e2e2b44ddffp-2, -0x1.c83201d3d2c6dp-1},  // 206, 207
    {-0x1.e0bd274245073p-2, -0x1.c411b4f6d2709p-1}, {-0x1.f071eedefa0e4p-2, -0x1.bfce277d339c9p-1},  // 208, 209
    {-0x1.0000000000001p-1, -0x1.bb67ae8584caap-1}, {-0x1.07b3120fddf1p-1, -0x1.b6dea1e76eaep-1},  // 210, 211
    {-0x1.0f5193eacdd29p-1, -0x1.b2335c2cda946p-1}, {-0x1.16daed770771dp-1, -0x1.ad663a8ae2fdcp-1},  // 212, 213
    {-0x1.1e4e88411fd11p-1, -0x1.a8779cda8eea5p-1}, {-0x1.25abcf87c4976p-1, -0x1.a367e59158749p-1},  // 214, 215
    {-0x1.2cf2304755a5dp-1, -0x1.9e3779b97f4a8p-1}, {-0x1.342119455beb7p-1, -0x1.98e6c0ea27a14p-1},  // 216, 217
    {-0x1.3b37fb1bdc935p-1, -0x1.9376253f463d4p-1}, {-0x1.4236484487abfp-1, -0x1.8de613515a327p-1},  // 218, 219
    {-0x1.491b7523c1619p-1, -0x1.8836fa2cf503cp-1}, {-0x1.4fe6f81384fd2p-1, -0x1.82694b4a11c38p-1},  // 220, 221
    {-0x1.5698496e20bd5p-1, -0x1.7c7d7a833bec4p-1}, {-0x1.5d2ee398c9c2ap-1, -0x1.7673fe0c86983p-1},  // 222, 223
    {-0x1.63aa430e0730ep-1, -0x1.704d4e6a54d3bp-1}, {-0x1.6a09e667f3bccp-1, -0x1.6a09e667f3bcep-1},  // 224, 225
    {-0x1.704d4e6a54d36p-1, -0x1.63aa430e07312p-1}, {-0x1.7673fe0c86984p-1, -0x1.5d2ee398c9c29p-1},  // 226, 227
    {-0x1.7c7d7a833becp-1, -0x1.5698496e20bdap-1}, {-0x1.82694b4a11c37p-1, -0x1.4fe6f81384fd4p-1},  // 228, 229
    {-0x1.8836fa2cf5038p-1, -0x1.491b7523c161ep-1}, {-0x1.8de613515a325p-1, -0x1.4236484487ac1p-1},  // 230, 231
    {-0x1.9376253f463d3p-1, -0x1.3b37fb1bdc937p-1}, {-0x1.98e6c0ea27a14p-1, -0x1.342119455beb6p-1},  // 232, 233
    {-0x1.9e3779b97f4a7p-1, -0x1.2cf2304755a5fp-1}, {-0x1.a367e59158745p-1, -0x1.25abcf87c497bp-1},  // 234, 235
    {-0x1.a8779cda8eea6p-1, -0x1.1e4e88411fd1p-1}, {-0x1.ad663a8ae2fd8p-1, -0x1.16daed7707723p-1},  // 236, 237
    {-0x1.b2335c2cda945p-1, -0x1.0f5193eacdd2bp-1}, {-0x1.b6dea1e76eadcp-1, -0x1.07b3120fddf16p-1},  // 238, 239
    {-0x1.bb67ae8584ca9p-1, -0x1.0000000000004p-1}, {-0x1.bfce277d339c4p-1, -0x1.f071eedefa0f7p-2},  // 240, 241
    {-0x1.c411b4f6d2708p-1, -0x1.e0bd274245078p-2}, {-0x1.c83201d3d2c6cp-1, -0x1.d0e2e2b44de03p-2},  // 242, 243
    {-0x1.cc2ebbb5638c8p-1, -0x1.c0e45dabe05cep-2}, {-0x1.d0079302dd765p-1, -0x1.b0c2d7737985cp-2},  // 244, 245
    {-0x1.d3bc3aeff7f96p-1, -0x1.a07f921061acfp-2}, {-0x1.d74c6982c666ep-1, -0x1.901bd2298ffacp-2},  // 246, 247
    {-0x1.dab7d7997cb57p-1, -0x1.7f98deee59686p-2}, {-0x1.ddfe40effb804p-1, -0x1.6ef801fced344p-2},  // 248, 249
    {-0x1.e11f642522d1cp-1, -0x1.5e3a8748a0bf2p-2}, {-0x1.e41b02bfeb4cbp-1, -0x1.4d61bd000cddbp-2},  // 250, 251
    {-0x1.e6f0e134454ffp-1, -0x1.3c6ef372fe952p-2}, {-0x1.e9a0c6e7bdb1ep-1, -0x1.2b637cf83d5cep-2},  // 252, 253
    {-0x1.ec2a7e35e7b81p-1, -0x1.1a40add328e24p-2}, {-0x1.ee8dd4748bf13p-1, -0x1.0907dc193069ep-2},  // 254, 255
    {-0x1.f0ca99f79ba25p-1, -0x1.ef74bf2e4b91fp-3}, {-0x1.f2e0a214e870ep-1, -0x1.ccb3236cdc67ep-3},  // 256, 257
    {-0x1.f4cfc327a007fp-1, -0x1.a9cd9ac425906p-3}, {-0x1.f697d6938b6c1p-1, -0x1.86c6ddd766267p-3},  // 258, 259
    {-0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7389p-3}, {-0x1.f9b24942fe45bp-1, -0x1.4060b67a8537bp-3},  // 260, 261
    {-0x1.fb046a9309479p-1, -0x1.1d06c968d9e27p-3}, {-0x1.fc2f025a23e8cp-1, -0x1.f32d44c4f62bdp-4},  // 262, 263
    {-0x1.fd31f94f867c7p-1, -0x1.ac2609b3c5764p-4}, {-0x1.fe0d3b41815a2p-1, -0x1.64fd6b8c28108p-4},  // 264, 265
    {-0x1.fec0b7170fff6p-1, -0x1.1db8f6d6a513cp-4}, {-0x1.ff4c5ed12e61dp-1, -0x1.acbc748efc952p-5},  // 266, 267
    {-0x1.ffb0278bf0566p-1, -0x1.1de58c9f7dc89p-5}, {-0x1.ffec097f5af8ap-1, -0x1.1df0b2b89de1ap-6},  // 268, 269
};

TEST(PortableMath, WholeDegreesGiveTheSameBitsEverywhere) {
    for (int degrees = 0; degrees < 270; degrees++) {
        const double theta = DegreesToRadians(degrees);
        EXPECT_EQ(PortableSin(theta), kWholeDegrees[degrees][0]) << degrees << " degrees";
        EXPECT_EQ(PortableCos(theta), kWholeDegrees[degrees][1]) << degrees << " degrees";
    }
}

}  // namespace
