# Man pages made from the programs' own --help and --version by help2man, with
# the sections that --help has no room for from man/PROGRAM.h2m.
find_program(QV_HELP2MAN help2man REQUIRED)
find_program(QV_GZIP gzip REQUIRED)

set(QV_MAN_NAME_quorvane "operator dialog that reprograms a backplane controller board over a serial line")
set(QV_MAN_NAME_quorvane-cli "command-line programmer for a backplane controller board")
set(QV_MAN_NAME_backplane-sim "simulated backplane bootloader on a pseudo-terminal")

set(man_pages)
foreach(program ${QV_PROGRAMS})
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${QV_HELP2MAN} --no-info --section=1 --source=Velmora "--name=${QV_MAN_NAME_${program}}"
                --include=${include} --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${QV_GZIP} -9nf ${page}
        DEPENDS ${program} ${include}
        COMMENT "Making the man page ${program}.1"
        VERBATIM)
    list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)
