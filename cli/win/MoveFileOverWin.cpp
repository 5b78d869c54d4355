// Windows' rename() does not replace an existing file; MoveFileEx does.
#include <windows.h>

#include <cerrno>

#include "cli/OutputFiles.h"

bool MoveFileOver(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = EACCES;
    return false;
}
