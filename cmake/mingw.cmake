# Cross-build for Windows with Debian's MinGW-w64, shared by the 32- and
# 64-bit toolchain files, which set ZEB_MINGW_PREFIX (the triplet),
# ZEB_MINGW_PROCESSOR and ZEB_MINGW_WINE (the Wine loader of that width)
# before including this. The posix-threads variant gives std::thread and
# std::mutex; libgcc, libstdc++ and winpthread are linked statically, so the
# DLLs and programs need nothing but the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZEB_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${ZEB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZEB_MINGW_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZEB_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZEB_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZEB_MINGW_STATIC_RUNTIME}")

# Programs built here run under Wine when CTest runs them. Debian keeps the
# 64-bit loader out of PATH, in Wine's library directory.
find_program(ZEB_WINE NAMES ${ZEB_MINGW_WINE} PATHS /usr/lib/wine NO_CACHE)
if(ZEB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_WINE})
endif()
