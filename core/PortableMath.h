// Sine, cosine and arc cosine computed by the program itself with plain IEEE
// double operations, so that every build (Linux, 32- and 64-bit Windows) gets
// the same bits whatever its C library does.
#pragma once

double PortableSin(double x);
double PortableCos(double x);
double PortableAcos(double x);

constexpr double kPi = 3.141592653589793;

// Degrees to radians the way the screens compute it: 0 for exactly 0,
// otherwise pi / (180 / degrees).
inline double DegreesToRadians(double degrees) { return degrees == 0.0 ? 0.0 : kPi / (180.0 / degrees); }
