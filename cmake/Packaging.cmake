# Packages, made by scripts/package.sh: from the native build a .deb of what it
# installs (dotwise, dotwise-testchart, the man page and the bash completion,
# and, where they were built, the GEGL operation and the GIMP filter in the
# system's GEGL and GIMP plug-in folders),
# from the 64-bit Windows build a zip of both plug-ins, the 64-bit dotwise.exe
# and the README, in one folder, where dotwise.exe finds its plug-in.

# The version dotwise --version prints.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/ProductInfo.h version_line REGEX "^#define DW_PRODUCT_VERSION \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" DOTWISE_VERSION "${version_line}")
if(NOT DOTWISE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "project() says version ${PROJECT_VERSION}, resources/ProductInfo.h ${DOTWISE_VERSION}")
endif()

set(CPACK_PACKAGE_NAME dotwise)
set(CPACK_PACKAGE_VERSION ${DOTWISE_VERSION})
set(CPACK_PACKAGE_VENDOR Velmar)
set(CPACK_PACKAGE_CONTACT Velmar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "amplitude-modulated halftones of images")
# Lines as a package's description wants them, at most 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "dotwise turns PNG, TIFF, JPEG, WebP, PAM and PNM images into halftones of"
       "round dots or threshold tiles, at a chosen ruling and angle per colour"
       "channel, one file at a time or in batches. It can also give a printed CMYK"
       "look and write the dots as vectors (SVG, PDF). The GEGL operation"
       "dotwise:halftone and the GIMP filter Filters > Distorts > Dotwise Halftone"
       "give the same pixels inside every GEGL program and GIMP 2.10.")
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The library packages, from the binaries themselves (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(CPack)
  return()
endif()

# Each Windows build installs its dotwise.exe, its plug-in and the README.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT docs)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(DOTWISE_WIN32_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/win32 CACHE PATH
      "The 32-bit Windows build whose plug-in goes into the zip")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dotwise-${DOTWISE_VERSION}-windows)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${DOTWISE_WIN32_BUILD_DIR};Dotwise;plugin;/" "${CMAKE_BINARY_DIR};Dotwise;ALL;/")
  include(CPack)
endif()
