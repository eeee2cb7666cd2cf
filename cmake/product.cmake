# What the bundles are made of, on both paths: here (cmake/plugin.cmake) and on a Mac
# (cmake/mac.cmake).
#
# Plug-in code is Mac code for a 10.5 deployment target. It sees only what it would see on
# a Mac: the framework headers, the host-interface header (sdk/include) and the plug-in's
# own folders, which include each other as "bridge/values.h". The plug-in folders sit at the
# root beside host/ and platform/, so the root cannot be the include path; instead a folder
# in the build tree holds links to exactly what plug-in code may include.

set(QVJ_PLUGIN_AREAS plugin display modes config events bridge)
set(QVJ_PLUGIN_SOURCES)
foreach(area ${QVJ_PLUGIN_AREAS})
  file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${area}/*.cpp)
  list(APPEND QVJ_PLUGIN_SOURCES ${area_sources})
endforeach()

set(QVJ_SDK_INCLUDE ${CMAKE_SOURCE_DIR}/sdk/include)
set(QVJ_PLUGIN_INCLUDE ${CMAKE_BINARY_DIR}/plugin-include)
file(MAKE_DIRECTORY ${QVJ_PLUGIN_INCLUDE})
foreach(area ${QVJ_PLUGIN_AREAS})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${area} ${QVJ_PLUGIN_INCLUDE}/${area} SYMBOLIC)
endforeach()

# Mac OS X 10.5 has only GCC 4.2's C++ library, so plug-in code leans on none at all: no
# exceptions, no RTTI (and bundles are linked as C, so no C++ runtime library is asked for).
set(QVJ_PLUGIN_OPTIONS -fno-exceptions -fno-rtti)

# What a bundle exports (bundle/exports), as the ELF linker's version script and as the Mac
# linker's exported-symbols list.
file(STRINGS ${CMAKE_SOURCE_DIR}/bundle/exports QVJ_BUNDLE_EXPORTS REGEX "^[A-Za-z_]")
set(QVJ_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/bundle/exports.map)
set(QVJ_EXPORTED_SYMBOLS_LIST ${CMAKE_BINARY_DIR}/bundle/exports.txt)
set(global)
set(mach_o)
foreach(symbol ${QVJ_BUNDLE_EXPORTS})
  string(APPEND global "  global: ${symbol};\n")
  string(APPEND mach_o "_${symbol}\n")
endforeach()
file(CONFIGURE OUTPUT ${QVJ_VERSION_SCRIPT} CONTENT "{\n${global}  local: *;\n};\n" @ONLY)
file(CONFIGURE OUTPUT ${QVJ_EXPORTED_SYMBOLS_LIST} CONTENT "${mach_o}" @ONLY)

# The system functions the plug-in declares itself and imports weakly (plugin/optional.h,
# one declaration a line): the Mac linker lets them be missing from an older SDK's
# libraries, and the bundle's checks see that each is a weak import.
file(STRINGS ${CMAKE_SOURCE_DIR}/plugin/optional.h declarations REGEX "^[A-Za-z].*\\) QVJ_WEAK_IMPORT")
set(QVJ_OPTIONAL_FUNCTIONS)
foreach(declaration ${declarations})
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\([^()]*\\) QVJ_WEAK_IMPORT")
    list(APPEND QVJ_OPTIONAL_FUNCTIONS ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT QVJ_OPTIONAL_FUNCTIONS)
  message(FATAL_ERROR "no declarations read from plugin/optional.h")
endif()
