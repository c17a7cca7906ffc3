/* Every status code, once, for the tables that name them: OV_STATUS_CODES(X) expands X(code)
 * for each. Plain C, so that the C interface's test names the codes of the C header with the
 * same list the library's own table is made from. */
#ifndef OVRT_FOUNDATION_STATUS_NAMES_H
#define OVRT_FOUNDATION_STATUS_NAMES_H

#define OV_STATUS_CODES(X)     \
    X(OV_S_OK)                 \
    X(OV_E_FAIL)               \
    X(OV_E_NOT_IMPLEMENTED)    \
    X(OV_E_ALREADY_REGISTERED) \
    X(OV_E_FILE_NOT_FOUND)     \
    X(OV_E_INVALID_PARAMETER)  \
    X(OV_E_ALREADY_STARTED)    \
    X(OV_E_BUFFER_TOO_SMALL)   \
    X(OV_E_OUT_OF_MEMORY)      \
    X(OV_E_NOT_FOUND)          \
    X(OV_E_SHARING_VIOLATION)  \
    X(OV_E_INVALID_STATE)      \
    X(OV_E_PARTIAL_FAILURE)    \
    X(OV_E_TIMEOUT)            \
    X(OV_E_PENDING)            \
    X(OV_E_PORT_IN_USE)

#endif
