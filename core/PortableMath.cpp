// Sine, cosine and arc cosine after fdlibm (FreeBSD msun / musl): argument
// reduction by pi/2, the minimax kernels on [-pi/4, pi/4] and the rational
// arc cosine. Written with plain double operations only (no long double, no
// fused multiply-add), so every SSE2 build returns the same bits; the error is
// below one ulp for every finite argument.
//
// The method and the coefficients are taken from fdlibm:
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunSoft, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================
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

// The upper word without the sign: exponent and the top 20 mantissa bits.
uint32_t MagnitudeWord(double x) { return uint32_t(Bits(x) >> 32) & 0x7fffffffu; }

// x × 2^n, exact while the result stays normal (all that the reduction needs).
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

// sin(x + y) for |x| <= pi/4, y the tail of x (ignored when hasTail is false).
double KernelSin(double x, double y, bool hasTail) {
    const double S1 = -1.66666666666666324348e-01;  // 0xBFC55555 55555549
    const double S2 = 8.33333333332248946124e-03;   // 0x3F811111 1110F8A6
    const double S3 = -1.98412698298579493134e-04;  // 0xBF2A01A0 19C161D5
    const double S4 = 2.75573137070700676789e-06;   // 0x3EC71DE3 57B1FE7D
    const double S5 = -2.50507602534068634195e-08;  // 0xBE5AE5E6 8A2B9CEB
    const double S6 = 1.58969099521155010221e-10;   // 0x3DE5D93A 5ACFD57C
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    if (!hasTail) return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi/4, y the tail of x.
double KernelCos(double x, double y) {
    const double C1 = 4.16666666666666019037e-02;   // 0x3FA55555 5555554C
    const double C2 = -1.38888888888741095749e-03;  // 0xBF56C16C 16C15177
    const double C3 = 2.48015872894767294178e-05;   // 0x3EFA01A0 19CB1590
    const double C4 = -2.75573143513906633035e-07;  // 0xBE927E4F 809C52AD
    const double C5 = 2.08757232129817482790e-09;   // 0x3E21EE9E BDB4B1C4
    const double C6 = -1.13596475577881948265e-11;  // 0xBDA8FAE9 BE8838D4
    const double z = x * x;
    double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// Bits of 2/pi after the binary point, 24 to an entry: enough for every
// double exponent.
const int32_t kTwoOverPi[] = {
    0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62, 0x95993C, 0x439041, 0xFE5163, 0xABDEBB, 0xC561B7,
    0x246E3A, 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129, 0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C,
    0x7026B4, 0x5F7E41, 0x3991D6, 0x398353, 0x39F49C, 0x845F8B, 0xBDF928, 0x3B1FF8, 0x97FFDE, 0x05980F, 0xEF2F11,
    0x8B5A0A, 0x6D1F6D, 0x367ECF, 0x27CB09, 0xB74F46, 0x3F669E, 0x5FEA2D, 0x7527BA, 0xC7EBE5, 0xF17B3D, 0x0739F7,
    0x8A5292, 0xEA6BFB, 0x5FB11F, 0x8D5D08, 0x560330, 0x46FC7B, 0x6BABF0, 0xCFBC20, 0x9AF436, 0x1DA9E3, 0x91615E,
    0xE61B08, 0x659985, 0x5F14A0, 0x68408D, 0xFFD880, 0x4D7327, 0x310606, 0x1556CA, 0x73A8C9, 0x60E27B, 0xC08C6B,
};

// pi/2 cut into pieces of 24 bits.
const double kPiOver2Pieces[] = {
    1.57079625129699707031e+00,  // 0x3FF921FB 40000000
    7.54978941586159635335e-08,  // 0x3E74442D 00000000
    5.39030252995776476554e-15,  // 0x3CF84698 80000000
    3.28200341580791294123e-22,  // 0x3B78CC51 60000000
    1.27065575308067607349e-29,  // 0x39F01B83 80000000
};

const double kTwo24 = 0x1p24;
const double kTwoMinus24 = 0x1p-24;

// Payne-Hanek reduction of a large positive x given as x[0..nx-1], 24-bit
// pieces, x[0] scaled by 2^e0: y[0] + y[1] = x - n × pi/2; returns n mod 8.
int ReduceLarge(const double* x, double* y, int e0, int nx) {
    const int jk = 4;  // terms of 2/pi beyond the ones that give whole multiples of 8
    const int jp = jk;
    const int jx = nx - 1;
    int jv = (e0 - 3) / 24;
    if (jv < 0) jv = 0;
    int q0 = e0 - 24 * (jv + 1);

    double f[20], q[20], fq[20];
    int32_t iq[20];
    for (int i = 0, j = jv - jx; i <= jx + jk; i++, j++) f[i] = j < 0 ? 0.0 : double(kTwoOverPi[j]);
    for (int i = 0; i <= jk; i++) {
        double fw = 0.0;
        for (int j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
        q[i] = fw;
    }

    int jz = jk;
    int n;
    int ih;
    double z;
    for (;;) {
        // Distill q[] into 24-bit integers, lowest first.
        int i = 0;
        z = q[jz];
        for (int j = jz; j > 0; i++, j--) {
            const double fw = double(int32_t(kTwoMinus24 * z));
            iq[i] = int32_t(z - kTwo24 * fw);
            z = q[j - 1] + fw;
        }

        z = ScaleByPowerOfTwo(z, q0);
        z -= 8.0 * std::floor(z * 0.125);  // whole multiples of 8 do not matter
        n = int32_t(z);
        z -= double(n);
        ih = 0;
        if (q0 > 0) {
            const int32_t top = iq[jz - 1] >> (24 - q0);
            n += top;
            iq[jz - 1] -= top << (24 - q0);
            ih = iq[jz - 1] >> (23 - q0);
        } else if (q0 == 0) {
            ih = iq[jz - 1] >> 23;
        } else if (z >= 0.5) {
            ih = 2;
        }

        if (ih > 0) {  // fraction >= 0.5: take n + 1 and the negative remainder
            n += 1;
            int carry = 0;
            for (int k = 0; k < jz; k++) {
                const int32_t j = iq[k];
                if (carry == 0) {
                    if (j != 0) {
                        carry = 1;
                        iq[k] = 0x1000000 - j;
                    }
                } else {
                    iq[k] = 0xffffff - j;
                }
            }
            if (q0 == 1) iq[jz - 1] &= 0x7fffff;
            if (q0 == 2) iq[jz - 1] &= 0x3fffff;
            if (ih == 2) {
                z = 1.0 - z;
                if (carry != 0) z -= ScaleByPowerOfTwo(1.0, q0);
            }
        }

        // All fraction bits cancelled so far: take more terms of 2/pi.
        if (z != 0.0) break;
        int32_t any = 0;
        for (int k = jz - 1; k >= jk; k--) any |= iq[k];
        if (any != 0) break;
        int more = 1;
        while (iq[jk - more] == 0) more++;
        for (int k = jz + 1; k <= jz + more; k++) {
            f[jx + k] = double(kTwoOverPi[jv + k]);
            double fw = 0.0;
            for (int j = 0; j <= jx; j++) fw += x[j] * f[jx + k - j];
            q[k] = fw;
        }
        jz += more;
    }

    if (z == 0.0) {  // drop the zero pieces at the end
        jz -= 1;
        q0 -= 24;
        while (iq[jz] == 0) {
            jz--;
            q0 -= 24;
        }
    } else {
        z = ScaleByPowerOfTwo(z, -q0);
        if (z >= kTwo24) {
            const double fw = double(int32_t(kTwoMinus24 * z));
            iq[jz] = int32_t(z - kTwo24 * fw);
            jz += 1;
            q0 += 24;
            iq[jz] = int32_t(fw);
        } else {
            iq[jz] = int32_t(z);
        }
    }

    double fw = ScaleByPowerOfTwo(1.0, q0);
    for (int i = jz; i >= 0; i--) {
        q[i] = fw * double(iq[i]);
        fw *= kTwoMinus24;
    }
    for (int i = jz; i >= 0; i--) {
        fw = 0.0;
        for (int k = 0; k <= jp && k <= jz - i; k++) fw += kPiOver2Pieces[k] * q[i + k];
        fq[jz - i] = fw;
    }

    fw = 0.0;
    for (int i = jz; i >= 0; i--) fw += fq[i];
    y[0] = ih == 0 ? fw : -fw;
    fw = fq[0] - fw;
    for (int i = 1; i <= jz; i++) fw += fq[i];
    y[1] = ih == 0 ? fw : -fw;
    return n & 7;
}

// y[0] + y[1] = x - n × pi/2 with |y| <= pi/4 (about); returns n. For |x|
// beyond pi/4 and finite.
int ReduceByPiOver2(double x, double* y) {
    const double invPiOver2 = 6.36619772367581382433e-01;  // 0x3FE45F30 6DC9C883
    const double pio2_1 = 1.57079632673412561417e+00;      // first 33 bits of pi/2
    const double pio2_1t = 6.07710050650619224932e-11;     // pi/2 - pio2_1
    const double pio2_2 = 6.07710050630396597660e-11;      // second 33 bits
    const double pio2_2t = 2.02226624879595063154e-21;     // pi/2 - (pio2_1 + pio2_2)
    const double pio2_3 = 2.02226624871116645580e-21;      // third 33 bits
    const double pio2_3t = 8.47842766036889956997e-32;     // pi/2 - (pio2_1 + pio2_2 + pio2_3)

    const uint32_t ix = MagnitudeWord(x);
    if (ix < 0x413921fb) {  // |x| < 2^20 × pi/2: Cody-Waite with n × pio2 exact
        // Round to the nearest integer by the 1.5 × 2^52 trick.
        const double fn = (x * invPiOver2 + 0x1.8p52) - 0x1.8p52;
        const int n = int32_t(fn);
        double r = x - fn * pio2_1;
        double w = fn * pio2_1t;
        const int exponent = int(ix >> 20);
        y[0] = r - w;
        int lost = exponent - int((MagnitudeWord(y[0]) >> 20) & 0x7ff);
        if (lost > 16) {  // cancellation: a second round, good to 118 bits
            double t = r;
            w = fn * pio2_2;
            r = t - w;
            w = fn * pio2_2t - ((t - r) - w);
            y[0] = r - w;
            lost = exponent - int((MagnitudeWord(y[0]) >> 20) & 0x7ff);
            if (lost > 49) {  // a third round, good to 151 bits
                t = r;
                w = fn * pio2_3;
                r = t - w;
                w = fn * pio2_3t - ((t - r) - w);
                y[0] = r - w;
            }
        }
        y[1] = (r - y[0]) - w;
        return n;
    }

    // Split |x| into three 24-bit pieces with x[0] scaled by 2^e0.
    const int e0 = int(ix >> 20) - 1046;
    double z = FromBits((uint64_t(ix - (uint32_t(e0) << 20)) << 32) | (Bits(x) & 0xffffffffu));
    double pieces[3];
    for (int i = 0; i < 2; i++) {
        pieces[i] = double(int32_t(z));
        z = (z - pieces[i]) * kTwo24;
    }
    pieces[2] = z;
    int nx = 3;
    while (pieces[nx - 1] == 0.0) nx--;
    double ty[2];
    const int n = ReduceLarge(pieces, ty, e0, nx);
    if (x < 0.0) {
        y[0] = -ty[0];
        y[1] = -ty[1];
        return -n;
    }
    y[0] = ty[0];
    y[1] = ty[1];
    return n;
}

}  // namespace

double PortableSin(double x) {
    const uint32_t ix = MagnitudeWord(x);
    if (ix <= 0x3fe921fb) {             // |x| <= pi/4
        if (ix < 0x3e500000) return x;  // |x| < 2^-26: sin x rounds to x (keeps -0)
        return KernelSin(x, 0.0, false);
    }
    if (ix >= 0x7ff00000) return x - x;  // inf or NaN: NaN
    double y[2];
    switch (ReduceByPiOver2(x, y) & 3) {
        case 0: return KernelSin(y[0], y[1], true);
        case 1: return KernelCos(y[0], y[1]);
        case 2: return -KernelSin(y[0], y[1], true);
        default: return -KernelCos(y[0], y[1]);
    }
}

double PortableCos(double x) {
    const uint32_t ix = MagnitudeWord(x);
    if (ix <= 0x3fe921fb) {               // |x| <= pi/4
        if (ix < 0x3e46a09e) return 1.0;  // |x| < 2^-27 × sqrt 2: cos x rounds to 1
        return KernelCos(x, 0.0);
    }
    if (ix >= 0x7ff00000) return x - x;
    double y[2];
    switch (ReduceByPiOver2(x, y) & 3) {
        case 0: return KernelCos(y[0], y[1]);
        case 1: return -KernelSin(y[0], y[1], true);
        case 2: return -KernelCos(y[0], y[1]);
        default: return KernelSin(y[0], y[1], true);
    }
}

double PortableAcos(double x) {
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

    const uint32_t ix = MagnitudeWord(x);
    if (ix >= 0x3ff00000) {  // |x| >= 1, inf or NaN
        if (x == 1.0) return 0.0;
        if (x == -1.0) return pi + 2.0 * pio2_lo;
        return (x - x) / (x - x);  // NaN
    }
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
