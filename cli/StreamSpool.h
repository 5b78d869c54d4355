// Inputs that are not regular files (pipes, terminals, devices) are copied
// into a temporary file before a reader sees them: the readers can then seek,
// and their guards compare what a header promises with the true size of the
// input. The copy goes no further than a file of the image its header
// declares can reach, and a stop ends it at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Copies the stream on `fd` into a temporary file, once its first bytes have
// named a format this build reads, as far as the format's header lets a file
// of its image reach (or to the stream's end, when that comes first). The
// file is positioned at its start. Null with a one-line reason in `error`
// when the first bytes name no format ("not a PNG, ... file"), when the copy
// fails, or when `stopRequested` (may be null; asked between chunks and
// every few hundredths of a second while the stream is silent) answers true
// ("cancelled").
FILE* SpoolStream(int fd, bool (*stopRequested)(), std::string* error);
