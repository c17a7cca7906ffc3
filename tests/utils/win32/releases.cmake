# The utilities' Windows test program carries a compatibility manifest (so the version calls
# report each release as it is), and its version, WOW64 and registry cases run again in Wine
# prefixes set to other Windows releases and in a 64-bit prefix, where the program runs under
# WOW64 (bin/wine-run picks the prefix from OVRT_WINE_PREFIX).
enable_language(RC)
target_sources(test_utils PRIVATE ${CMAKE_CURRENT_LIST_DIR}/compatibility.rc)
foreach(prefix win7 win8 win81 win10 wow64)
    if(prefix STREQUAL "wow64")
        set(filter "UtilsWindowsRelease.*:UtilsWow64.*:UtilsRegistryWin32.*:UtilsFilesWin32.*")
    else()
        set(filter "UtilsWindowsRelease.*")
    endif()
    add_test(NAME utils.prefix.${prefix} COMMAND test_utils --gtest_filter=${filter})
    set_tests_properties(utils.prefix.${prefix} PROPERTIES LABELS utils TIMEOUT 300
        ENVIRONMENT OVRT_WINE_PREFIX=${prefix} ${OV_TEST_PLATFORM_PROPERTIES})
endforeach()
