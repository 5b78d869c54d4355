// The About box: product name, version, notice and description, closed by a
// click anywhere on it.
#pragma once

#include "host/HostInterface.h"

// Runs the box modally, owned by the host window in about->platformData.
void ShowAboutBox(const AboutRecord* about);
