# Run by the build (cmake -P) to pack VARNHOLD_PAYLOAD_DIR: upgrade-kit pack with one --exclude per
# line of EXCLUDE_FILE, then upgrade-kit list into LISTING. When pack refuses the tree, its
# message stands and this adds how the build is told to leave things out.
#   -DKIT= -DTREE= -DIMAGE= -DEXCLUDE_FILE= -DLISTING= -DEXCLUDE_SETTING= -DDIR_SETTING=
file(STRINGS "${EXCLUDE_FILE}" patterns)
set(exclude_arguments "")
foreach(pattern IN LISTS patterns)
  if(NOT pattern STREQUAL "")
    list(APPEND exclude_arguments --exclude "${pattern}")
  endif()
endforeach()

execute_process(COMMAND "${KIT}" pack ${exclude_arguments} -- "${TREE}" "${IMAGE}"
  RESULT_VARIABLE pack_result)
if(NOT pack_result EQUAL 0)
  message(FATAL_ERROR "The payload tree ${TREE} can't be packed (above). Fix the tree, or leave "
    "files and folders out with ${EXCLUDE_SETTING}'PATTERN;PATTERN...' (shell-style patterns "
    "against the path in the tree, each given to upgrade-kit pack as --exclude), or clear "
    "${DIR_SETTING} to go back to the sample.")
endif()
execute_process(COMMAND "${KIT}" list "${IMAGE}" OUTPUT_FILE "${LISTING}" RESULT_VARIABLE list_result)
if(NOT list_result EQUAL 0)
  message(FATAL_ERROR "upgrade-kit list refused the image it packed: ${IMAGE}")
endif()
