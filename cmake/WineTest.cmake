# add_wine_test(NAME name COMMAND target [args...]): a CTest test that runs a Windows program
# under Wine, in a prefix of its own (see scripts/wine-run.sh). XVFB sets the screen
# (WIDTHxHEIGHTxDEPTH) of an Xvfb started for the test, for tests that open windows.
function(add_wine_test)
  cmake_parse_arguments(WT "" "NAME;XVFB" "COMMAND" ${ARGN})
  list(POP_FRONT WT_COMMAND target)
  set(runner ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  if(WT_XVFB)
    set(runner ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh ${WT_XVFB} ${runner})
  endif()
  add_test(NAME ${WT_NAME} COMMAND ${runner} $<TARGET_FILE:${target}> ${WT_COMMAND})
  # No display of the caller's: a test sees only the Xvfb it starts for itself, if any.
  set_tests_properties(${WT_NAME} PROPERTIES
    ENVIRONMENT "VARNHOLD_WINE_ROOT=${CMAKE_BINARY_DIR}/wine;DISPLAY=")
endfunction()
