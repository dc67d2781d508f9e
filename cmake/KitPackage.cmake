# upgrade-kit for the people who build upgrades: installed by cmake --install (bin/upgrade-kit, its
# manual page, and the README's sections for upgrade makers as share/doc/upgrade-kit/README.md
# beside the copyright and changelog) and packaged for Debian by CPack (make package), so that
# lintian finds nothing to say. Only a build without sanitizers installs or packages the tool: the
# sanitizer build is the tests'.
if(VARNHOLD_SANITIZE)
  return()
endif()
include(GNUInstallDirs)

# The tool's documentation: the README's sections for upgrade makers, taken afresh whenever it
# changes, whole (with the section its links lead to) and without the pictures, which stay in the
# source tree.
set(kit_doc_sections "Two short paths" "What it does" "Building an upgrade from your own files" "Trust" "upgrade-kit"
  "Looking inside a built program, and upgrading without Windows")
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
set(kit_doc "# upgrade-kit\n\nThe sections of the Varnhold Upgrade README for the people who build upgrades.\n")
foreach(title IN LISTS kit_doc_sections)
  string(FIND "${readme}" "\n## ${title}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"## ${title}\" for upgrade-kit's documentation")
  endif()
  string(SUBSTRING "${readme}" ${start} -1 section)
  string(SUBSTRING "${section}" 1 -1 rest)
  string(FIND "${rest}" "\n## " end)
  if(end GREATER -1)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${section}" 0 ${end} section)
  endif()
  string(APPEND kit_doc "${section}")
endforeach()
# The pictures stand between <!-- pictures --> and <!-- /pictures --> in the README.
while(TRUE)
  string(FIND "${kit_doc}" "<!-- pictures -->" start)
  string(FIND "${kit_doc}" "<!-- /pictures -->\n" end)
  if(start EQUAL -1 OR end LESS start)
    break()
  endif()
  string(SUBSTRING "${kit_doc}" 0 ${start} before)
  math(EXPR after_start "${end} + 19")
  string(SUBSTRING "${kit_doc}" ${after_start} -1 after)
  set(kit_doc "${before}${after}")
endwhile()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.md "${kit_doc}")

# The manual page and Debian's changelog, compressed as Debian installs them (gzip -n: no name or
# time inside, so that the same sources give the same bytes).
set(kit_debian ${PROJECT_SOURCE_DIR}/tools/upgrade-kit/debian)
find_program(VARNHOLD_GZIP gzip REQUIRED)
foreach(page upgrade-kit.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    COMMAND ${VARNHOLD_GZIP} -9nc ${kit_debian}/${page} > ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    DEPENDS ${kit_debian}/${page}
    VERBATIM)
endforeach()
add_custom_target(kit_documents ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.1.gz
  ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

set(kit_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/upgrade-kit)
install(TARGETS upgrade-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.md DESTINATION ${kit_doc_dir} RENAME README.md)
install(FILES ${kit_debian}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${kit_doc_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kit_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME upgrade-kit)

# The package's version is the tool's, as upgrade-kit --version prints it.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/version.h version_line REGEX "define VARNHOLD_VERSION_TEXT")
string(REGEX MATCH "[0-9.]+" kit_version "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME upgrade-kit)
set(CPACK_PACKAGE_VERSION ${kit_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "build, check and apply Varnhold upgrades")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "upgrade-kit checks an installation of Varnhold for the 1.19 upgrade, applies
a built VarnholdUpgrade.exe to it without Windows and verifies the result; it
packs payload trees into the image the program carries, edits and checks sound
archives and recordings, and reads, extracts and seals a built program.
Commands: check, apply, verify, inspect, extract, pack, list, check-recordings,
archive, checksums, seal, sample-payload, sample-recordings, demo-install.")
set(VARNHOLD_PACKAGE_CONTACT "Varnhold Upgrade maintainers <maintainers@varnhold-upgrade.example.org>"
  CACHE STRING "The package's maintainer, as Debian's Maintainer field names one")
set(CPACK_PACKAGE_CONTACT "${VARNHOLD_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
