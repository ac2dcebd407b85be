# Installs the build under a fresh prefix, checks that the installed programs
# need only the run packages and plays every installed example headless from
# there, with the installed player.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${err}")
endif()
set(player ${WORK}/prefix/bin/velmora-player)
foreach(tool velmora-player velmora-link velmora-scramble velmora-make-properties)
  if(NOT EXISTS ${WORK}/prefix/bin/${tool})
    message(FATAL_ERROR "not installed: bin/${tool}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/prefix/share/velmora/kit-images)
  message(FATAL_ERROR "not installed: the kit's art")
endif()
# What the installed programs load comes from the run packages alone (the
# tests' packages are not on a player's machine).
if(PYTHON)
  execute_process(COMMAND ${PYTHON} ${SOURCE}/tests/runpackages.py ${SOURCE}/tools/install-deps.sh
    ${WORK}/prefix/bin/velmora-player ${WORK}/prefix/bin/velmora-link ${WORK}/prefix/bin/velmora-scramble
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed programs need more than the run packages:\n${err}")
  endif()
endif()
file(GLOB examples LIST_DIRECTORIES true ${WORK}/prefix/share/velmora/examples/*)
list(LENGTH examples count)
if(count EQUAL 0)
  message(FATAL_ERROR "no example installed")
endif()
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME)
  file(MAKE_DIRECTORY ${WORK}/run/${name})
  execute_process(
    COMMAND ${player} --headless --unpaced --frames 60 --screenshot ${WORK}/run/${name}.png
            --documents ${WORK}/run/${name} ${example}
    OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/run/${name}.png)
    message(FATAL_ERROR "the installed player failed on ${name} (${status}):\n${err}")
  endif()
endforeach()
# Without a project, the installed player plays the installed showcase.
execute_process(COMMAND ${player} --headless --unpaced --frames 2 --documents ${WORK}/run/default
  OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err MATCHES "project \\(\\|R\\|\\): ${WORK}/prefix/share/velmora/examples/showcase")
  message(FATAL_ERROR "the installed player's default project is not its own showcase (${status}):\n${err}")
endif()
