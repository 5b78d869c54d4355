// The product's texts, in one place: the About box, the version block and the
// property list take them from here. Plain macros, so that they concatenate
// into the About text at compile time.
#pragma once

#define DW_PRODUCT_NAME "Dotwise"
#define DW_PRODUCT_VERSION "1.1.0"
#define DW_PRODUCT_VERSION_MAJOR 1
#define DW_PRODUCT_VERSION_MINOR 1
#define DW_PRODUCT_VERSION_PATCH 0
#define DW_PRODUCT_DESCRIPTION "Convert to halftone"
#define DW_PRODUCT_NOTICE "Copyright (C) 2026 Velmar"
#define DW_PRODUCT_FILE_NAME "Dotwise.8bf"
#define DW_PRODUCT_MENU_NAME "Dotwise..."
#define DW_PRODUCT_CATEGORY "VelmarPlug"

// The About box's text: one line each, an empty line between them.
#define DW_ABOUT_TEXT \
    DW_PRODUCT_NAME "\n\n" DW_PRODUCT_VERSION "\n\n" DW_PRODUCT_NOTICE "\n\n" DW_PRODUCT_DESCRIPTION
