# The Windows programs' resources: Brinkmoor's icon (brinkmoor.ico, made from ../brinkmoor.svg
# by scripts/make-windows-icon) and version information from project(... VERSION ...), compiled
# by windres (CMAKE_RC_COMPILER) into the program.

# VERSIONINFO takes the version as four numbers: 0.50 is 0,50,0,0.
set(BRINKMOOR_VERSION_COMMAS ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    string(APPEND BRINKMOOR_VERSION_COMMAS ",0")
  else()
    string(APPEND BRINKMOOR_VERSION_COMMAS ",${PROJECT_VERSION_${part}}")
  endif()
endforeach()
set(BRINKMOOR_WINDOWS_ICON ${CMAKE_CURRENT_LIST_DIR}/brinkmoor.ico)
set(BRINKMOOR_WINDOWS_RESOURCE_DIR ${PROJECT_BINARY_DIR}/dist/windows)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.rc.in
               ${BRINKMOOR_WINDOWS_RESOURCE_DIR}/version_info.rc @ONLY)

# Adds dist/windows/PROGRAM.rc.in, configured, to the sources of the program PROGRAM.
function(brinkmoor_add_windows_resources program)
  set(script ${BRINKMOOR_WINDOWS_RESOURCE_DIR}/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/dist/windows/${program}.rc.in ${script} @ONLY)
  target_sources(${program} PRIVATE ${script})
  # windres reads these through the script; the build knows them only this way.
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
               ${BRINKMOOR_WINDOWS_ICON} ${BRINKMOOR_WINDOWS_RESOURCE_DIR}/version_info.rc)
endfunction()
