// Writes tests/data/portable_math_cases.inc: arguments with the bits of their
// correctly rounded sin, cos or acos from MPFR, which every build must
// reproduce. Run by scripts/update-math-cases.sh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/mpfr/MpfrReference.h"

namespace {

uint64_t BitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

void Write(FILE* out, TrigFunction f, double x, const char* note) {
    std::fprintf(out, "{%d, 0x%016llxu, 0x%016llxu},  // %s %s\n", int(f), (unsigned long long)BitsOf(x),
                 (unsigned long long)BitsOf(Reference(f, x)), Name(f), note);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_math_cases OUTPUT\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// function (0 sin, 1 cos, 2 acos), argument bits, bits of the correctly rounded\n"
                      "// result (MPFR); from scripts/update-math-cases.sh\n");
    char note[32];
    for (int degrees = -360; degrees <= 720; ++degrees) {
        std::snprintf(note, sizeof note, "%d degrees", degrees);
        Write(out, TrigFunction::Sin, DegreesToRadians(degrees), note);
        Write(out, TrigFunction::Cos, DegreesToRadians(degrees), note);
    }
    const std::vector<double> cosines = DotCellRingCosines(200);
    for (size_t i = 0; i < cosines.size(); i += cosines.size() / 500 + 1) {
        Write(out, TrigFunction::Acos, cosines[i], "ring sample");
        Write(out, TrigFunction::Sin, PortableAcos(cosines[i]), "ring sample's angle");
    }
    for (TrigFunction f : {TrigFunction::Sin, TrigFunction::Cos, TrigFunction::Acos})
        for (double x : RandomArguments(f, 700, 1234)) Write(out, f, x, "random");
    std::fclose(out);
    return 0;
}
