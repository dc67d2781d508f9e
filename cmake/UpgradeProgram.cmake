# varnhold_upgrade_program(TARGET RESOURCES objects...): the program, VarnholdUpgrade.exe, as the
# target TARGET: app/'s window, sequence and state over the libraries they link (this one list),
# with the compiled resources RESOURCES (an OBJECT library of the .rc). The program's build and
# every build of it that a test makes with other resources use it, so that they can't drift apart.
#   -static, --no-insert-timestamp  the program imports only Windows system DLLs, and two builds of
#                                   the same inputs are byte for byte the same
#   varnhold_lean_program           lean and stripped, with the libraries it links: no more than
#                                   72 KB outside its resources (tests/e2e/check-size.sh)
#   varnhold_seal_program           its whole file checked by itself at start-up: sealed after the
#                                   link
include(${CMAKE_CURRENT_LIST_DIR}/LeanProgram.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SealProgram.cmake)

function(varnhold_upgrade_program target)
  cmake_parse_arguments(UP "" "" "RESOURCES" ${ARGN})
  set(app ${PROJECT_SOURCE_DIR}/app)
  add_executable(${target} WIN32 ${app}/upgrade_window.cpp ${app}/upgrade_sequence.cpp ${app}/upgrade_state.cpp)
  target_link_libraries(${target} PRIVATE upgrade_plan run_context folder_win32 payload_win32 soundarchive_win32
    installation_win32 dll_search upgrade_integrity ${UP_RESOURCES})
  target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
  varnhold_lean_program(${target})
  varnhold_seal_program(${target})
endfunction()
