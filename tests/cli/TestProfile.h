// A small ICC profile for the image tests of every build.
#pragma once

#include <cstdint>
#include <vector>

// A small ICC profile that libpng accepts, for the colour space 'GRAY', 'RGB '
// or 'CMYK'.
std::vector<uint8_t> TestIccProfile(const char (&colourSpace)[5]);
