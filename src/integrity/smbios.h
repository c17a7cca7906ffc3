#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "ovruntime/status.h"

namespace ov::integrity {

// Parses the one SMBIOS structure at data[0..size): its type, its strings (appended in order)
// and its total length, formatted area and string set together. Never reads past `size`.
// OV_E_NOT_FOUND for a structure that does not fit.
OV_STATUSCODE ParseSmbiosStructure(const unsigned char* data, unsigned int size, int& structType,
                                   std::vector<std::string>& strings, unsigned int& consumed);

// The Manufacturer string of the first System Information structure of a raw SMBIOS table
// (flag, versions, 32-bit length, structure table) of `size` bytes. OV_E_NOT_FOUND when the
// table is malformed or names none; a parse failure returns the parser's code.
OV_STATUSCODE FindManufacturer(const unsigned char* raw, std::size_t size, std::wstring& name);

}  // namespace ov::integrity
