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

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/documents ${WORK}/temp)
execute_process(
  COMMAND ${PLAYER} --headless ${options} --documents ${WORK}/documents --temp ${WORK}/temp ${PROJECT}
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
if(failed)
  message(FATAL_ERROR "scenario failed; standard error:\n${err}")
endif()
