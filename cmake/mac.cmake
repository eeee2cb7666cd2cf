# The Mac build: the product alone, CGDisplay.bundle and the sibling bundle, made from the
# same sources and Info.plist templates as here, linked with the real frameworks of the SDK
# that CMAKE_OSX_SYSROOT names, for CMAKE_OSX_ARCHITECTURES (i386) and
# CMAKE_OSX_DEPLOYMENT_TARGET (10.5). Standard CMake only, so Xcode, Ninja or Make with the
# command-line tools, and a cross toolchain file all read it alike.
message(STATUS "Mac build: the CGDisplay and CGSiblings bundles only. The stand-ins, the "
               "simulated host, the console, the tests, fuzzers and benchmarks are the Linux "
               "machine's test bench and are not built here.")

include(${CMAKE_CURRENT_LIST_DIR}/product.cmake)
set(QVJ_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundles)
option(QVJ_WARNINGS_AS_ERRORS "Stop the build at a warning in the bundles' sources" ON)

set(QVJ_FRAMEWORKS)
foreach(framework ApplicationServices CoreFoundation CoreServices IOKit)
  find_library(QVJ_${framework}_FRAMEWORK ${framework} REQUIRED)
  list(APPEND QVJ_FRAMEWORKS ${QVJ_${framework}_FRAMEWORK})
endforeach()

# qvj_bundle(NAME SOURCES file... INFO_PLIST template [MAC_CHECK])
# NAME.bundle/Contents/{Info.plist,MacOS/NAME}, a Mach-O bundle exporting only what
# bundle/exports names. MAC_CHECK is the Linux build's extra compile against the Mac's
# rules; here the real headers do that.
function(qvj_bundle name)
  cmake_parse_arguments(B "MAC_CHECK" "INFO_PLIST" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${B_SOURCES})
  configure_file(${B_INFO_PLIST} ${CMAKE_CURRENT_BINARY_DIR}/${name}-Info.plist @ONLY)
  set_target_properties(${name} PROPERTIES
    BUNDLE TRUE
    BUNDLE_EXTENSION bundle
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/${name}-Info.plist
    OUTPUT_NAME ${name}
    # The generator expression keeps Xcode from adding a folder per configuration.
    LIBRARY_OUTPUT_DIRECTORY ${QVJ_BUNDLE_DIR}$<0:>
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # Linked by the C driver, so no C++ library is asked for.
    LINKER_LANGUAGE C)
  target_include_directories(${name} PRIVATE ${QVJ_PLUGIN_INCLUDE} ${QVJ_SDK_INCLUDE})
  target_compile_options(${name} PRIVATE ${QVJ_PLUGIN_OPTIONS} -Wall -Wextra)
  if(QVJ_WARNINGS_AS_ERRORS)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
  target_link_libraries(${name} PRIVATE ${QVJ_FRAMEWORKS})
  target_link_options(${name} PRIVATE "LINKER:-exported_symbols_list,${QVJ_EXPORTED_SYMBOLS_LIST}"
                      "LINKER:-dead_strip")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${QVJ_EXPORTED_SYMBOLS_LIST})
  # An optional function may be missing from an older SDK's library (10.6's CoreText has no
  # CTRunDelegateGetTypeID): the linker leaves it to be looked up when the bundle loads,
  # where its weak import answers null if the system lacks it too.
  foreach(function ${QVJ_OPTIONAL_FUNCTIONS})
    target_link_options(${name} PRIVATE "LINKER:-U,_${function}")
  endforeach()
  if(CMAKE_NM)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DBUNDLE=$<TARGET_FILE:${name}>
              "-DEXPORTS=${QVJ_BUNDLE_EXPORTS}" "-DOPTIONAL=${QVJ_OPTIONAL_FUNCTIONS}"
              -P ${CMAKE_SOURCE_DIR}/cmake/check_mac_bundle.cmake
      VERBATIM)
  else()
    message(WARNING "no nm found: the bundles' exports and imports go unchecked")
  endif()
endfunction()

add_subdirectory(plugin)
add_subdirectory(siblings)
