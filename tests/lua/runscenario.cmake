# Plays one scenario folder headless and compares its standard output (and
# exit status) with what the folder expects.
set(options --frames 10)
if(EXISTS ${PROJECT}/options.txt)
  file(READ ${PROJECT}/options.txt text)
  string(STRIP "${text}" text)
  separate_arguments(options UNIX_COMMAND "${text}")
endif()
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
  set(limit prlimit --as=${bytes})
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

set(failed FALSE)
if(NOT out STREQUAL want)
  message("standard output differs.\n--- expected\n${want}--- got\n${out}---")
  set(failed TRUE)
endif()
if(NOT status STREQUAL want_status)
  message("exit status ${status}, expected ${want_status}")
  set(failed TRUE)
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
