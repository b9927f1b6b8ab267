# Man pages made from the programs' own --help and --version by help2man
# (MakeManPage.cmake), with the sections that --help has no room for from
# man/PROGRAM.h2m; and the page of the results file, quorvane-results(5),
# written as it is.
find_program(QV_HELP2MAN help2man REQUIRED)

set(QV_MAN_NAME_quorvane "operator dialog that reprograms a backplane controller board over a serial line")
set(QV_MAN_NAME_quorvane-cli "command-line programmer for a backplane controller board")
set(QV_MAN_NAME_backplane-sim "simulated backplane bootloader on a pseudo-terminal")

set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(man_pages)
foreach(program ${QV_PROGRAMS})
    set(page ${man_dir}/${program}.1)
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${QV_HELP2MAN} -DGZIP=${QV_GZIP} -DPROGRAM=$<TARGET_FILE:${program}>
                "-DNAME=${QV_MAN_NAME_${program}}" -DINCLUDE=${include} -DOUTPUT=${page}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/man/MakeManPage.cmake
        DEPENDS ${program} ${include} man/MakeManPage.cmake
        COMMENT "Making the man page ${program}.1"
        VERBATIM)
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT ${QV_COMPONENT_${program}})
endforeach()

set(results_page ${man_dir}/quorvane-results.5)
add_custom_command(
    OUTPUT ${results_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/man/quorvane-results.5 ${results_page}
    COMMAND ${QV_GZIP} -9nf ${results_page}
    DEPENDS man/quorvane-results.5
    COMMENT "Making the man page quorvane-results.5"
    VERBATIM)
list(APPEND man_pages ${results_page}.gz)
install(FILES ${results_page}.gz DESTINATION share/man/man5 COMPONENT cli)
add_custom_target(man_pages ALL DEPENDS ${man_pages})
