# Plays one scenario folder headless as RUNS separate processes, each with the
# system's address randomisation on: every run must print the same and draw
# the very same last frame.
if(EXISTS /proc/sys/kernel/randomize_va_space)
  file(READ /proc/sys/kernel/randomize_va_space aslr)
  string(STRIP "${aslr}" aslr)
  if(aslr STREQUAL "0")
    message(FATAL_ERROR "address randomisation is off (/proc/sys/kernel/randomize_va_space is 0): the runs would prove nothing")
  endif()
endif()
# A parent started under `setarch -R` hands its children no randomisation.
if(EXISTS /proc/self/personality)
  file(READ /proc/self/personality persona)
  string(STRIP "${persona}" persona)
  math(EXPR norandom "0x${persona} & 0x0040000")
  if(NOT norandom EQUAL 0)
    message(FATAL_ERROR "started without address randomisation (personality ${persona}): the runs would prove nothing")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/scenariooptions.cmake)
file(READ ${PROJECT}/repeat.txt runs)
string(STRIP "${runs}" runs)

file(REMOVE_RECURSE ${WORK})
set(first_out)
foreach(run RANGE 1 ${runs})
  file(MAKE_DIRECTORY ${WORK}/${run}/documents ${WORK}/${run}/temp)
  execute_process(
    COMMAND ${PLAYER} --headless ${options} --screenshot ${WORK}/${run}/last.png
            --documents ${WORK}/${run}/documents --temp ${WORK}/${run}/temp ${PROJECT}
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR out STREQUAL "")
    message(FATAL_ERROR "run ${run} ended with status ${status}:\n${err}")
  endif()
  if(run EQUAL 1)
    set(first_out "${out}")
    continue()
  endif()
  if(NOT out STREQUAL first_out)
    message(FATAL_ERROR "run ${run} prints otherwise than run 1.\n--- run 1\n${first_out}--- run ${run}\n${out}---")
  endif()
  execute_process(COMMAND ${PNGDIFF} ${WORK}/${run}/last.png ${WORK}/1/last.png 0
    ERROR_VARIABLE diff RESULT_VARIABLE diff_status)
  if(NOT diff_status EQUAL 0)
    message(FATAL_ERROR "run ${run} draws otherwise than run 1:\n${diff}")
  endif()
endforeach()
message("${runs} runs alike:\n${first_out}")
