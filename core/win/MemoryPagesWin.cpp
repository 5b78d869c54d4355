#include "core/Memory.h"

// Large pages on Windows need a privilege hosts do not grant: ordinary pages.
void PreferLargePages(void*, size_t) {}
