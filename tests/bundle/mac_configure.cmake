# The Mac path of the CMake project, configured here as a cross build would configure it: a
# toolchain file naming Darwin, clang for i386-apple-macosx10.5 and an SDK folder holding the
# four frameworks (empty: nothing is compiled or linked, no Apple file is needed). The
# generated build must make the two bundles and nothing of the test bench, link them as the
# Mac needs and check them after linking.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=clang -DCXX_COMPILER=clang++ -DNINJA=ninja
#         -P mac_configure.cmake
cmake_minimum_required(VERSION 3.20)

set(sdk ${WORK_DIR}/sdk)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(framework ApplicationServices CoreFoundation CoreServices IOKit)
  file(WRITE ${sdk}/System/Library/Frameworks/${framework}.framework/${framework} "")
endforeach()
file(WRITE ${WORK_DIR}/darwin.cmake "
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_C_COMPILER ${C_COMPILER})
set(CMAKE_CXX_COMPILER ${CXX_COMPILER})
set(CMAKE_C_COMPILER_TARGET i386-apple-macosx10.5)
set(CMAKE_CXX_COMPILER_TARGET i386-apple-macosx10.5)
set(CMAKE_OSX_SYSROOT ${sdk})
set(CMAKE_FIND_ROOT_PATH ${sdk})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_INSTALL_NAME_TOOL true)
set(CMAKE_NM nm)
")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja --toolchain ${WORK_DIR}/darwin.cmake
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Mac path does not configure:\n${out}\n${err}")
endif()
if(NOT out MATCHES "Mac build: the CGDisplay and CGSiblings bundles only")
  message(FATAL_ERROR "no word that only the bundles are built:\n${out}")
endif()

file(READ ${build}/build.ninja ninja)
execute_process(COMMAND ${NINJA} -C ${build} -t commands OUTPUT_VARIABLE commands RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja lists no commands for the Mac path")
endif()
set(faults)
foreach(bench platform host console platform_tests plugin_tests qvj_bench)
  if(ninja MATCHES "\nbuild [^\n]*[/ ]${bench}[: ]")
    list(APPEND faults "the test bench's ${bench} is configured")
  endif()
endforeach()
foreach(name CGDisplay CGSiblings)
  string(REGEX MATCH "[^\n]*-o bundles/${name}.bundle/Contents/MacOS/${name} [^\n]*" link "${commands}")
  if(NOT link)
    list(APPEND faults "no link of bundles/${name}.bundle/Contents/MacOS/${name}")
    continue()
  endif()
  foreach(part "${C_COMPILER} " " -bundle " " -arch i386 " "-mmacosx-version-min=10.5 "
               "-exported_symbols_list -Xlinker ${build}/bundle/exports.txt" " -dead_strip "
               "-U -Xlinker _CTRunDelegateGetTypeID" "-framework -Xlinker ApplicationServices"
               "-framework -Xlinker CoreFoundation" "-framework -Xlinker CoreServices"
               "-framework -Xlinker IOKit" "check_mac_bundle.cmake")
    string(FIND "${link}" "${part}" at)
    if(at EQUAL -1)
      list(APPEND faults "${name}'s link lacks '${part}'")
    endif()
  endforeach()
  file(STRINGS ${build}/bundles/${name}.bundle/Contents/Info.plist executable REGEX "<string>${name}</string>")
  if(NOT executable)
    list(APPEND faults "no Info.plist naming ${name} in ${name}.bundle/Contents")
  endif()
endforeach()
file(READ ${build}/bundle/exports.txt exports)
if(NOT exports STREQUAL "_REALPluginMain\n")
  list(APPEND faults "the exported-symbols list reads '${exports}'")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the Mac path:\n  ${text}")
endif()
message(STATUS "Mac path ok")
