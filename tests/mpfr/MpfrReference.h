// The correctly rounded reference (MPFR) and the arguments the proofs use,
// shared by the proof test and the program that writes the cross-build table.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "core/PortableMath.h"
#include "screens/DotCell.h"
#include "screens/Type0Screen.h"

enum class TrigFunction { Sin, Cos, Acos };

// The double nearest f(x), subnormals included.
inline double Reference(TrigFunction f, double x) {
    static const bool ranged = [] {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        return true;
    }();
    (void)ranged;
    mpfr_t y;
    mpfr_init2(y, 53);
    mpfr_set_d(y, x, MPFR_RNDN);
    int inexact = 0;
    switch (f) {
        case TrigFunction::Sin: inexact = mpfr_sin(y, y, MPFR_RNDN); break;
        case TrigFunction::Cos: inexact = mpfr_cos(y, y, MPFR_RNDN); break;
        case TrigFunction::Acos: inexact = mpfr_acos(y, y, MPFR_RNDN); break;
    }
    mpfr_subnormalize(y, inexact, MPFR_RNDN);
    const double result = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(y);
    return result;
}

inline double Portable(TrigFunction f, double x) {
    switch (f) {
        case TrigFunction::Sin: return PortableSin(x);
        case TrigFunction::Cos: return PortableCos(x);
        default: return PortableAcos(x);
    }
}

inline const char* Name(TrigFunction f) {
    return f == TrigFunction::Sin ? "sin" : f == TrigFunction::Cos ? "cos" : "acos";
}

// Random finite arguments from a fixed seed. Sine and cosine: every binade
// from 2^-1074 to 2^1023, half of them in [2^-30, 2^12) where the screens
// work; arc cosine: a third uniform in [-1, 1], a third 1 - 2^-k u (near ±1)
// and a third 2^-k u (near 0), of either sign.
inline std::vector<double> RandomArguments(TrigFunction f, size_t count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<double> xs;
    xs.reserve(count);
    auto unit = [&] { return double(random() >> 11) * 0x1p-53; };  // [0, 1)
    while (xs.size() < count) {
        double x;
        if (f != TrigFunction::Acos) {
            const int exponent = (random() & 1) != 0 ? int(random() % 2098) - 1074 : int(random() % 42) - 30;
            x = std::ldexp(1.0 + unit(), exponent);
            if (!std::isfinite(x)) continue;
        } else {
            switch (random() % 3) {
                case 0: x = 2.0 * unit() - 1.0; break;
                case 1: x = 1.0 - std::ldexp(unit(), -int(random() % 54)); break;
                default: x = std::ldexp(unit(), -int(random() % 80)); break;
            }
        }
        xs.push_back((random() & 1) != 0 ? -x : x);
    }
    return xs;
}

// The arguments the dot-area cell gives acos, over the cells the screens
// build: type 0 at resolutions and rulings with its enlargements, type 1 with
// whole cell sides; plain and supersampled by every quality. Each distinct
// value once. `maxSide` bounds the tables walked.
inline std::vector<double> DotCellRingCosines(int64_t maxSide) {
    std::vector<double> diameters;
    for (double resolution : {72.0, 96.0, 150.0, 300.0, 350.0, 600.0, 1200.0})
        for (int32_t lines : {10, 30, 45, 60, 85, 120})
            for (int32_t scale : {0, 25, 100}) {
                const ScreenGeometry g = ScreenCellGeometry(resolution, lines, scale);
                diameters.push_back(g.halfDiagonal + g.halfDiagonal);
            }
    for (int side = 1; side <= 64; ++side) diameters.push_back(double(side) * 1.4142135623730951);

    std::unordered_set<uint64_t> seen;
    std::vector<double> cosines;
    for (double diameter : diameters)
        for (int quality = 1; quality <= 16; ++quality) {
            const DotCellGeometry g = DotCellGeometryFor(diameter, quality > 1, quality);
            if (g.n > maxSide) continue;
            for (int64_t i = 0; i < g.n; ++i)
                for (int64_t j = 0; j <= i; ++j) {
                    const double d = DotCellDistance(g, i, j);
                    if (!InDotCellRing(g, d)) continue;
                    const double c = DotCellRingCosine(g, d);
                    uint64_t bits;
                    std::memcpy(&bits, &c, sizeof bits);
                    if (seen.insert(bits).second) cosines.push_back(c);
                }
        }
    return cosines;
}
