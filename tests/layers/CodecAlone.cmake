# Compiles every source and every header of the codec with nothing of ours on
# the include path but copies of codec/ and records/, so that an include of
# any other directory of ours (the platform's win32.h above all) fails, and
# the records header on its own as well. Copies, not links: a path relative
# to a codec file then stays inside the copy too.
#   ZEB_SOURCE_DIR  the repository       ZEB_WORK_DIR  scratch directory
#   ZEB_CXX         the compiler         ZEB_CXX_FLAGS its flags, as a command line
cmake_minimum_required(VERSION 3.25)

set(include "${ZEB_WORK_DIR}/include")
file(REMOVE_RECURSE "${ZEB_WORK_DIR}")
foreach(dir codec records)
  file(COPY "${ZEB_SOURCE_DIR}/ZebSaveBmp/${dir}" DESTINATION "${include}/ZebSaveBmp")
endforeach()

# A header is checked in a unit of its own, so that each carries its own
# includes, and one that no source includes is checked too.
set(units)
file(GLOB headers RELATIVE "${include}"
  "${include}/ZebSaveBmp/codec/*.h" "${include}/ZebSaveBmp/records/*.h")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(unit "${ZEB_WORK_DIR}/headers/${name}.cpp")
  file(WRITE "${unit}" "#include \"${header}\"\n")
  list(APPEND units "${unit}")
endforeach()
file(GLOB sources "${include}/ZebSaveBmp/codec/*.cpp")
list(APPEND units ${sources})
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no codec sources under ${ZEB_SOURCE_DIR}/ZebSaveBmp/codec")
endif()

separate_arguments(flags UNIX_COMMAND "${ZEB_CXX_FLAGS}")
set(failed)
foreach(unit IN LISTS units)
  execute_process(
    COMMAND ${ZEB_CXX} ${flags} -fsyntax-only -I "${include}" "${unit}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    file(RELATIVE_PATH shown "${ZEB_WORK_DIR}" "${unit}")
    list(APPEND failed "${shown}")
    message("${shown}:\n${out}")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n  " failed)
  message(FATAL_ERROR "with only codec/ and records/ of ours on the include path, these fail:\n  ${failed}")
endif()
list(LENGTH units count)
message("${count} units of the codec and the records compile with those alone")
