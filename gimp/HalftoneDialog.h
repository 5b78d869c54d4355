// The filter's dialog: the settings in the groups of the plug-in's own dialog
// (type; ruling, angles and offset; anti-aliasing; tone) beside GIMP's
// preview of the drawable, with Reset, Cancel and OK. Plain GTK and the
// widgets every GIMP version's libgimpwidgets has.
#pragma once

#include <gtk/gtk.h>

#include "gimp/DrawableHalftone.h"

// Runs the dialog over `preview` (a GimpDrawablePreview of the target's
// drawable, made by the caller for its GIMP version); true for OK, with the
// chosen settings in *settings. The resolution is shown, not edited: it is
// the image's.
bool RunHalftoneDialog(GtkWidget* preview, const FilterTarget& target, HalftoneSettings* settings);
