# The integrity cases that depend on the system's width run again in a 64-bit Wine prefix,
# where the 32-bit test program runs under WOW64: file-system redirection, the registry's
# 64-bit view, the system type (bin/wine-run picks the prefix from OVRT_WINE_PREFIX).
set(filter "HashManagerWin32.*:DeviceIdentityWin32.*:HostFactsWin32.*:FirmwareWin32.*")
add_test(NAME integrity.prefix.wow64 COMMAND test_integrity
    --gtest_filter=${filter}:ProcessLivenessWin32.*)
set_tests_properties(integrity.prefix.wow64 PROPERTIES LABELS integrity TIMEOUT 300
    ENVIRONMENT OVRT_WINE_PREFIX=wow64 ${OV_TEST_PLATFORM_PROPERTIES})
