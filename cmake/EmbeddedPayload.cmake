# The build's payload image, embedded in the program as IDR_PAYLOAD of type BINARY through a
# resource script generated in the build tree. Included from res/, so that the image's custom
# command belongs to the upgrade_resources target.
#   VARNHOLD_PAYLOAD_IMAGE  a ready image, embedded as it is (wins when both are set)
#   VARNHOLD_PAYLOAD_DIR    a folder tree, packed at build time with upgrade-kit pack
#   neither                 the sample tree from upgrade-kit sample-payload, packed likewise
#   VARNHOLD_PAYLOAD_EXCLUDE  shell-style patterns, separated by ';', that pack leaves out of the
#                           folder tree (each given to upgrade-kit pack as --exclude)
# Whatever the input, a change to it (a file of the tree added, removed or changed in any byte,
# the image, or the upgrade-kit that packs it) rebuilds the program. Every image is walked with the extractor's
# own rules and the names that upgrade-kit pack allows before it is embedded: a ready image when
# the build is configured (again whenever it changes), a packed one as soon as it is packed.
set(VARNHOLD_PAYLOAD_IMAGE "" CACHE FILEPATH "A ready payload image to embed")
set(VARNHOLD_PAYLOAD_DIR "" CACHE PATH "A folder tree to pack into the payload image")
set(VARNHOLD_PAYLOAD_EXCLUDE "" CACHE STRING
  "Shell-style patterns, separated by ';', of paths in VARNHOLD_PAYLOAD_DIR that are left out")
include(${PROJECT_SOURCE_DIR}/cmake/BuildInputs.cmake)
varnhold_require_single_path(VARNHOLD_PAYLOAD_IMAGE)
varnhold_require_single_path(VARNHOLD_PAYLOAD_DIR)
varnhold_input_setting(image_setting VARNHOLD_PAYLOAD_IMAGE)
varnhold_input_setting(dir_setting VARNHOLD_PAYLOAD_DIR)

if(VARNHOLD_PAYLOAD_IMAGE AND VARNHOLD_PAYLOAD_DIR)
  message(WARNING "Both VARNHOLD_PAYLOAD_IMAGE and VARNHOLD_PAYLOAD_DIR are set: the image "
    "${VARNHOLD_PAYLOAD_IMAGE} is embedded and the folder ${VARNHOLD_PAYLOAD_DIR} is not used. "
    "Clear the one you do not mean with ${image_setting} or ${dir_setting}.")
endif()

# Prints what upgrade-kit list says an installation must hold for the image to install.
function(varnhold_report_payload_folders listing)
  string(FIND "${listing}" "folders the installation must already hold" at)
  if(at GREATER -1)
    string(SUBSTRING "${listing}" ${at} -1 folders)
    string(STRIP "${folders}" folders)
    message(STATUS "Payload: ${folders}")
  endif()
endfunction()

set(payload_build_dir ${CMAKE_CURRENT_BINARY_DIR}/payload)
file(MAKE_DIRECTORY ${payload_build_dir})

# The image is embedded from the build tree, whatever the input: the resource script then names
# only a path of the build's own.
if(VARNHOLD_PAYLOAD_IMAGE)
  if(NOT EXISTS "${VARNHOLD_PAYLOAD_IMAGE}" OR IS_DIRECTORY "${VARNHOLD_PAYLOAD_IMAGE}")
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_IMAGE: no such file: ${VARNHOLD_PAYLOAD_IMAGE}")
  endif()
  set(payload_image ${payload_build_dir}/payload.img)
  set(payload_tree "")
  message(STATUS "Payload: the ready image ${VARNHOLD_PAYLOAD_IMAGE} (VARNHOLD_PAYLOAD_IMAGE)")
  execute_process(COMMAND ${VARNHOLD_UPGRADE_KIT} list "${VARNHOLD_PAYLOAD_IMAGE}"
    RESULT_VARIABLE payload_list_result OUTPUT_VARIABLE payload_listing ERROR_VARIABLE payload_list_error)
  if(NOT payload_list_result EQUAL 0)
    string(STRIP "${payload_list_error}" payload_list_error)
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_IMAGE is not an image the program can install:\n"
      "  ${payload_list_error}\n"
      "Give another image, or clear it with ${image_setting} to go back to the sample.")
  endif()
  # Copied again whenever the image changes, which configures the build again.
  configure_file("${VARNHOLD_PAYLOAD_IMAGE}" ${payload_image} COPYONLY)
  varnhold_report_payload_folders("${payload_listing}")
elseif(VARNHOLD_PAYLOAD_DIR)
  if(NOT IS_DIRECTORY "${VARNHOLD_PAYLOAD_DIR}")
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_DIR: no such folder: ${VARNHOLD_PAYLOAD_DIR}")
  endif()
  set(payload_image ${payload_build_dir}/payload.img)
  set(payload_tree "${VARNHOLD_PAYLOAD_DIR}")
  if(VARNHOLD_PAYLOAD_EXCLUDE)
    set(payload_tree "")  # what is packed is no longer the whole tree
  endif()
  message(STATUS "Payload: the folder tree ${VARNHOLD_PAYLOAD_DIR} (VARNHOLD_PAYLOAD_DIR), packed "
    "when the program is built; the build prints the folders an installation must hold")
  if(VARNHOLD_PAYLOAD_EXCLUDE)
    string(REPLACE ";" " " excluded "${VARNHOLD_PAYLOAD_EXCLUDE}")
    message(STATUS "Payload: left out of the tree: ${excluded} (VARNHOLD_PAYLOAD_EXCLUDE)")
  endif()
  # Before every build the state of the tree (each entry's path, size, times to the nanosecond
  # and inode: scripts/payload-tree-state.sh) is taken again and written only when it changes, so
  # that a file added, removed or changed in any byte repacks the tree, whatever its modification
  # time says; the patterns, one a line, are written likewise, so that a change to them repacks it.
  set(payload_tree_state ${payload_build_dir}/tree-state)
  add_custom_target(payload_tree_state
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/payload-tree-state.sh ${VARNHOLD_PAYLOAD_DIR}
      ${payload_tree_state}
    BYPRODUCTS ${payload_tree_state}
    COMMENT "Looking for changes in the payload tree"
    VERBATIM)
  string(REPLACE ";" "\n" payload_exclude_lines "${VARNHOLD_PAYLOAD_EXCLUDE}")
  varnhold_write_if_changed(${payload_build_dir}/exclude.txt "${payload_exclude_lines}\n")
  varnhold_input_setting(exclude_setting VARNHOLD_PAYLOAD_EXCLUDE)
  add_custom_command(OUTPUT ${payload_image}
    COMMAND ${CMAKE_COMMAND} -DKIT=${VARNHOLD_UPGRADE_KIT} "-DTREE=${VARNHOLD_PAYLOAD_DIR}"
      -DIMAGE=${payload_image} -DEXCLUDE_FILE=${payload_build_dir}/exclude.txt
      -DLISTING=${payload_build_dir}/payload-listing.txt
      "-DEXCLUDE_SETTING=${exclude_setting}" "-DDIR_SETTING=${dir_setting}"
      -P ${PROJECT_SOURCE_DIR}/cmake/PackPayload.cmake
    DEPENDS payload_tree_state ${payload_tree_state} ${payload_build_dir}/exclude.txt
      ${VARNHOLD_UPGRADE_KIT} ${PROJECT_SOURCE_DIR}/cmake/PackPayload.cmake
    COMMENT "Packing the payload tree ${VARNHOLD_PAYLOAD_DIR}"
    VERBATIM)
else()
  set(payload_image ${payload_build_dir}/payload.img)
  set(payload_tree ${payload_build_dir}/sample-tree)
  message(STATUS "Payload: the sample tree (upgrade-kit sample-payload), packed when the program "
    "is built")
  # Written afresh, so that no file of an older sample lingers in the tree.
  add_custom_command(OUTPUT ${payload_image}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${payload_tree}
    COMMAND ${VARNHOLD_UPGRADE_KIT} sample-payload ${payload_tree}
    COMMAND ${VARNHOLD_UPGRADE_KIT} pack ${payload_tree} ${payload_image}
    COMMAND ${VARNHOLD_UPGRADE_KIT} list ${payload_image} > ${payload_build_dir}/payload-listing.txt
    DEPENDS ${VARNHOLD_UPGRADE_KIT}
    COMMENT "Writing and packing the sample payload tree"
    VERBATIM)
endif()

# For tests that check the embedded payload against what it was made from.
set_property(GLOBAL PROPERTY VARNHOLD_PAYLOAD_IMAGE_FILE ${payload_image})
set_property(GLOBAL PROPERTY VARNHOLD_PAYLOAD_TREE "${payload_tree}")

# windres reads the script's file names as C strings: a path with forward slashes needs no
# escaping.
file(TO_CMAKE_PATH ${payload_image} payload_image_rc_path)
set(payload_rc ${payload_build_dir}/payload.rc)
file(CONFIGURE OUTPUT ${payload_rc} CONTENT [[
// Generated by cmake/EmbeddedPayload.cmake: the payload image the program carries.
#include <windows.h>
#include "resource.h"

LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US

IDR_PAYLOAD BINARY "@payload_image_rc_path@"
]] @ONLY)

target_sources(upgrade_resources PRIVATE ${payload_rc} ${payload_image})
target_include_directories(upgrade_resources PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_source_files_properties(${payload_rc} PROPERTIES
  OBJECT_DEPENDS "${payload_image};${CMAKE_CURRENT_SOURCE_DIR}/resource.h")
