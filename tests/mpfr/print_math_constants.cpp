// Prints the constants of core/PortableMath.cpp from MPFR: the table of
// sin(i/64) and cos(i/64) as double-doubles, the pieces of pi/2 and the bits of
// 2/pi and of pi/2 in 32-bit words. For checking or remaking them by hand.
#include <mpfr.h>

#include <cstdio>

namespace {

void PrintWords(mpfr_t x, int count) {
    mpfr_t whole;
    mpfr_init2(whole, 4000);
    for (int i = 0; i < count; ++i) {
        mpfr_mul_2ui(x, x, 32, MPFR_RNDN);
        mpfr_floor(whole, x);
        std::printf("0x%08lx,%s", mpfr_get_ui(whole, MPFR_RNDN), i % 8 == 7 ? "\n" : " ");
        mpfr_sub(x, x, whole, MPFR_RNDN);
    }
    std::printf("\n");
    mpfr_clear(whole);
}

}  // namespace

int main() {
    mpfr_t a, b;
    mpfr_inits2(4000, a, b, static_cast<mpfr_ptr>(nullptr));

    std::printf("sin(i/64), its low part, cos(i/64), its low part:\n");
    for (int i = 0; i <= 52; ++i) {
        mpfr_set_ui(a, i, MPFR_RNDN);
        mpfr_div_ui(a, a, 64, MPFR_RNDN);
        double parts[4];
        for (int k = 0; k < 2; ++k) {
            if (k == 0)
                mpfr_sin(b, a, MPFR_RNDN);
            else
                mpfr_cos(b, a, MPFR_RNDN);
            parts[2 * k] = mpfr_get_d(b, MPFR_RNDN);
            mpfr_sub_d(b, b, parts[2 * k], MPFR_RNDN);
            parts[2 * k + 1] = mpfr_get_d(b, MPFR_RNDN);
        }
        std::printf("{%a, %a, %a, %a},\n", parts[0], parts[1], parts[2], parts[3]);
    }

    mpfr_const_pi(a, MPFR_RNDN);
    mpfr_div_ui(a, a, 2, MPFR_RNDN);
    std::printf("pi/2 in 26-bit pieces and the rest (Cody-Waite):");
    mpfr_set(b, a, MPFR_RNDN);
    mpfr_t piece;
    mpfr_init2(piece, 26);
    for (int k = 0; k < 3; ++k) {
        mpfr_set(piece, b, MPFR_RNDN);
        std::printf(" %a", mpfr_get_d(piece, MPFR_RNDN));
        mpfr_sub(b, b, piece, MPFR_RNDN);
    }
    std::printf(" %a\n", mpfr_get_d(b, MPFR_RNDN));
    std::printf("pi/2 as three doubles:");
    mpfr_set(b, a, MPFR_RNDN);
    for (int k = 0; k < 3; ++k) {
        const double d = mpfr_get_d(b, MPFR_RNDN);
        std::printf(" %a", d);
        mpfr_sub_d(b, b, d, MPFR_RNDN);
    }
    std::printf("\n");

    std::printf("2/pi after the point:\n");
    mpfr_const_pi(b, MPFR_RNDN);
    mpfr_ui_div(b, 2, b, MPFR_RNDN);
    PrintWords(b, 100);
    std::printf("pi/2 after the point:\n");
    mpfr_sub_ui(b, a, 1, MPFR_RNDN);
    PrintWords(b, 40);

    mpfr_clears(a, b, piece, static_cast<mpfr_ptr>(nullptr));
    return 0;
}
