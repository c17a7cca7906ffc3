# Windows test programs run under Wine. CTest starts each through bin/wine-run (from
# cmake/wine-run.in), which keeps private Wine prefixes in the build tree under wine/:
#
#   wine/win32       the default: a 32-bit prefix, where the build runs as on 32-bit Windows
#                    (Wine 8 makes every new prefix Windows 7, 6.1.7601)
#   wine/NAME        another prefix, chosen by a test with OVRT_WINE_PREFIX=NAME in its
#                    environment: a Windows version for a 32-bit prefix ("win7", "vista", "win81",
#                    "win10", set with winecfg -v), or "wow64" / "wow64-VERSION" for a 64-bit
#                    prefix in which the 32-bit build runs under WOW64 (needs Debian's wine64)
#
# A prefix is made on its first use. The fixture ov_wine starts one persistent wineserver for
# the default prefix before the first test and stops every server of the tree after the last,
# so tests do not pay Wine's start-up each. WINEDEBUG is -all unless a test sets it (for
# example WINEDEBUG=warn+eventlog to read what ReportEventW receives).
find_program(OV_WINE wine REQUIRED)
find_program(OV_WINESERVER wineserver REQUIRED)
find_program(OV_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
set(OV_WINE_DIR ${PROJECT_BINARY_DIR}/wine)
set(OV_WINE_RUN ${PROJECT_BINARY_DIR}/bin/wine-run)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${OV_WINE_RUN} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OV_WINE_RUN})

# The properties every Windows test carries: add them to a test of your own with
# set_tests_properties(NAME PROPERTIES ${OV_TEST_PLATFORM_PROPERTIES}).
set(OV_TEST_PLATFORM_PROPERTIES FIXTURES_REQUIRED ov_wine)

# The Linux build's tool, for tests that run a Linux process beside the Windows one (Wine's
# sockets are the host's, so both meet on 127.0.0.1). Empty when not given; such tests skip.
set(OVRT_HOST_TOOL "" CACHE FILEPATH "Linux build's ovrt, for the tests that run both builds")
