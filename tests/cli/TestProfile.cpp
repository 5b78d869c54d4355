#include "tests/cli/TestProfile.h"

#include <cstring>

std::vector<uint8_t> TestIccProfile(const char (&colourSpace)[5]) {
    // Header, two tags (the media white point, and noise as a copyright text
    // so that the profile does not compress below what libpng reads back).
    std::vector<uint8_t> profile(176 + 256, 0);
    auto put32 = [&profile](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) profile[at + k] = uint8_t(value >> (24 - 8 * k));
    };
    auto putText = [&profile](size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
    put32(0, uint32_t(profile.size()));
    put32(8, 0x02100000);  // version 2.1
    putText(12, "mntr");
    putText(16, colourSpace);
    putText(20, "XYZ ");
    putText(36, "acsp");
    put32(68, 0x0000F6D6);  // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 2);
    putText(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    putText(144, "cprt");
    put32(148, 176);
    put32(152, 256);
    putText(156, "XYZ ");
    put32(164, 0x0000F6D6);
    put32(168, 0x00010000);
    put32(172, 0x0000D32D);
    putText(176, "text");
    uint32_t seed = 7u;
    for (size_t i = 184; i < profile.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        profile[i] = uint8_t(seed >> 24);
    }
    return profile;
}
