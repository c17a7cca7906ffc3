/* A program of the library's own toolchain that ends with the library running: an IPC server
 * and a connected client, the runtime client with a provider registered and the network monitor
 * with its first check under way, none stopped or destroyed. It ends as its argument says:
 * "exit-process" (ExitProcess, skipping this program's C runtime) or "return" (from main, through
 * exit()). Either way the library is unloaded after the system ended its threads; the test bounds
 * the run. Exit status: 0 when every check held, 1 otherwise, 2 for a bad argument. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "ovruntime/ovruntime.h"

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        fprintf(stderr, "exit_without_stop: check failed: %s\n", what);
    }
}

/* After check(), which it uses. */
#include "ipc_pair.h"

int main(int argc, char** argv) {
    const int exit_process = argc == 2 && strcmp(argv[1], "exit-process") == 0;
    if (argc != 2 || (!exit_process && strcmp(argv[1], "return") != 0)) {
        fprintf(stderr, "usage: exit_without_stop exit-process|return\n");
        return 2;
    }
    const ov_ipc_callbacks callbacks = {sizeof(ov_ipc_callbacks), NULL, NULL, NULL, NULL};
    ov_ipc_server* server = NULL;
    ov_ipc_client* client = NULL;
    open_ipc_pair(75, 76, &callbacks, &server, &client);
    int32_t connected = 0;
    for (int i = 0; i < 12000 && connected == 0 && client != NULL; ++i) {
        ov_ipc_client_is_connected(client, &connected);
        if (connected == 0) Sleep(5);
    }
    check(connected == 1, "the client connects");

    check(ov_runtime_register(95, 40095) == OV_S_OK, "ov_runtime_register");
    uint16_t found = 0;
    check(ov_runtime_find(95, &found) == OV_S_OK && found == 40095, "ov_runtime_find");

    const ov_netmon_callbacks netmon_callbacks = {sizeof(ov_netmon_callbacks), NULL, NULL, NULL};
    ov_netmon_observer* observer = NULL;
    check(ov_netmon_observe(&netmon_callbacks, &observer) == OV_S_OK, "the network monitor");

    printf("exit_without_stop: %s, leaving by %s\n", failures == 0 ? "passed" : "failed", argv[1]);
    fflush(stdout);
    const int status = failures == 0 ? 0 : 1;
    if (exit_process) ExitProcess((UINT)status);
    return status;
}
