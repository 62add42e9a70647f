# windows_resources(TARGET DESCRIPTION TEXT [ICON FILE]): gives a Windows
# program its resources, compiled by windres: the application manifest, the
# version information (the project's version) and, with ICON, the
# application icon as resource 1, the one the window and the shell show.
function(windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "DESCRIPTION;ICON" "")
  set(folder ${PROJECT_SOURCE_DIR}/resources/windows)
  set(generated ${CMAKE_BINARY_DIR}/generated/resources)
  set(PROGRAM_NAME ${target})
  set(PROGRAM_DESCRIPTION ${program_DESCRIPTION})
  set(PROGRAM_MANIFEST ${generated}/${target}.manifest)
  set(PROGRAM_ICON_LINE "")
  if(program_ICON)
    set(PROGRAM_ICON_LINE "1 ICON \"${program_ICON}\"")
  endif()
  configure_file(${folder}/program.manifest.in ${PROGRAM_MANIFEST} @ONLY)
  configure_file(${folder}/program.rc.in ${generated}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${generated}/${target}.rc)
  # windres reads the manifest and the icon; a change to either rebuilds it.
  set_property(SOURCE ${generated}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${PROGRAM_MANIFEST} ${program_ICON})
endfunction()
