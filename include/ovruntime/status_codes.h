/** @file
 * Every status code of the library, once: its name, its number and a sentence saying what it
 * means. Plain C and C++ alike; ovruntime.h (the C interface), ovruntime/status.h (the C++
 * one) and the library's table of names and texts are all made from this list, so a number is
 * written nowhere else. The numbers are part of the interface and never change.
 */
#ifndef OVRUNTIME_STATUS_CODES_H
#define OVRUNTIME_STATUS_CODES_H

/** OV_STATUS_CODE_LIST(X) expands X(name, number, text) once per code, in a fixed order. */
#define OV_STATUS_CODE_LIST(X)                                                              \
    X(OV_S_OK, 0, "The operation succeeded.")                                               \
    X(OV_E_FAIL, -9999, "The operation failed.")                                            \
    X(OV_E_NOT_IMPLEMENTED, -9998, "The operation is not implemented.")                     \
    X(OV_E_ALREADY_REGISTERED, -9996, "It is registered already.")                          \
    X(OV_E_FILE_NOT_FOUND, -9995, "The file or a folder of its path does not exist.")       \
    X(OV_E_INVALID_PARAMETER, -9994, "A parameter is not valid.")                           \
    X(OV_E_ALREADY_STARTED, -9993, "It is started already.")                                \
    X(OV_E_BUFFER_TOO_SMALL, -9992, "The buffer is too small for the result.")              \
    X(OV_E_OUT_OF_MEMORY, -9990, "There is not enough memory.")                             \
    X(OV_E_NOT_FOUND, -9989, "Nothing was found.")                                          \
    X(OV_E_SHARING_VIOLATION, -9988, "The object is in use by another user.")               \
    X(OV_E_INVALID_STATE, -9987, "The object is not in a state that allows the operation.") \
    X(OV_E_PARTIAL_FAILURE, -9986, "Part of the operation failed.")                         \
    X(OV_E_TIMEOUT, -9982, "The operation timed out.")                                      \
    X(OV_E_PENDING, -9981, "The operation was started; its outcome is reported later.")     \
    X(OV_E_PORT_IN_USE, -9980, "The port is in use.")

#endif /* OVRUNTIME_STATUS_CODES_H */
