# What a consumer or a packager gets from ZebSaveBmp, by ZEB_MODE:
# - installed: the package installed from ZEB_BUILD_DIR. Installs the build
#   into a prefix of its own, builds the host in this directory against it
#   (find_package, and pkg-config when it is there), runs it, and checks the
#   files it saved with the installed zebsavebmp program. Nothing but the
#   prefix is on the host's paths.
# - subdirectory: the sources of ZEB_SOURCE_DIR under add_subdirectory
#   (subdirectory/). Builds the consumer through the alias targets and runs
#   it; installs the parent and finds nothing of ours there; then asks for our
#   program and install rules and finds them.
# - no-testing: a packager's configure of ZEB_SOURCE_DIR with BUILD_TESTING
#   off, which asks for no tests even with ZEB_BUILD_TESTS on.
# No host sets a C++ standard: at the compiler's default, it builds only
# because the package asks for the headers' C++20.
#   ZEB_WORK_DIR   scratch directory       ZEB_HOST_DIR  this directory
#   ZEB_GENERATOR, ZEB_CC, ZEB_CXX, ZEB_CXX_FLAGS
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The file is a .bmp as the installed program reads it: whole, and loadable.
function(check_bmp path)
  run("zebsavebmp info ${path}" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      "${prefix}/bin/zebsavebmp" info "${path}")
  if(NOT run_output MATCHES "\\(the file's length\\)" OR NOT run_output MATCHES "CDibData::Load: takes it")
    message(FATAL_ERROR "${path} is not a whole, loadable .bmp file:\n${run_output}")
  endif()
endfunction()

# The files under a prefix, relative to it.
function(installed_files prefix out)
  file(GLOB_RECURSE files RELATIVE "${prefix}" "${prefix}/*")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${ZEB_WORK_DIR}")
file(MAKE_DIRECTORY "${ZEB_WORK_DIR}")

# A compiler that defaults to C++20 already would build either host anyway.
run("the compiler's predefined macros" "${ZEB_CXX}" -dM -E -x c++ /dev/null)
if(run_output MATCHES "#define __cplusplus ([0-9]+)L" AND CMAKE_MATCH_1 GREATER_EQUAL 202002)
  message(STATUS "${ZEB_CXX} defaults to C++20 or later: the package's own requirement goes unseen")
endif()

set(build "${ZEB_WORK_DIR}/build")
if(ZEB_MODE STREQUAL "no-testing")
  run("configuring with BUILD_TESTING off" ${CMAKE_COMMAND} -S "${ZEB_SOURCE_DIR}" -B "${build}"
      -G "${ZEB_GENERATOR}" "-DCMAKE_C_COMPILER=${ZEB_CC}" "-DCMAKE_CXX_COMPILER=${ZEB_CXX}"
      -DBUILD_TESTING=OFF -DZEB_BUILD_TESTS=ON)
  run("ctest -N" ${CMAKE_CTEST_COMMAND} --test-dir "${build}" -N)
  if(IS_DIRECTORY "${build}/tests" OR NOT run_output MATCHES "Total Tests: 0")
    message(FATAL_ERROR "BUILD_TESTING off still builds the test suite:\n${run_output}")
  endif()
  message(STATUS "BUILD_TESTING off builds no tests")
  return()
endif()

if(ZEB_MODE STREQUAL "subdirectory")
  set(build "${ZEB_WORK_DIR}/build")
  run("configuring the parent" ${CMAKE_COMMAND} -S "${ZEB_HOST_DIR}/subdirectory" -B "${build}"
      -G "${ZEB_GENERATOR}" "-DCMAKE_C_COMPILER=${ZEB_CC}" "-DCMAKE_CXX_COMPILER=${ZEB_CXX}"
      "-DZEB_SOURCE_DIR=${ZEB_SOURCE_DIR}"
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  run("building the parent" ${CMAKE_COMMAND} --build "${build}" --parallel 4)
  run("the consumer" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${build}/consumer"
      "${ZEB_WORK_DIR}/class.bmp" "${ZEB_WORK_DIR}/savedib.bmp")

  # The parent installs its own program, and nothing of ours.
  run("installing the parent" ${CMAKE_COMMAND} --install "${build}" --prefix "${ZEB_WORK_DIR}/own")
  installed_files("${ZEB_WORK_DIR}/own" files)
  if(NOT files STREQUAL "bin/consumer")
    message(FATAL_ERROR "the parent installs what it did not ask for:\n  ${files}")
  endif()

  # Asked for, our program, its manual page and the package are installed too.
  run("configuring the parent with our program and install rules" ${CMAKE_COMMAND} "${build}"
      -DZEB_BUILD_PROGRAM=ON -DZEB_INSTALL=ON)
  run("building the parent with our program" ${CMAKE_COMMAND} --build "${build}" --parallel 4)
  set(prefix "${ZEB_WORK_DIR}/prefix")
  run("installing the parent with ours" ${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}")
  installed_files("${prefix}" files)
  foreach(file bin/consumer bin/zebsavebmp share/man/man1/zebsavebmp.1
      include/ZebSaveBmp/dib/DibData.h lib/cmake/ZebSaveBmp/ZebSaveBmpConfig.cmake
      lib/pkgconfig/zebsavebmp.pc)
    if(NOT file IN_LIST files)
      message(FATAL_ERROR "the parent that asks for ours does not install ${file}:\n  ${files}")
    endif()
  endforeach()
  check_bmp("${ZEB_WORK_DIR}/class.bmp")
  check_bmp("${ZEB_WORK_DIR}/savedib.bmp")
  message(STATUS "the sources as a subdirectory build and install what their parent asks for")
  return()
endif()

set(prefix "${ZEB_WORK_DIR}/prefix")
run("cmake --install" ${CMAKE_COMMAND} --install "${ZEB_BUILD_DIR}" --prefix "${prefix}")

# Only the public headers are installed.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT headers)
set(public
  ZebSaveBmp/Version.h ZebSaveBmp/codec/Channel.h ZebSaveBmp/dib/DibData.h ZebSaveBmp/module/SaveDIB.h
  ZebSaveBmp/platform/mfc.h ZebSaveBmp/platform/win32.h
  ZebSaveBmp/quantize/DibQuantizer.h ZebSaveBmp/quantize/Quantizer.h
  ZebSaveBmp/records/Records.h)
if(NOT headers STREQUAL public)
  message(FATAL_ERROR "installed headers:\n  ${headers}\nexpected only:\n  ${public}")
endif()

# The installed libraries export no census or fault injection.
find_program(NM nm)
if(NM)
  file(GLOB libraries "${prefix}/lib/*.so*")
  foreach(library IN LISTS libraries)
    run("nm -D ${library}" "${NM}" -D --defined-only "${library}")
    if(run_output MATCHES "_ZN3zeb7testing")
      message(FATAL_ERROR "${library} exports test hooks:\n${run_output}")
    endif()
  endforeach()
else()
  message(STATUS "nm is not installed: the exported names are not checked")
endif()

# The installed program runs from the prefix alone.
run("the installed zebsavebmp" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    "${prefix}/bin/zebsavebmp" demo "${ZEB_WORK_DIR}/card.bmp" --depth 8 --rle)
check_bmp("${ZEB_WORK_DIR}/card.bmp")

# find_package: the core, the module and the stand-in as imported targets.
run("configuring the host" ${CMAKE_COMMAND} -S "${ZEB_HOST_DIR}" -B "${ZEB_WORK_DIR}/host"
    -G "${ZEB_GENERATOR}" "-DCMAKE_CXX_COMPILER=${ZEB_CXX}" "-DCMAKE_CXX_FLAGS=${ZEB_CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the host" ${CMAKE_COMMAND} --build "${ZEB_WORK_DIR}/host")
run("the host" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${ZEB_WORK_DIR}/host/zebhost"
    "${ZEB_WORK_DIR}/class.bmp" "${ZEB_WORK_DIR}/savedib.bmp")
check_bmp("${ZEB_WORK_DIR}/class.bmp")
check_bmp("${ZEB_WORK_DIR}/savedib.bmp")

# pkg-config: the class alone, the libraries found through LD_LIBRARY_PATH.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config is not installed: the pkg-config host is not built")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run("pkg-config" "${PKG_CONFIG}" --cflags --libs zebsavebmp)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${ZEB_CXX_FLAGS}")
run("building the pkg-config host" "${ZEB_CXX}" -Wall -Wextra -Werror ${extra}
    -DZEB_HOST_WITH_SAVEDIB=0 "${ZEB_HOST_DIR}/main.cpp" -o "${ZEB_WORK_DIR}/pchost" ${flags})
run("the pkg-config host" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/lib"
    "${ZEB_WORK_DIR}/pchost" "${ZEB_WORK_DIR}/pkgconfig.bmp")
check_bmp("${ZEB_WORK_DIR}/pkgconfig.bmp")
message(STATUS "the installed package builds hosts that save .bmp files")
