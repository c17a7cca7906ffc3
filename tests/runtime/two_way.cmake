# The two-way wire test of the runtime service, registered in the Win32 build when it is given
# the Linux tool (OVRT_HOST_TOOL): a Linux `ovrt service` with the Windows side registering and
# finding, and a Windows service with the Linux tool. The Windows side is ovrt.exe where the
# tool builds for Windows, else runtime_peer.exe, which speaks the same commands through the
# library alone.
if(NOT WIN32)
    return()
endif()
add_executable(runtime_peer ${CMAKE_CURRENT_LIST_DIR}/two_way/runtime_peer.cpp)
target_link_libraries(runtime_peer PRIVATE ov_runtime ov_test_support ov_build_flags)
set(OVRT_HOST_TOOL "" CACHE FILEPATH "The Linux ovrt, for the tests that run both builds side by side")
if(NOT OVRT_HOST_TOOL)
    message(STATUS "ovruntime: no OVRT_HOST_TOOL; the two-way wire test is left out")
    return()
endif()
if(TARGET ovrt)
    set(ov_windows_side $<TARGET_FILE:ovrt>)
else()
    set(ov_windows_side $<TARGET_FILE:runtime_peer>)
endif()
add_test(NAME runtime.two_way_wire
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/two_way/two_way_wire.sh ${OVRT_HOST_TOOL} ${OV_WINE_RUN}
        ${ov_windows_side})
set_tests_properties(runtime.two_way_wire PROPERTIES LABELS runtime TIMEOUT 300
    FIXTURES_REQUIRED ov_wine RESOURCE_LOCK ovrt_wine_two_way)
