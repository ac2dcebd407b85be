# Plays one example folder headless and unpaced (so every run draws the same
# frames) and compares its last frame with the screenshot kept in docs/.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/documents)
execute_process(
  COMMAND ${PLAYER} --headless --unpaced --frames 60 --screenshot ${WORK}/screenshot.png
          --documents ${WORK}/documents ${EXAMPLE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example failed (${status}):\n${err}")
endif()
execute_process(COMMAND ${PNGDIFF} ${WORK}/screenshot.png ${REFERENCE} 2
  ERROR_VARIABLE diff RESULT_VARIABLE diff_status)
if(NOT diff_status EQUAL 0)
  message(FATAL_ERROR "the last frame differs from ${REFERENCE}:\n${diff}")
endif()
