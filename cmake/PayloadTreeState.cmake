# Run by the build (cmake -P) before the payload tree is packed: writes STATE, one line per file of
# TREE (its path, size and time of change), only when that differs from what STATE holds, so that
# an added, removed or edited file repacks the tree and nothing else does. The tree's path comes
# in as an argument, never as CMake code, so any path works.
#   -DTREE= -DSTATE=
include(${CMAKE_CURRENT_LIST_DIR}/BuildInputs.cmake)
varnhold_glob_escape(tree_glob "${TREE}")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${tree_glob}/*")
list(SORT files)
set(state "")
foreach(file IN LISTS files)
  # A name holding a ';' comes back as pieces of a list: a piece that names no file is passed by.
  if(IS_ABSOLUTE "${file}" AND EXISTS "${file}")
    file(SIZE "${file}" size)
    file(TIMESTAMP "${file}" changed "%Y-%m-%dT%H:%M:%S" UTC)
    string(APPEND state "${file} ${size} ${changed}\n")
  endif()
endforeach()
varnhold_write_if_changed("${STATE}" "${state}")
