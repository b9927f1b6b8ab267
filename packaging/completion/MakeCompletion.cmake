# Makes the bash completion of quorvane-cli from its template, with the
# command words of the program's own --help (its "Commands:" list, which the
# command table makes): all of them, and those that take a FILE.
#   cmake -DCLI=PROGRAM -DTEMPLATE=quorvane-cli.in -DOUTPUT=FILE -P MakeCompletion.cmake
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CLI} --help failed: ${result}")
endif()
# One list item a line; the text's own semicolons would split its lines.
string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(in_commands FALSE)
set(commands)
set(file_commands)
foreach(line IN LISTS lines)
    if(line STREQUAL "Commands:")
        set(in_commands TRUE)
    elseif(in_commands)
        # "  flash FILE     download ...": a command; a line indented further
        # goes on with the one before; anything else ends the list.
        if(line MATCHES "^  ([a-z][a-z-]*)( FILE)?( |$)")
            list(APPEND commands ${CMAKE_MATCH_1})
            if(CMAKE_MATCH_2)
                list(APPEND file_commands ${CMAKE_MATCH_1})
            endif()
        elseif(NOT line MATCHES "^   ")
            break()
        endif()
    endif()
endforeach()
if(NOT commands OR NOT file_commands)
    message(FATAL_ERROR "no commands found in the \"Commands:\" list of ${CLI} --help")
endif()

list(JOIN commands " " QV_COMMANDS)
list(JOIN file_commands " | " QV_FILE_COMMANDS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
