#include "cli/Dotwise.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef _WIN32
// The Windows shells hand "*.png" over as it stands; the C runtime expands
// such patterns into file names, as a Unix shell would have.
extern "C" int _dowildcard;
int _dowildcard = -1;
#endif

int main(int argc, char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    // Large blocks from the heap, and kept there when freed: the next plane's
    // tables and lists take the memory of the last one's instead of fresh
    // pages, whose first touch costs more than filling them.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    return RunDotwise(argc, argv);
}
