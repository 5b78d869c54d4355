// Without a window system there is nothing to show.
#include "resources/AboutBox.h"

void ShowAboutBox(const AboutRecord*) {}
