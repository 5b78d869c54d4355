# Shared part of the mingw-w64 toolchain files. The including file sets
# DOTWISE_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of Debian's compilers lacks. Named explicitly so that the alternatives
# system cannot switch the compiler under us.
set(CMAKE_C_COMPILER ${DOTWISE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOTWISE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DOTWISE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DOTWISE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtimes in, so that neither Wine nor a host needs the
# mingw DLLs beside our programs and the plug-in.
set(DOTWISE_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${DOTWISE_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${DOTWISE_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${DOTWISE_STATIC_RUNTIME}")
