# Moves the debug information of every DLL and program in ZEB_DIR into
# <name>.debug files in ZEB_DEBUG_DIR, strips the originals and links each to
# its .debug file (--add-gnu-debuglink: the file's name and checksum, which a
# debugger looks for beside the binary).
#   cmake -DZEB_OBJCOPY=... -DZEB_STRIP=... -DZEB_DIR=... -DZEB_DEBUG_DIR=... -P SplitDebugInfo.cmake
foreach(var ZEB_OBJCOPY ZEB_STRIP ZEB_DIR ZEB_DEBUG_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "SplitDebugInfo.cmake needs ${var}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${ZEB_DEBUG_DIR})
file(GLOB binaries ${ZEB_DIR}/*.dll ${ZEB_DIR}/*.exe)
if(NOT binaries)
  message(FATAL_ERROR "no DLL or program in ${ZEB_DIR}")
endif()
function(zeb_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  set(debug ${ZEB_DEBUG_DIR}/${name}.debug)
  zeb_run(${ZEB_OBJCOPY} --only-keep-debug ${binary} ${debug})
  zeb_run(${ZEB_STRIP} --strip-all ${binary})
  zeb_run(${ZEB_OBJCOPY} --add-gnu-debuglink=${debug} ${binary})
endforeach()
