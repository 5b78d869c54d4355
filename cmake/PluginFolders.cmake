# Where `cmake --install` puts the GEGL module and the GIMP plug-in (component
# "plugins"), decided when it runs (cmake/InstallPlugins.cmake):
#   - as root, into the folders the system's GEGL and GIMP load from:
#     pkg-config's gegl-0.4 pluginsdir and gimp-2.0 gimplibdir/plug-ins;
#   - as any other user, into that user's own folders, which GEGL and GIMP
#     also search: ~/.local/share/gegl-0.4/plug-ins and
#     ~/.config/GIMP/2.10/plug-ins (GIMP2_DIRECTORY where it is set);
#   - into an install prefix other than the configured one, or with DESTDIR
#     (packages, staged installs), the system's layout under that prefix.
# DOTWISE_PLUGIN_FOLDERS=system, user or prefix makes one of them the rule.
set(DOTWISE_PLUGIN_FOLDERS auto CACHE STRING "Where the GEGL and GIMP plug-ins install: auto, system, user or prefix")
set_property(CACHE DOTWISE_PLUGIN_FOLDERS PROPERTY STRINGS auto system user prefix)

# A pkg-config folder and the same folder relative to the package's prefix.
function(dotwise_pkg_folder module variable absolute relative)
  pkg_get_variable(folder ${module} ${variable})
  pkg_get_variable(prefix ${module} prefix)
  if(NOT folder OR NOT prefix)
    message(FATAL_ERROR "pkg-config gives no ${variable} or prefix for ${module}")
  endif()
  file(RELATIVE_PATH below ${prefix} ${folder})
  set(${absolute} ${folder} PARENT_SCOPE)
  set(${relative} ${below} PARENT_SCOPE)
endfunction()

set(dotwise_plugin_files "")
if(TARGET dotwise_gegl)
  dotwise_pkg_folder(gegl-0.4 pluginsdir gegl_system gegl_relative)
  string(APPEND dotwise_plugin_files
         "set(dotwise_gegl_module \"$<TARGET_FILE:dotwise_gegl>\")\n"
         "set(dotwise_gegl_system \"${gegl_system}\")\n"
         "set(dotwise_gegl_relative \"${gegl_relative}\")\n")
endif()
if(TARGET dotwise_gimp)
  dotwise_pkg_folder(gimp-2.0 gimplibdir gimp_system gimp_relative)
  string(APPEND dotwise_plugin_files
         "set(dotwise_gimp_program \"$<TARGET_FILE:dotwise_gimp>\")\n"
         "set(dotwise_gimp_system \"${gimp_system}/plug-ins\")\n"
         "set(dotwise_gimp_relative \"${gimp_relative}/plug-ins\")\n")
endif()
if(dotwise_plugin_files)
  install(CODE "${dotwise_plugin_files}
set(dotwise_configured_prefix \"${CMAKE_INSTALL_PREFIX}\")
set(dotwise_plugin_folders \"${DOTWISE_PLUGIN_FOLDERS}\")
set(dotwise_strip \"${CMAKE_STRIP}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/InstallPlugins.cmake\")" COMPONENT plugins)
endif()
