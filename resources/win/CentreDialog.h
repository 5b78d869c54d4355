// Places a dialog on the desktop: centred horizontally, with one third of the
// free vertical space above it. Size and z-order stay.
#pragma once

#include <windows.h>

void CentreDialog(HWND window);
