# What the embedding of the build's own inputs shares: how a path is refused when CMake can't hand
# it on, how it is globbed as it stands, and how the advice names a variable. Under make (the
# Makefile sets VARNHOLD_UNDER_MAKE) the advice names the make variable (RECORDINGS_DIR=...);
# otherwise the cache variable (-DVARNHOLD_RECORDINGS_DIR=...).

# Sets out to how the user sets the input: varnhold_input_setting(out VARNHOLD_RECORDINGS_DIR).
function(varnhold_input_setting out cache_name)
  if("$ENV{VARNHOLD_UNDER_MAKE}")
    string(REGEX REPLACE "^VARNHOLD_" "" make_name "${cache_name}")
    set(${out} "${make_name}=" PARENT_SCOPE)
  else()
    set(${out} "-D${cache_name}=" PARENT_SCOPE)
  endif()
endfunction()

# A path given in a cache variable must reach every command as one argument: a ';' (CMake's list
# separator) or a line end would split it, so either stops configure, naming the variable.
function(varnhold_require_single_path cache_name)
  set(value "${${cache_name}}")
  string(FIND "${value}" "\n" line_end)
  if(value MATCHES ";" OR line_end GREATER -1)
    varnhold_input_setting(setting ${cache_name})
    message(FATAL_ERROR "${cache_name} holds a ';' or a line end, which the build can't pass on as "
      "one path: '${value}'. Rename the folder or file, or give a link to it whose path has "
      "neither (${setting}/path/to/link).")
  endif()
endfunction()

# The path with the characters that file(GLOB) reads as patterns (* ? [) taken literally.
function(varnhold_glob_escape out path)
  string(REPLACE "[" "[[]" escaped "${path}")
  string(REPLACE "*" "[*]" escaped "${escaped}")
  string(REPLACE "?" "[?]" escaped "${escaped}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Writes content as the file at path only when it differs from what the file holds, so that what
# depends on the file is rebuilt only on a change. Unlike file(CONFIGURE), content is taken as it
# stands: a name holding @VAR@ or ${VAR} is not expanded.
function(varnhold_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old_content)
    if(old_content STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()
