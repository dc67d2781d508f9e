# GoogleTest from Debian's source package, built with the same compiler and flags as the tests
# (the sanitizers natively, the posix thread model for Windows).
set(VARNHOLD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VARNHOLD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(VARNHOLD_WINDOWS)
  target_link_options(gtest_main INTERFACE -static)
endif()
