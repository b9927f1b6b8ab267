# Makes a completion of quorvane-cli (bash, zsh or fish) from its template,
# with the command words of the program's own --help (its "Commands:" list,
# which the command table makes): all of them, and those that take a FILE.
#   cmake -DCLI=PROGRAM -DTEMPLATE=quorvane-cli.SHELL.in -DOUTPUT=FILE -P MakeCompletion.cmake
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
set(zsh_commands)
set(fish_commands)
foreach(line IN LISTS lines)
    if(line STREQUAL "Commands:")
        set(in_commands TRUE)
    elseif(in_commands)
        # "  flash FILE     download ...": a command; a line indented further
        # goes on with the one before; anything else ends the list.
        if(line MATCHES "^  ([a-z][a-z-]*)( FILE)?( +(.*))?$")
            set(command ${CMAKE_MATCH_1})
            list(APPEND commands ${command})
            if(CMAKE_MATCH_2)
                list(APPEND file_commands ${command})
            endif()
            # Its description for zsh and fish: the first line of its text.
            string(REGEX REPLACE "[,:]$" "" text "${CMAKE_MATCH_4}")
            string(REPLACE "'" "'\\''" zsh_text "${text}")
            list(APPEND zsh_commands "'${command}:${zsh_text}'")
            string(REPLACE "'" "\\'" fish_text "${text}")
            list(APPEND fish_commands
                 "complete -c quorvane-cli -n \"not __fish_prev_arg_in $file_commands\" -a ${command} -d '${fish_text}'")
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
list(JOIN file_commands " " QV_FILE_COMMAND_WORDS)
list(JOIN zsh_commands " " QV_ZSH_COMMANDS)
list(JOIN fish_commands "\n" QV_FISH_COMMANDS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
