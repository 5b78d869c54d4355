#include "cli/Dotwise.h"

#ifdef _WIN32
// The Windows shells hand "*.png" over as it stands; the C runtime expands
// such patterns into file names, as a Unix shell would have.
extern "C" int _dowildcard;
int _dowildcard = -1;
#endif

int main(int argc, char** argv) { return RunDotwise(argc, argv); }
