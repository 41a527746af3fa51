# Cross-build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
set(ZEB_MINGW_PREFIX i686-w64-mingw32)
set(ZEB_MINGW_PROCESSOR i686)
set(ZEB_MINGW_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
