# The six recordings, embedded in the program as resources of type WAVE under their numbers
# (228.wav as 228, and so on) through a resource script generated in the build tree. Included from
# res/, so that the recordings' custom command belongs to the upgrade_resources target.
#   VARNHOLD_RECORDINGS_DIR  a folder holding 228.wav 229.wav 230.wav 231.wav 232.wav 250.wav
#   unset                    the sample recordings from upgrade-kit sample-recordings
# A change to a recording (or to the upgrade-kit that writes the samples) rebuilds the program.
# Given recordings are checked when the build is configured (again whenever one changes): each must
# be a whole RIFF/WAVE file, and one unlike the game's own (PCM mono, 22,050 Hz, its width) is
# named in a warning.
set(VARNHOLD_RECORDINGS_DIR "" CACHE PATH "A folder holding the six recordings, 228.wav ... 250.wav")

include(${PROJECT_SOURCE_DIR}/cmake/BuildInputs.cmake)
varnhold_require_single_path(VARNHOLD_RECORDINGS_DIR)
varnhold_input_setting(recordings_setting VARNHOLD_RECORDINGS_DIR)

# varnhold_short_recording_warnings(MESSAGES): upgrade-kit check-recordings' warnings (one a line,
# with the conversion command at the end of each) as a status message of a few short lines: per
# file what it is and what the game's is, and one sox command per file that converts it in place
# in VARNHOLD_RECORDINGS_DIR. A warning of another form is printed as the tool gave it.
function(varnhold_short_recording_warnings messages)
  string(REPLACE "'" "'\\''" quoted_dir "${VARNHOLD_RECORDINGS_DIR}")
  set(facts "")
  set(commands "")
  set(count 0)
  # One list item a line: the lines' own ';' are kept apart meanwhile.
  string(ASCII 31 semicolon)
  string(REPLACE ";" "${semicolon}" lines "${messages}")
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    string(REPLACE "${semicolon}" ";" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    if(line MATCHES "/([0-9]+)\\.wav: ([^;]*); the game's recordings( \\([0-9]+\\))? are ([^.]*)\\..* -t wavpcm -e ([a-z-]+) -b ([0-9]+) -c 1 -r ([0-9]+) ")
      set(number ${CMAKE_MATCH_1})
      string(APPEND facts "\n  ${number}.wav: ${CMAKE_MATCH_2}; the game's own: ${CMAKE_MATCH_4}")
      string(APPEND commands "\n    cd '${quoted_dir}' && sox ${number}.wav -t wavpcm -e ${CMAKE_MATCH_5} "
        "-b ${CMAKE_MATCH_6} -c 1 -r ${CMAKE_MATCH_7} ${number}.converted.wav && mv ${number}.converted.wav ${number}.wav")
    else()
      string(APPEND facts "\n  ${line}")
    endif()
  endforeach()
  set(word warnings)
  if(count EQUAL 1)
    set(word warning)
  endif()
  string(CONCAT text "Recordings: ${count} ${word}: a recording goes in byte for byte, and the game "
    "may play one unlike its own wrongly or not at all${facts}")
  if(commands)
    string(APPEND text "\n  Convert in place with sox (Debian's sox package), then make again:${commands}")
  endif()
  message(STATUS "${text}")
endfunction()

set(recording_numbers 228 229 230 231 232 250)
set(recordings_build_dir ${CMAKE_CURRENT_BINARY_DIR}/recordings)
file(MAKE_DIRECTORY ${recordings_build_dir})

# Given recordings are embedded from copies in the build tree, so that the resource script names
# only paths of the build's own.
if(VARNHOLD_RECORDINGS_DIR)
  set(recordings_dir ${recordings_build_dir}/given)
  message(STATUS "Recordings: ${VARNHOLD_RECORDINGS_DIR} (VARNHOLD_RECORDINGS_DIR)")
else()
  set(recordings_dir ${recordings_build_dir}/sample)
  message(STATUS "Recordings: the six sample recordings (upgrade-kit sample-recordings)")
endif()

# Every recording is checked, and every fault named in one go.
if(VARNHOLD_RECORDINGS_DIR)
  if(NOT IS_DIRECTORY "${VARNHOLD_RECORDINGS_DIR}")
    message(FATAL_ERROR "VARNHOLD_RECORDINGS_DIR: no such folder: ${VARNHOLD_RECORDINGS_DIR}")
  endif()
  foreach(number ${recording_numbers})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VARNHOLD_RECORDINGS_DIR}/${number}.wav")
  endforeach()
  execute_process(COMMAND ${VARNHOLD_UPGRADE_KIT} check-recordings "${VARNHOLD_RECORDINGS_DIR}"
    RESULT_VARIABLE recordings_result OUTPUT_QUIET ERROR_VARIABLE recordings_messages)
  string(STRIP "${recordings_messages}" recordings_messages)
  string(REPLACE "\n" "\n  " recordings_messages "${recordings_messages}")
  if(NOT recordings_result EQUAL 0)
    message(FATAL_ERROR "VARNHOLD_RECORDINGS_DIR holds recordings the program can't carry:\n"
      "  ${recordings_messages}\n"
      "Replace them, or clear the variable with ${recordings_setting} to go back to the samples.")
  endif()
  # Warnings, short, in every configure (so in every make, whether it then fails or not): what
  # each file is beside the game's own, and the commands that convert it in place.
  if(recordings_messages)
    varnhold_short_recording_warnings("${recordings_messages}")
  endif()
endif()

set(recording_files "")
set(recording_lines "")
foreach(number ${recording_numbers})
  set(recording_file ${recordings_dir}/${number}.wav)
  if(VARNHOLD_RECORDINGS_DIR)
    configure_file("${VARNHOLD_RECORDINGS_DIR}/${number}.wav" ${recording_file} COPYONLY)
  endif()
  list(APPEND recording_files ${recording_file})
  # windres reads the script's file names as C strings: forward slashes need no escaping.
  file(TO_CMAKE_PATH ${recording_file} rc_path)
  string(APPEND recording_lines "${number} WAVE \"${rc_path}\"\n")
endforeach()

# Written afresh, into a folder of their own that sample-recordings finds empty.
if(NOT VARNHOLD_RECORDINGS_DIR)
  add_custom_command(OUTPUT ${recording_files}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${recordings_dir}
    COMMAND ${VARNHOLD_UPGRADE_KIT} sample-recordings ${recordings_dir}
    DEPENDS ${VARNHOLD_UPGRADE_KIT}
    COMMENT "Writing the sample recordings"
    VERBATIM)
endif()

set(recordings_rc ${recordings_build_dir}/recordings.rc)
file(CONFIGURE OUTPUT ${recordings_rc} CONTENT [[
// Generated by cmake/EmbeddedRecordings.cmake: the recordings the program carries, type WAVE.
#include <windows.h>

LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US

@recording_lines@]] @ONLY)

target_sources(upgrade_resources PRIVATE ${recordings_rc} ${recording_files})
set_source_files_properties(${recordings_rc} PROPERTIES OBJECT_DEPENDS "${recording_files}")

# For tests that embed the recordings as the program does and compare them with their files.
set_property(GLOBAL PROPERTY VARNHOLD_RECORDINGS_RC ${recordings_rc})
set_property(GLOBAL PROPERTY VARNHOLD_RECORDINGS_FOLDER ${recordings_dir})
set_property(GLOBAL PROPERTY VARNHOLD_RECORDING_FILES "${recording_files}")
