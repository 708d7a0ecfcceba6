# The program's own code includes the kits' public headers (platform/headers/) and its own, and
# no private header of the platform. Its include path holds nothing else; this check also
# catches a private header named by a path, and says which line is wrong.

# tessolt_check_program_includes(FOLDERS...): fails the configure step when a source of one of
# FOLDERS (relative to the top) includes a header of platform/ outside platform/headers/.
function(tessolt_check_program_includes)
  set(platform ${CMAKE_SOURCE_DIR}/platform)
  file(GLOB_RECURSE private_headers RELATIVE ${platform} ${platform}/*.h)
  list(FILTER private_headers EXCLUDE REGEX "^headers/")
  set(private_names)
  foreach(header ${private_headers})
    get_filename_component(name ${header} NAME)
    list(APPEND private_names ${name})
  endforeach()
  file(GLOB_RECURSE public_headers RELATIVE ${platform}/headers ${platform}/headers/*.h)
  set(public_names)
  foreach(header ${public_headers})
    get_filename_component(name ${header} NAME)
    list(APPEND public_names ${name})
  endforeach()

  set(faults)
  foreach(folder ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
      ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(source ${sources})
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line ${lines})
        if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
          continue()
        endif()
        set(included ${CMAKE_MATCH_1})
        get_filename_component(name ${included} NAME)
        get_filename_component(source_dir ${source} DIRECTORY)
        if(included MATCHES "platform/" AND NOT included MATCHES "platform/headers/")
          list(APPEND faults "${source}: ${line}")
        elseif(name IN_LIST private_names AND NOT name IN_LIST public_names
            AND NOT EXISTS ${source_dir}/${included})
          list(APPEND faults "${source}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The program's code includes private headers of the platform; use the "
      "kits' public ones (platform/headers/) or KitExtensions.h:\n  ${text}")
  endif()
endfunction()
