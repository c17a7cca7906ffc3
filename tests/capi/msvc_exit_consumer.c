/* A program of another toolchain (built as msvc_consumer.c is) that leaves the library running
 * when it ends: it uses the runtime client and an IPC client and server, stops none of them and
 * calls ExitProcess. The DLL's unload then runs with every other thread already gone; the test
 * bounds the run, so an unload that waits for those threads fails it. Exit status: the number
 * of failed checks. */
#define MSVC_PROGRAM "msvc_exit_consumer"
#include "msvc_program.h"
/* After the program's check(), which it uses. */
#include "ipc_pair.h"

void __cdecl start(void) {
    const ov_ipc_callbacks callbacks = {sizeof(ov_ipc_callbacks), NULL, NULL, NULL, NULL};
    ov_ipc_server* server = NULL;
    ov_ipc_client* client = NULL;
    open_ipc_pair(73, 74, &callbacks, &server, &client);
    /* No sleep without a C runtime: the bound is a count of polls, as in msvc_consumer.c. */
    int32_t connected = 0;
    for (uint32_t i = 0; i < 100000000u && connected == 0 && client != NULL; ++i)
        ov_ipc_client_is_connected(client, &connected);
    check(connected == 1, "the client connects");

    /* The runtime client singleton, started by the first call and left running. */
    check(ov_runtime_register(93, 40093) == OV_S_OK, "ov_runtime_register");
    uint16_t found = 0;
    check(ov_runtime_find(93, &found) == OV_S_OK && found == 40093, "ov_runtime_find");

    say(failures == 0 ? "msvc_exit_consumer: passed, exiting\n"
                      : "msvc_exit_consumer: failed, exiting\n");
    ExitProcess(failures);
}
