# Completion for bash, zsh and fish, for each of the programs. The files of
# quorvane-cli are made from templates (*.in) with the command words of its
# --help, that is of its command table; the others are as they are.
# test/completion-test.sh keeps every file in step with its program's --help.
set(QV_COMPLETION_DIR ${CMAKE_CURRENT_BINARY_DIR}/completion)
set(QV_COMPLETION_DIR ${QV_COMPLETION_DIR} PARENT_SCOPE)
set(completion_src ${CMAKE_CURRENT_SOURCE_DIR}/completion)

# Where each shell looks for the completion a package brings.
set(completion_dest_bash share/bash-completion/completions)
set(completion_dest_zsh share/zsh/vendor-completions)
set(completion_dest_fish share/fish/vendor_completions.d)
# The file's name in that folder.
set(completion_name_bash "@PROGRAM@")
set(completion_name_zsh "_@PROGRAM@")
set(completion_name_fish "@PROGRAM@.fish")

set(completion_files)
foreach(program ${QV_PROGRAMS})
    foreach(shell bash zsh fish)
        string(REPLACE "@PROGRAM@" ${program} name ${completion_name_${shell}})
        set(output ${QV_COMPLETION_DIR}/${shell}/${name})
        if(program STREQUAL "quorvane-cli")
            set(template ${completion_src}/${program}.${shell}.in)
            add_custom_command(
                OUTPUT ${output}
                COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:quorvane-cli> -DTEMPLATE=${template} -DOUTPUT=${output}
                        -P ${completion_src}/MakeCompletion.cmake
                DEPENDS quorvane-cli ${template} ${completion_src}/MakeCompletion.cmake
                COMMENT "Making the ${shell} completion of ${program}"
                VERBATIM)
        else()
            set(source ${completion_src}/${program}.${shell})
            add_custom_command(
                OUTPUT ${output}
                COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
                DEPENDS ${source}
                VERBATIM)
        endif()
        list(APPEND completion_files ${output})
        install(FILES ${output} DESTINATION ${completion_dest_${shell}} COMPONENT ${QV_COMPONENT_${program}})
    endforeach()
endforeach()
# The ports that quorvane-cli's and the dialog's completion offer, a function
# of each shell's own (zsh and fish load it when it is first called).
foreach(helper zsh/_quorvane_ports fish/__quorvane_ports.fish)
    get_filename_component(name ${helper} NAME)
    set(output ${QV_COMPLETION_DIR}/${helper})
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${completion_src}/${name} ${output}
        DEPENDS ${completion_src}/${name}
        VERBATIM)
    list(APPEND completion_files ${output})
endforeach()
install(FILES ${QV_COMPLETION_DIR}/zsh/_quorvane_ports DESTINATION ${completion_dest_zsh} COMPONENT cli)
install(FILES ${QV_COMPLETION_DIR}/fish/__quorvane_ports.fish DESTINATION share/fish/vendor_functions.d COMPONENT cli)
add_custom_target(completion ALL DEPENDS ${completion_files})
