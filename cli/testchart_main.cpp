/*
 * Hands the command line to RunTestChart, whose result becomes the exit code.
 */
#include "cli/TestChart.h"

int main(int argc, char** argv) { return RunTestChart(argc, argv); }
