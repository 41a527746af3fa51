# Writes the scenarios on the stand-in and under Wine, then compares the two
# directories with the stand-in's program.
foreach(side standin wine)
  file(REMOVE_RECURSE ${ZEB_WORK_DIR}/${side})
  file(MAKE_DIRECTORY ${ZEB_WORK_DIR}/${side})
endforeach()

# Our corpus always, the public one when it is there.
set(corpora ${ZEB_CORPUS_DIR})
if(IS_DIRECTORY "${ZEB_TESTDATA_DIR}/g")
  list(APPEND corpora ${ZEB_TESTDATA_DIR})
endif()

execute_process(COMMAND ${ZEB_HOST_SCENES} write ${ZEB_WORK_DIR}/standin ${corpora}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the stand-in's run failed: ${rc}")
endif()

# Wine's programs take the build machine's paths on its Z: drive.
function(zeb_wine_path out path)
  if(path STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" "\\" p "${path}")
  set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()
zeb_wine_path(wine_dir ${ZEB_WORK_DIR}/wine)
set(wine_corpora "")
foreach(corpus IN LISTS corpora)
  zeb_wine_path(wine_corpus ${corpus})
  list(APPEND wine_corpora ${wine_corpus})
endforeach()
execute_process(COMMAND ${ZEB_WINE} ${ZEB_NATIVE_SCENES} write ${wine_dir} ${wine_corpora}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run under Wine failed: ${rc}")
endif()

execute_process(COMMAND ${ZEB_HOST_SCENES} compare
  stand-in ${ZEB_WORK_DIR}/standin Wine ${ZEB_WORK_DIR}/wine
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the stand-in and Wine disagree")
endif()
