# Plays one scenario folder headless and compares its standard output (and
# exit status) with what the folder expects.
include(${CMAKE_CURRENT_LIST_DIR}/scenariooptions.cmake)
set(want_status 0)
if(EXISTS ${PROJECT}/status.txt)
  file(READ ${PROJECT}/status.txt want_status)
  string(STRIP "${want_status}" want_status)
endif()

set(limit)
if(EXISTS ${PROJECT}/memory.txt)
  file(READ ${PROJECT}/memory.txt mib)
  string(STRIP "${mib}" mib)
  math(EXPR bytes "${mib} * 1024 * 1024")
  # The software GL driver's threads fixed, so that the limit means the
  # same on every machine (the player's own bound grows with them).
  set(limit ${CMAKE_COMMAND} -E env LP_NUM_THREADS=8 prlimit --as=${bytes})
endif()

set(shot_args)
if(EXISTS ${PROJECT}/reference.png)
  set(shot_args --screenshot ${WORK}/screenshot.png)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/documents ${WORK}/temp)
execute_process(
  COMMAND ${limit} ${PLAYER} --headless ${options} ${shot_args} --documents ${WORK}/documents --temp ${WORK}/temp ${PROJECT}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
file(READ ${PROJECT}/expected.txt want)
if(EXISTS ${PROJECT}/twice.txt AND shot_args)
  # A second run must draw the very same last frame and print the same.
  execute_process(
    COMMAND ${limit} ${PLAYER} --headless ${options} --screenshot ${WORK}/again.png --documents ${WORK}/documents
            --temp ${WORK}/temp ${PROJECT}
    OUTPUT_VARIABLE out_again ERROR_QUIET)
  execute_process(COMMAND ${PNGDIFF} ${WORK}/again.png ${WORK}/screenshot.png 0
    ERROR_VARIABLE diff_again RESULT_VARIABLE again_status)
  if(NOT again_status EQUAL 0 OR NOT out_again STREQUAL out)
    message(FATAL_ERROR "a second run differs from the first:\n${diff_again}\n--- output\n${out_again}")
  endif()
endif()

set(failed FALSE)
if(NOT out STREQUAL want)
  message("standard output differs.\n--- expected\n${want}--- got\n${out}---")
  set(failed TRUE)
endif()
if(NOT status STREQUAL want_status)
  message("exit status ${status}, expected ${want_status}")
  set(failed TRUE)
endif()
if(EXISTS ${PROJECT}/stderr.txt)
  # Each line must be in standard error exactly once.
  file(STRINGS ${PROJECT}/stderr.txt lines)
  foreach(line IN LISTS lines)
    string(REPLACE "<PROJECT>" "${PROJECT}" line "${line}")
    string(FIND "${err}" "${line}" first)
    string(FIND "${err}" "${line}" last REVERSE)
    if(first EQUAL -1)
      message("standard error lacks: ${line}")
      set(failed TRUE)
    elseif(NOT first EQUAL last)
      message("standard error holds more than once: ${line}")
      set(failed TRUE)
    endif()
  endforeach()
endif()
if(shot_args)
  set(tolerance 2)
  if(EXISTS ${PROJECT}/tolerance.txt)
    file(READ ${PROJECT}/tolerance.txt tolerance)
    string(STRIP "${tolerance}" tolerance)
  endif()
  execute_process(
    COMMAND ${PNGDIFF} ${WORK}/screenshot.png ${PROJECT}/reference.png ${tolerance}
    ERROR_VARIABLE diff
    RESULT_VARIABLE diff_status)
  if(NOT diff_status EQUAL 0)
    message("the last frame differs from reference.png:\n${diff}")
    set(failed TRUE)
  endif()
endif()
if(failed)
  message(FATAL_ERROR "scenario failed; standard error:\n${err}")
endif()
