// Sine, cosine and arc cosine computed by the program itself with plain IEEE
// double operations, so that every build (Linux, 32- and 64-bit Windows) gets
// the same bits whatever its C library does: each returns the double nearest
// the exact value (NaN for infinities, NaN and acos beyond [-1, 1]).
#pragma once

double PortableSin(double x);
double PortableCos(double x);
double PortableAcos(double x);

// *theta = PortableAcos(x) and *sine = PortableSin(*theta), the same bits,
// cheaper than the two calls: the arc cosine has the sine at hand mostly.
void PortableAcosWithSin(double x, double* theta, double* sine);

// The slow paths alone, which the functions above take when their fast path
// cannot settle the rounding; for tests. Finite x with |x| >= 2^-26 for sine,
// >= 2^-27 for cosine, |x| < 1 for acos.
double PortableSinSlowPath(double x);
double PortableCosSlowPath(double x);
double PortableAcosSlowPath(double x);

constexpr double kPi = 3.141592653589793;

// Degrees to radians the way the screens compute it: 0 for exactly 0,
// otherwise pi / (180 / degrees).
inline double DegreesToRadians(double degrees) { return degrees == 0.0 ? 0.0 : kPi / (180.0 / degrees); }
