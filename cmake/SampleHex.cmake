# The sample flash image BinFiles/Backplane.hex, made by the build next to the
# programs, where the dialog's default flash path points; the package
# quorvane-cli brings it for trying the tools against the simulator. Made
# where the dialog is built, or by packaging/ in a tree without it.
# Sets QV_SAMPLE_HEX in the caller's scope.
function(qv_add_sample_hex)
    add_executable(make-sample-hex ${PROJECT_SOURCE_DIR}/app/MakeSampleHex.cpp)
    target_link_libraries(make-sample-hex PRIVATE qv_hexfile)
    set(hex ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/BinFiles/Backplane.hex)
    add_custom_command(
        OUTPUT ${hex}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/BinFiles
        COMMAND make-sample-hex ${hex}
        DEPENDS make-sample-hex
        COMMENT "Generating the sample flash image BinFiles/Backplane.hex"
        VERBATIM)
    add_custom_target(sample_hex ALL DEPENDS ${hex})
    set(QV_SAMPLE_HEX ${hex} PARENT_SCOPE)
endfunction()
