# upgrade-kit for the people who build upgrades: installed by cmake --install (bin/upgrade-kit, and
# the README's sections on the tool as share/doc/upgrade-kit/README.md) and packaged for Debian by
# CPack (make package). Only a build without sanitizers installs or packages the tool: the
# sanitizer build is the tests'.
if(VARNHOLD_SANITIZE)
  return()
endif()
include(GNUInstallDirs)

# The tool's documentation: the README's sections about it, taken afresh whenever it changes.
set(kit_doc_sections "upgrade-kit" "Looking inside a built program, and upgrading without Windows")
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
set(kit_doc "# upgrade-kit\n\nThe sections of the Varnhold Upgrade README about its tool.\n")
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
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.md "${kit_doc}")

install(TARGETS upgrade-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/upgrade-kit.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/upgrade-kit
  RENAME README.md)

# The package's version is the tool's, as upgrade-kit --version prints it.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/version.h version_line REGEX "define VARNHOLD_VERSION_TEXT")
string(REGEX MATCH "[0-9.]+" kit_version "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME upgrade-kit)
set(CPACK_PACKAGE_VERSION ${kit_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "builds and checks Varnhold upgrades: payload images, sound archives, built programs")
set(CPACK_PACKAGE_DESCRIPTION "upgrade-kit packs payload trees into the image that \
VarnholdUpgrade.exe carries, edits and checks sound archives, checks recordings and \
installations, and reads, extracts and applies a built VarnholdUpgrade.exe without Windows.")
set(CPACK_PACKAGE_CONTACT "Varnhold Upgrade maintainers <varnhold-upgrade@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
