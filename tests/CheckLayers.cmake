# Fails when a layer includes a header from a layer above it. The engine's
# bottom layer (core/) includes nothing else of the project; the screens
# include only core/. The GEGL operation (gegl/) sits on the engine alone, the
# GIMP filter (gimp/) on gegl/ and the engine.
# Run: cmake -DSOURCE_DIR=<checkout> -P tests/CheckLayers.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: give -DSOURCE_DIR=<checkout>")
endif()

set(above_core host screens ui cli resources gegl gimp tests)
set(above_screens host ui cli resources gegl gimp tests)
set(above_gegl host ui cli resources gimp tests)
set(above_gimp host ui cli resources tests)

set(violations "")
foreach(layer core screens gegl gimp)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_DIR}/${layer}")
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" top "${header}")
      if(top IN_LIST above_${layer} AND header MATCHES "/")
        string(APPEND violations "\n  ${source}: #include \"${header}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A layer includes from a layer above it:${violations}")
endif()
message(STATUS "Layers: core/, screens/, gegl/ and gimp/ include nothing from above them")
