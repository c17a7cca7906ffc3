/* The general utilities of ovruntime/utils.h (address prefixes, files, paths, text, the
 * registry, WOW64). They take and give this platform's wide text (wchar_t: UTF-16 on Windows,
 * UTF-32 on Linux) as the C++ functions do, each string with its length in wchar_t, so that
 * nothing is converted on the way, and addresses as their bytes in network order. A wide text
 * result follows the header's buffer rule counted in wchar_t: written with a terminating zero,
 * *len without it. Any thread. */
#ifndef OVRUNTIME_C_UTILS_H
#define OVRUNTIME_C_UTILS_H

#include <stddef.h>

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** *size receives the file's size in bytes, or -1 when it cannot be opened or its size does not
 * fit an int (as GetFileSize). */
OV_CAPI int32_t OV_CALL ov_utils_file_size_w(const wchar_t* path, size_t path_len, int32_t* size);
/** The file's text (a CR LF pair read as LF) into `buf`, at most *size bytes, *size receiving
 * the count read; with a null buffer or a zero *size, OV_E_BUFFER_TOO_SMALL and the file's size
 * (as GetFileTextContent). OV_E_FILE_NOT_FOUND when it cannot be opened. */
OV_CAPI int32_t OV_CALL ov_utils_file_text_w(const wchar_t* path, size_t path_len, char* buf,
                                             uint32_t* size);
/** `first` and `second` joined by `separator` (as ConcatenatePath). */
OV_CAPI int32_t OV_CALL ov_utils_concat_path_w(const wchar_t* first, size_t first_len,
                                               const wchar_t* second, size_t second_len,
                                               const wchar_t* separator, size_t separator_len,
                                               wchar_t* buf, size_t cap, size_t* len);
/** The common application-data folder; OV_E_NOT_FOUND when the system names none. */
OV_CAPI int32_t OV_CALL ov_utils_common_app_data_w(wchar_t* buf, size_t cap, size_t* len);
/** The program-data folder (a fallback folder when the system names none). */
OV_CAPI int32_t OV_CALL ov_utils_program_data_w(wchar_t* buf, size_t cap, size_t* len);
/** The Windows folder in lower case (a fallback folder when the system names none). */
OV_CAPI int32_t OV_CALL ov_utils_windows_dir_w(wchar_t* buf, size_t cap, size_t* len);
/** The last component of the zero-terminated `path`, cut to name_size - 1 characters and
 * terminated (as GetFileNameFromPath); a null argument or a zero size gives
 * OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_utils_file_name_w(const wchar_t* path, wchar_t* name,
                                             uint32_t name_size);
/** *result receives 1 when the path's folder is the 32-bit system folder, else 0. */
OV_CAPI int32_t OV_CALL ov_utils_sys_wow64_process_w(const wchar_t* path, size_t path_len,
                                                     int32_t* result);
/** *result receives 1 when the operating system is 64-bit, else 0 (as IsOs_Wow64). */
OV_CAPI int32_t OV_CALL ov_utils_os_wow64(int32_t* result);
/** The bytes as lowercase hex digits, two per byte (as EncodeToHex). */
OV_CAPI int32_t OV_CALL ov_utils_hex_encode(const uint8_t* data, size_t len, char* buf, size_t cap,
                                            size_t* out_len);
/** Each pair of hex digits as one wide character of that value, an odd last digit as its high
 * half (as EncodeHexToByte); the result may hold zeros, so *out_len is what counts. */
OV_CAPI int32_t OV_CALL ov_utils_hex_decode_w(const wchar_t* hex, size_t len, wchar_t* buf,
                                              size_t cap, size_t* out_len);
/** The wide text up to its first zero as UTF-8 (as WideCharToMBCS). */
OV_CAPI int32_t OV_CALL ov_utils_to_utf8_w(const wchar_t* text, size_t len, char* buf, size_t cap,
                                           size_t* out_len);
/** The UTF-8 text of `len` bytes as wide text, each ill-formed sequence as one U+FFFD, as the
 * library converts all its text; a zero byte stays a zero, so *out_len is what counts. */
OV_CAPI int32_t OV_CALL ov_utils_from_utf8_w(const char* text, size_t len, wchar_t* buf, size_t cap,
                                             size_t* out_len);
/** *length receives the UTF-8 length of the whole wide text (as WideCharToMBLength). */
OV_CAPI int32_t OV_CALL ov_utils_utf8_length_w(const wchar_t* text, size_t len, uint32_t* length);
/** *result receives 1 when `text` matches `pattern` ('*' any run, '?' one character, '\' makes
 * the next character literal), else 0 (as MatchPattern). */
OV_CAPI int32_t OV_CALL ov_utils_match_w(const wchar_t* text, size_t text_len,
                                         const wchar_t* pattern, size_t pattern_len,
                                         int32_t* result);
/** Which address family ov_utils_cidr_match compares in. */
#define OV_CIDR_ANY 0 /**< both of one family, that family's rule (as IsCIDRMatch) */
#define OV_CIDR_V4 4  /**< as IsIPv4CIDRMatch */
#define OV_CIDR_V6 6  /**< as IsIPv6CIDRMatch */
/** *result receives 1 when the address `addr` lies in the network `network` of `prefix` bits,
 * else 0, under the rule of `family` (one of OV_CIDR_*). Each address is its bytes in network
 * order: 4 for IPv4, 16 for IPv6 (a scope identifier plays no part). A prefix longer than the
 * family's address never matches; under OV_CIDR_V4 a prefix of 0 matches whatever the
 * families, and two addresses of different families never match otherwise. Another family
 * number, or an address length that is neither 4 nor 16, gives OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_utils_cidr_match(uint32_t family, const uint8_t* addr, size_t addr_len,
                                            const uint8_t* network, size_t network_len,
                                            uint8_t prefix, int32_t* result);
/** *result receives 1 when the IPv4 address of 4 bytes lies in 169.254.0.0/16, else 0 (as
 * IsLinkLocalIPv4). */
OV_CAPI int32_t OV_CALL ov_utils_link_local_ipv4(const uint8_t* addr, int32_t* result);
/** The IPv6 network mask of `prefix` bits into mask[0..15] with *written 1, as
 * ConvertPrefixLengthToIPv6Mask; for a prefix of 128 or more `mask` is left as it is and
 * *written is 0. */
OV_CAPI int32_t OV_CALL ov_utils_ipv6_mask(uint8_t prefix, uint8_t* mask, int32_t* written);
/** One value of the registry (the read-only hive files on Linux), as GetRegistryValue: `root`
 * one of the predefined keys (HKEY_LOCAL_MACHINE is 0x80000002), the value's bytes into `data`
 * of capacity *size (*size receives their count, or the size needed with
 * OV_E_BUFFER_TOO_SMALL), its type into *type; text comes back terminated within the capacity.
 * A null `data` or a zero *size gives OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_registry_value_w(uintptr_t root, const wchar_t* sub_key,
                                            size_t sub_key_len, const wchar_t* value_name,
                                            size_t value_name_len, uint8_t* data, uint32_t* size,
                                            uint32_t* type, int32_t view64);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_UTILS_H */
