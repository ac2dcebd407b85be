# Plays one example folder unpaced (so every run draws the same frames) and
# compares its last frame with the screenshot kept in docs/. Headless, or in
# a window on a virtual X server when WINDOW is set; FRAMES frames (60). PACED
# keeps the display clock instead, for an example whose server's answers come
# on the wall clock: its frames then last long enough for them to arrive.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/documents)
if(NOT FRAMES)
  set(FRAMES 60)
endif()
if(WINDOW)
  # -a searches from :99, so examples started together would reuse a number
  # another's server is still giving up: each starts from one of its own.
  string(MD5 digest "${WORK}")
  string(SUBSTRING "${digest}" 0 4 digits)
  math(EXPR first "1000 + 0x${digits} % 20000")
  set(launch xvfb-run -n ${first} -a -s "-screen 0 640x480x24" ${PLAYER})
else()
  set(launch ${PLAYER} --headless)
endif()
if(NOT PACED)
  list(APPEND launch --unpaced)
endif()
execute_process(
  COMMAND ${launch} --frames ${FRAMES} --screenshot ${WORK}/screenshot.png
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
