# How plug-in code is built here: the CGDisplay bundle, the sibling bundle, test bundles and
# the static libraries that tests and fuzzers make of the plug-in's sources, all against the
# stand-in's framework headers and library.

include(${CMAKE_CURRENT_LIST_DIR}/product.cmake)

# Every framework header of the stand-in; sim/ beside them is the tests' control of the
# simulated machine, which no Mac has.
file(GLOB frameworks CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/platform/include
     ${CMAKE_SOURCE_DIR}/platform/include/*)
list(REMOVE_ITEM frameworks sim)
foreach(framework ${frameworks})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/include/${framework} ${QVJ_PLUGIN_INCLUDE}/${framework} SYMBOLIC)
endforeach()

# Gives `target` what plug-in code is built with, for the given deployment target. The
# frameworks' library is linked by its file: linking the target would hand over its include
# folder, sim/ with it.
function(qvj_plugin_code target deployment)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${QVJ_PLUGIN_OPTIONS})
  target_compile_definitions(${target} PRIVATE MAC_OS_X_VERSION_MIN_REQUIRED=${deployment})
  target_include_directories(${target} PRIVATE ${QVJ_PLUGIN_INCLUDE} ${QVJ_SDK_INCLUDE})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "OBJECT_LIBRARY")
    target_link_libraries(${target} PRIVATE $<TARGET_FILE:platform>)
    add_dependencies(${target} platform)
  endif()
endfunction()

# qvj_bundle(NAME SOURCES file... [INFO_PLIST template] [MAC_CHECK])
# NAME.bundle/Contents/{Info.plist,MacOS/NAME} in the bundle folder, exporting
# REALPluginMain alone. The Info.plist template is configured with @VARIABLES@.
#
# MAC_CHECK compiles the sources once more as a Mac toolchain would see them, so that drift
# from the Mac's headers shows here: every warning an error, once for the 10.5 target and
# once for 10.8, where every deliberate use of a call deprecated by then must be marked; and
# size_t as the Mac's (unsigned long, where it is unsigned int here), so that code taking one
# for the other does not compile. The compiler's C++ library headers insist on its own
# size_t, so this holds the sources to the C library's headers; a bundle whose sources need a
# header-only C++ facility goes without it. Only compiled, never linked.
function(qvj_bundle name)
  cmake_parse_arguments(B "MAC_CHECK" "INFO_PLIST" "SOURCES" ${ARGN})
  set(bundle ${QVJ_BUNDLE_DIR}/${name}.bundle)
  add_library(${name} MODULE ${B_SOURCES})
  qvj_plugin_code(${name} 1050)
  set_target_properties(${name} PROPERTIES
    LINKER_LANGUAGE C
    PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
  target_link_options(${name} PRIVATE -Wl,--version-script=${QVJ_VERSION_SCRIPT} -Wl,--as-needed)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${QVJ_VERSION_SCRIPT})
  if(NOT QVJ_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(B_INFO_PLIST)
    configure_file(${B_INFO_PLIST} ${bundle}/Contents/Info.plist @ONLY)
  endif()

  if(B_MAC_CHECK)
    set(mac_size_t -U__SIZE_TYPE__ "-D__SIZE_TYPE__=long unsigned int")
    foreach(deployment 1050 1080)
      set(check ${name}_mac_${deployment})
      add_library(${check} OBJECT ${B_SOURCES})
      qvj_plugin_code(${check} ${deployment})
      target_compile_options(${check} PRIVATE -Werror ${mac_size_t})
      add_dependencies(${name} ${check})
    endforeach()
  endif()
endfunction()

# qvj_plugin_library(NAME SOURCES file...)
# A static library of plug-in code, for tests and fuzzers that call plug-in internals. Its
# users see the plug-in's headers as plug-in code does.
function(qvj_plugin_library name)
  cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  qvj_plugin_code(${name} 1050)
  target_include_directories(${name} INTERFACE ${QVJ_PLUGIN_INCLUDE} ${QVJ_SDK_INCLUDE})
endfunction()
