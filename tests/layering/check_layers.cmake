cmake_minimum_required(VERSION 3.25)
# Runs the table of tests/layering/CMakeLists.txt: cmake -DCXX=compiler
# -DLAYERS=layer_directories.cmake -DWORK=folder -P check_layers.cmake.
# One file a library, compiled with its include directories: it includes the
# library's own header and the one of a layer below it, and stops with an
# error naming every header of a layer at its rank or above that it can see.
# Fails with the compiler's errors of every library that breaks the layering.
include(${LAYERS})
file(MAKE_DIRECTORY ${WORK})

set(faults "")
foreach(row ${layer_rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 target)
    list(GET fields 1 rank)
    list(GET fields 2 own)
    list(GET fields 3 below)
    set(text "")
    foreach(header ${own} ${below})
        string(APPEND text "#include \"${header}\"\n")
    endforeach()
    foreach(other ${layer_rows})
        string(REPLACE "|" ";" other_fields "${other}")
        list(GET other_fields 0 other_target)
        list(GET other_fields 1 other_rank)
        list(GET other_fields 2 other_header)
        if(NOT other_target STREQUAL target AND other_rank GREATER_EQUAL rank AND other_header)
            string(APPEND text "#if __has_include(\"${other_header}\")\n"
                "#error \"${target} sees ${other_header} of ${other_target}, at or above it\"\n"
                "#endif\n")
        endif()
    endforeach()
    set(probe ${WORK}/${target}.cpp)
    file(WRITE ${probe} "${text}")
    set(flags -std=c++20 -fsyntax-only)
    foreach(directory ${directories_${target}})
        list(APPEND flags -I${directory})
    endforeach()
    execute_process(COMMAND ${CXX} ${flags} ${probe}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        string(REGEX MATCHALL "[^\n]*error[^\n]*" errors "${output}")
        list(APPEND faults ${errors})
    endif()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "every library sees only the headers of the layers below it")
