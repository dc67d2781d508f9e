# The build's payload image, embedded in the program as IDR_PAYLOAD of type BINARY through a
# resource script generated in the build tree. Included from res/, so that the image's custom
# command belongs to the upgrade_resources target.
#   VARNHOLD_PAYLOAD_IMAGE  a ready image, embedded as it is (wins when both are set)
#   VARNHOLD_PAYLOAD_DIR    a folder tree, packed at build time with upgrade-kit pack
#   neither                 the sample tree from upgrade-kit sample-payload, packed likewise
# Whatever the input, a change to it (a file of the tree added, removed or edited, the image, or
# the upgrade-kit that packs it) rebuilds the program. Every image is walked with the extractor's
# own rules and the names that upgrade-kit pack allows before it is embedded: a ready image when
# the build is configured (again whenever it changes), a packed one as soon as it is packed.
set(VARNHOLD_PAYLOAD_IMAGE "" CACHE FILEPATH "A ready payload image to embed")
set(VARNHOLD_PAYLOAD_DIR "" CACHE PATH "A folder tree to pack into the payload image")

if(VARNHOLD_PAYLOAD_IMAGE AND VARNHOLD_PAYLOAD_DIR)
  message(WARNING "Both VARNHOLD_PAYLOAD_IMAGE and VARNHOLD_PAYLOAD_DIR are set: the image "
    "${VARNHOLD_PAYLOAD_IMAGE} is embedded and the folder ${VARNHOLD_PAYLOAD_DIR} is not used. "
    "Clear the one you do not mean with -DVARNHOLD_PAYLOAD_IMAGE= or -DVARNHOLD_PAYLOAD_DIR=.")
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

if(VARNHOLD_PAYLOAD_IMAGE)
  if(NOT EXISTS ${VARNHOLD_PAYLOAD_IMAGE} OR IS_DIRECTORY ${VARNHOLD_PAYLOAD_IMAGE})
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_IMAGE: no such file: ${VARNHOLD_PAYLOAD_IMAGE}")
  endif()
  set(payload_image ${VARNHOLD_PAYLOAD_IMAGE})
  set(payload_tree "")
  message(STATUS "Payload: the ready image ${VARNHOLD_PAYLOAD_IMAGE} (VARNHOLD_PAYLOAD_IMAGE)")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNHOLD_PAYLOAD_IMAGE})
  execute_process(COMMAND ${VARNHOLD_UPGRADE_KIT} list ${VARNHOLD_PAYLOAD_IMAGE}
    RESULT_VARIABLE payload_list_result OUTPUT_VARIABLE payload_listing ERROR_VARIABLE payload_list_error)
  if(NOT payload_list_result EQUAL 0)
    string(STRIP "${payload_list_error}" payload_list_error)
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_IMAGE is not an image the program can install:\n"
      "  ${payload_list_error}\n"
      "Give another image, or clear it with -DVARNHOLD_PAYLOAD_IMAGE= to go back to the sample.")
  endif()
  varnhold_report_payload_folders("${payload_listing}")
elseif(VARNHOLD_PAYLOAD_DIR)
  if(NOT IS_DIRECTORY ${VARNHOLD_PAYLOAD_DIR})
    message(FATAL_ERROR "VARNHOLD_PAYLOAD_DIR: no such folder: ${VARNHOLD_PAYLOAD_DIR}")
  endif()
  set(payload_image ${payload_build_dir}/payload.img)
  set(payload_tree ${VARNHOLD_PAYLOAD_DIR})
  message(STATUS "Payload: the folder tree ${VARNHOLD_PAYLOAD_DIR} (VARNHOLD_PAYLOAD_DIR), packed "
    "when the program is built; the build prints the folders an installation must hold")
  # The glob is taken again at every build; the list of names, rewritten only when it changes,
  # makes a removed file repack the tree as an added or edited one does.
  file(GLOB_RECURSE payload_tree_files CONFIGURE_DEPENDS LIST_DIRECTORIES false
    ${VARNHOLD_PAYLOAD_DIR}/*)
  list(SORT payload_tree_files)
  string(REPLACE ";" "\n" payload_tree_listing "${payload_tree_files}")
  file(CONFIGURE OUTPUT ${payload_build_dir}/tree-files.txt CONTENT "${payload_tree_listing}\n")
  add_custom_command(OUTPUT ${payload_image}
    COMMAND ${VARNHOLD_UPGRADE_KIT} pack ${VARNHOLD_PAYLOAD_DIR} ${payload_image}
    COMMAND ${VARNHOLD_UPGRADE_KIT} list ${payload_image} > ${payload_build_dir}/payload-listing.txt
    DEPENDS ${payload_tree_files} ${payload_build_dir}/tree-files.txt ${VARNHOLD_UPGRADE_KIT}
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
set_property(GLOBAL PROPERTY VARNHOLD_PAYLOAD_TREE ${payload_tree})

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
