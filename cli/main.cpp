/*
 * Hands the command line to RunDotwise, whose result becomes the exit code.
 */
#include "cli/Dotwise.h"

int main(int argc, char** argv) { return RunDotwise(argc, argv); }
