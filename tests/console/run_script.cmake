# Runs one script through the console and compares what it printed with the expectation.
# A line "' console: OPTIONS" at the top of the script gives the console's options; the word
# @DIR@ in them stands for the script's folder.
file(STRINGS ${SCRIPT} first LIMIT_COUNT 1)
set(options "")
if(first MATCHES "^' console: (.*)$")
  get_filename_component(dir ${SCRIPT} DIRECTORY)
  string(REPLACE "@DIR@" "${dir}" opts "${CMAKE_MATCH_1}")
  separate_arguments(options UNIX_COMMAND "${opts}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${CONSOLE} ${options} ${SCRIPT}
  WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out
  RESULT_VARIABLE status)
# The script's own folder is written as it would be on any machine.
get_filename_component(dir ${SCRIPT} DIRECTORY)
string(REPLACE "${dir}/" "" out "${out}")
# Addresses (buffers handed to Quartz, in --trace) differ from run to run.
string(REGEX REPLACE "0x[0-9a-f]+" "0x..." out "${out}")
if(NOT status EQUAL 0)
  string(APPEND out "[exit status ${status}]\n")
endif()
get_filename_component(name ${SCRIPT} NAME_WE)
set(actual ${WORK_DIR}/${name}.actual)
file(WRITE ${actual} "${out}")
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "no expectation ${EXPECTED}; this run printed:\n${out}")
endif()
execute_process(COMMAND diff -u ${EXPECTED} ${actual} RESULT_VARIABLE differs OUTPUT_VARIABLE diff)
if(differs)
  message(FATAL_ERROR "output differs from ${EXPECTED}:\n${diff}")
endif()
