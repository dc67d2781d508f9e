# varnhold_seal_program(TARGET): once the program is linked, upgrade-kit seal writes the checksum of
# its whole file into it (integrity/program_seal.h), which the program checks at start-up beside the
# table of checksums of what it carries (cmake/EmbeddedChecksums.cmake). Sealing is the link's last
# step and depends on nothing but the file, so the same inputs still give the same bytes.
function(varnhold_seal_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VARNHOLD_UPGRADE_KIT} seal $<TARGET_FILE:${target}>
    COMMENT "Sealing ${target} with the checksum of its whole file"
    VERBATIM)
endfunction()
