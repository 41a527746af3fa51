# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# tested under wine64.
set(ZEB_MINGW_PREFIX x86_64-w64-mingw32)
set(ZEB_MINGW_PROCESSOR x86_64)
set(ZEB_MINGW_WINE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
