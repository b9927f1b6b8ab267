# One man page from a program's --help and --version by help2man, with what
# help2man leaves as it is put right: "Exit status:" becomes the section EXIT
# STATUS, and the examples stay one a line, as they are typed.
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DNAME=... -DINCLUDE=FILE.h2m -DOUTPUT=PAGE.1 -P MakeManPage.cmake
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 --source=Velmora "--name=${NAME}" --include=${INCLUDE}
            --output=${OUTPUT}.h2m ${PROGRAM}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${result}")
endif()
file(READ ${OUTPUT}.h2m page)
file(REMOVE ${OUTPUT}.h2m)

string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
# help2man sets the examples as one paragraph (.IP, its lines run together);
# each goes on a line of its own, indented, as a shell would show it.
string(FIND "${page}" ".SH EXAMPLES\n.IP\n" start)
if(start GREATER_EQUAL 0)
    string(LENGTH ".SH EXAMPLES\n.IP\n" head_length)
    math(EXPR body_start "${start} + ${head_length}")
    string(SUBSTRING "${page}" ${body_start} -1 rest)
    # The block ends at the next request: a section, or the include file's text.
    string(FIND "${rest}" "\n." end)
    if(end LESS 0)
        string(LENGTH "${rest}" end)
    endif()
    string(SUBSTRING "${rest}" 0 ${end} examples)
    string(SUBSTRING "${rest}" ${end} -1 after)
    string(STRIP "${examples}" examples)
    string(SUBSTRING "${page}" 0 ${start} before)
    set(page "${before}.SH EXAMPLES\n.PP\n.RS\n.nf\n${examples}\n.fi\n.RE${after}")
endif()
file(WRITE ${OUTPUT} "${page}")
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed for ${OUTPUT}")
endif()
