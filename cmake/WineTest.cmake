# add_wine_test(NAME name COMMAND target [args...]): a CTest test that runs a Windows program
# under Wine, in a prefix of its own (see scripts/wine-run.sh). XVFB sets the screen
# (WIDTHxHEIGHTxDEPTH) of an Xvfb started for the test, for tests that open windows. UNDER_LOAD
# runs the test beside a heavy job (scripts/under-load.sh).
# Every test that runs Wine under the build's wine/ folder takes part in the fixture wine.prefixes
# (varnhold_uses_wine_prefixes), whose cleanup removes the folder, its template prefixes (some
# 600 MB each) with it, and the installations the end-to-end scenarios ran on, once the last of
# them has run; VARNHOLD_KEEP_PREFIX=1 keeps them, as it keeps each run's prefix.
function(varnhold_uses_wine_prefixes test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine.prefixes)
endfunction()

if(VARNHOLD_WINDOWS AND NOT TEST wine.prefixes-removed)
  add_test(NAME wine.prefixes-removed COMMAND sh -c
    "[ \"\${VARNHOLD_KEEP_PREFIX:-0}\" = 1 ] || rm -rf \"$@\"" - ${CMAKE_BINARY_DIR}/wine
      ${CMAKE_BINARY_DIR}/tests/e2e/install)
  set_tests_properties(wine.prefixes-removed PROPERTIES FIXTURES_CLEANUP wine.prefixes)
endif()

function(add_wine_test)
  cmake_parse_arguments(WT "UNDER_LOAD" "NAME;XVFB" "COMMAND" ${ARGN})
  list(POP_FRONT WT_COMMAND target)
  set(runner ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  if(WT_XVFB)
    set(runner ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh ${WT_XVFB} ${runner})
  endif()
  if(WT_UNDER_LOAD)
    set(runner ${PROJECT_SOURCE_DIR}/scripts/under-load.sh ${runner})
  endif()
  add_test(NAME ${WT_NAME} COMMAND ${runner} $<TARGET_FILE:${target}> ${WT_COMMAND})
  # No display of the caller's: a test sees only the Xvfb it starts for itself, if any.
  set_tests_properties(${WT_NAME} PROPERTIES
    ENVIRONMENT "VARNHOLD_WINE_ROOT=${CMAKE_BINARY_DIR}/wine;DISPLAY=")
  varnhold_uses_wine_prefixes(${WT_NAME})
endfunction()
