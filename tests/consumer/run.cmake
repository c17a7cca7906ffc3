# What the consumer and packaging checks share.

# run(COMMAND...): the command in script mode, fatal with its output when it fails; its
# standard output is left in `last_output`.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

# expect_match(TEXT REGEX WHAT), expect_no_match(TEXT REGEX WHAT): fatal, with TEXT, when it
# does not match (or does); expect_all(TEXT WHAT REGEX...): TEXT matches each REGEX.
function(expect_match text regex what)
    if(NOT text MATCHES "${regex}")
        message(FATAL_ERROR "${what}: expected to match '${regex}', got:\n${text}")
    endif()
endfunction()
function(expect_no_match text regex what)
    if(text MATCHES "${regex}")
        message(FATAL_ERROR "${what}: expected not to match '${regex}', got:\n${text}")
    endif()
endfunction()
function(expect_all text what)
    foreach(regex IN LISTS ARGN)
        expect_match("${text}" "${regex}" "${what}")
    endforeach()
endfunction()
