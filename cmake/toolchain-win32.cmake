# 32-bit Windows with Debian's mingw-w64 cross compiler. CompilerFlags.cmake
# adds -msse2 -mfpmath=sse to every target of this build.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(DOTWISE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
