# Fails when a source includes a header from a layer above its own, or when a
# folder of sources belongs to no layer. The layers, lowest first: the engine
# (core/, then screens/), the plug-in's parts (host/, then resources/, then
# ui/, then plugin/ with the entry points), the GEGL operation (gegl/) and the
# GIMP filter (gimp/), the command line (cli/), and the tests on top. A layer
# may include its own headers and those of the layers below it; the GEGL
# operation sits on the engine alone and the GIMP filter on it and the
# engine, which `<layer>_sees` says. Run: cmake -DSOURCE_DIR=<checkout> -P tests/CheckLayers.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: give -DSOURCE_DIR=<checkout>")
endif()

set(layers core screens host resources ui plugin gegl gimp cli tests)
set(gegl_sees core screens gegl)
set(gimp_sees core screens gegl gimp)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^(build|\\.)")
if(NOT sources)
  message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_DIR}")
endif()

set(violations "")
set(checked "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  list(FIND layers "${folder}" own)
  if(own EQUAL -1 OR source STREQUAL folder)
    string(APPEND violations "\n  ${source}: in no layer")
    continue()
  endif()
  list(APPEND checked ${folder})
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" top "${header}")
    list(FIND layers "${top}" level)
    if(level GREATER own OR (DEFINED ${folder}_sees AND level GREATER -1 AND NOT top IN_LIST ${folder}_sees))
      string(APPEND violations "\n  ${source}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A source includes from a layer above its own:${violations}")
endif()
list(REMOVE_DUPLICATES checked)
list(JOIN layers " < " order)
message(STATUS "Layers ${order}: every include points down (folders checked: ${checked})")
