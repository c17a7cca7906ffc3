# The MSVC-ABI consumer, built with Debian's clang and lld only: clang compiles it for
# i686-pc-windows-msvc without a C runtime, lld-link links it against lib/ovruntime.lib and a
# kernel32.lib made from a three-name .def (-k: the DLL exports them without their @N). It then runs under Wine against the MinGW-built DLL
# with the Linux runtime service.
find_program(OV_CLANG clang REQUIRED)
find_program(OV_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(msvc_dir ${CMAKE_CURRENT_BINARY_DIR}/msvc_consumer)
add_custom_command(OUTPUT ${msvc_dir}/kernel32.lib
    COMMAND ${CMAKE_COMMAND} -E make_directory ${msvc_dir}
    COMMAND ${OV_LLVM_DLLTOOL} -m i386 -k -D kernel32.dll -d ${capi_dir}/kernel32.def
        -l ${msvc_dir}/kernel32.lib
    DEPENDS ${capi_dir}/kernel32.def VERBATIM)
# ov_msvc_program(NAME): NAME.exe from tests/capi/NAME.c, built as described above.
function(ov_msvc_program name)
    set(exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.exe)
    add_custom_command(OUTPUT ${msvc_dir}/${name}.obj
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msvc_dir}
        COMMAND ${OV_CLANG} --target=i686-pc-windows-msvc -ffreestanding -fno-stack-protector -O2
            -std=c99 -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/include
            -c ${capi_dir}/${name}.c -o ${msvc_dir}/${name}.obj
        DEPENDS ${capi_dir}/${name}.c ${capi_dir}/msvc_program.h ${capi_dir}/ipc_pair.h
            ${PROJECT_SOURCE_DIR}/include/ovruntime/ovruntime.h
        VERBATIM)
    add_custom_command(OUTPUT ${exe}
        COMMAND ${OV_LLD_LINK} /nologo /entry:start /subsystem:console /nodefaultlib
            /out:${exe} ${msvc_dir}/${name}.obj
            ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/ovruntime.lib ${msvc_dir}/kernel32.lib
        DEPENDS ${msvc_dir}/${name}.obj ${msvc_dir}/kernel32.lib ovruntime VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${exe})
endfunction()
ov_msvc_program(msvc_consumer)
ov_msvc_program(msvc_exit_consumer)

add_test(NAME capi.msvc_consumer
    COMMAND ${capi_dir}/run_with_service.sh "${OVRT_HOST_TOOL}" ${OV_WINE_RUN}
        ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/msvc_consumer.exe
    WORKING_DIRECTORY ${capi_scratch}/msvc_consumer)
set_tests_properties(capi.msvc_consumer PROPERTIES LABELS capi TIMEOUT 300 SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED ov_wine ${OV_TEST_PLATFORM_PROPERTIES})

# Ending with the runtime client and IPC objects still running must not hang in the DLL's
# unload: each run is bounded, all five it may take stay below the test's timeout.
file(MAKE_DIRECTORY ${capi_scratch}/msvc_exit_consumer)
add_test(NAME capi.msvc_exit_without_stop
    COMMAND ${capi_dir}/run_with_service.sh "${OVRT_HOST_TOOL}" ${capi_dir}/exits_within.sh 40
        ${OV_WINE_RUN} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/msvc_exit_consumer.exe
    WORKING_DIRECTORY ${capi_scratch}/msvc_exit_consumer)
set_tests_properties(capi.msvc_exit_without_stop PROPERTIES LABELS capi TIMEOUT 300
    SKIP_RETURN_CODE 77 FIXTURES_REQUIRED ov_wine ${OV_TEST_PLATFORM_PROPERTIES})
