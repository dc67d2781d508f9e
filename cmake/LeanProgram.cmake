# varnhold_lean_program(TARGET): builds a Windows program and every library it links (its code, not
# the C runtime's) lean, and links the program so that only what it calls is kept, stripped.
#   -fno-exceptions -fno-rtti       the code throws nothing and asks no type at run time; a throw
#                                   or a typeid in it no longer compiles
#   -fno-*unwind-tables             no .eh_frame for the code: nothing unwinds through it
#   -ffunction-sections -fdata-sections with --gc-sections
#                                   a section per function and datum, so that the link drops those
#                                   nothing reaches
#   -s                              no symbol table
# The libraries are also linked into the Windows test programs, which build with exceptions
# (GoogleTest): nothing throws through this code, so the two mix. Only C and C++ sources take the
# options; the resource compiler does not.
set(VARNHOLD_LEAN_COMPILE_OPTIONS
  -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections)
set(VARNHOLD_LEAN_LINK_OPTIONS -Wl,--gc-sections -s)

# Appends to the variable named by out the library targets of this project that target links,
# directly or through other libraries, each once.
function(varnhold_linked_libraries target out)
  set(found ${${out}})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(${out} ${found} PARENT_SCOPE)
    return()
  endif()
  foreach(library ${libraries})
    if(NOT TARGET ${library} OR library IN_LIST found)
      continue()
    endif()
    get_target_property(imported ${library} IMPORTED)
    if(imported)
      continue()
    endif()
    # A header-only library (little_endian) has nothing to compile, and no options of its own.
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    list(APPEND found ${library})
    varnhold_linked_libraries(${library} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(varnhold_lean_program program)
  set(libraries "")
  varnhold_linked_libraries(${program} libraries)
  foreach(target ${program} ${libraries})
    # A library of headers compiles nothing; one that an earlier program made lean stays as it is.
    get_target_property(type ${target} TYPE)
    get_target_property(lean ${target} VARNHOLD_LEAN)
    if(type STREQUAL "INTERFACE_LIBRARY" OR lean)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES VARNHOLD_LEAN ON)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:C,CXX>:${VARNHOLD_LEAN_COMPILE_OPTIONS}>")
  endforeach()
  target_link_options(${program} PRIVATE ${VARNHOLD_LEAN_LINK_OPTIONS})
endfunction()
