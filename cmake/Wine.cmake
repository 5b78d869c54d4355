# Cross-built Windows programs (tests, test discovery) run under Wine, in a
# prefix of their own inside the build directory. scripts/wine-run.sh sets up
# the prefix on first use and the environment on every run.
if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DOTWISE_WINE wine)
  if(NOT DOTWISE_WINE)
    message(WARNING "wine not found: the Windows tests will build but cannot run (scripts/install-deps.sh installs it)")
  endif()
  set(DOTWISE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of this build's tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${DOTWISE_WINEPREFIX})
endif()
