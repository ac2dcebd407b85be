# The player options of a scenario folder: options.txt, or --frames 10.
set(options --frames 10)
if(EXISTS ${PROJECT}/options.txt)
  file(READ ${PROJECT}/options.txt text)
  string(STRIP "${text}" text)
  separate_arguments(options UNIX_COMMAND "${text}")
endif()
