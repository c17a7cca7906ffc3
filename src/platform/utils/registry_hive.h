#pragma once
// Registry hives in the ".reg" text format, as the registry editor exports them: the tree
// that read-only hive files hold: the registry of Linux (linux/registry_files.h reads them).
// Built on every platform, so that it is tested with both widths of wchar_t.
//
// Each file starts with the line "Windows Registry Editor Version 5.00" and is UTF-8 (an
// optional byte-order mark) or UTF-16LE with its byte-order mark. Sections name their root in
// full or short form ([HKEY_LOCAL_MACHINE\Software\X] or [HKLM\Software\X]), so one file may
// hold several roots; "[-KEY]" removes a key with its subkeys and "name"=- a value.
// Values: "name"="text" (\\ and \" escaped), @ for the default value, dword:XXXXXXXX,
// hex:bytes (binary), hex(N):bytes for type N (hex(2) expandable text, hex(7) multi-text,
// hex(b) 64-bit number), long byte lists continued with a trailing backslash. Lines starting
// with ';' are comments. A malformed section or value is skipped and logged with its file and
// line; the rest of the file still counts. Keys and value names compare without case.
//
// Text data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is held as this platform's wchar_t, with the
// terminators the file gave (a quoted text gets one), so callers read it as wide characters.
//
// Memory: the parser decodes one line at a time, and the tree keeps key paths and value names
// folded, in UTF-8, once each.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ovruntime/registry.h"
#include "platform/utils/registry_key.h"

namespace ov::platform {

struct Value {
    unsigned int type = 0;
    std::string data;  // the value's bytes
};

struct Key {
    // By folded name in UTF-8; "" is the default value.
    std::map<std::string, Value, std::less<>> values;
};

// Case folding used for key paths and value names.
std::wstring FoldCase(std::wstring_view text);

// Key paths and value names as the tree holds them: folded, in UTF-8.
std::string FoldedName(std::wstring_view text);

class Hive {
public:
    // Adds one file's text (raw bytes: UTF-8 or UTF-16LE with BOM). `source` names the file in
    // log lines. Returns false when the text is not a hive at all (nothing is added).
    bool Parse(std::string_view bytes, const std::string& source);

    // The key, or null. An empty subKey is the root itself, which always exists; a key that
    // only its subkeys name exists without values; one trailing backslash is ignored.
    const Key* Find(HKEY root, std::wstring_view subKey) const;

    std::size_t KeyCount() const { return m_keys.size(); }

private:
    std::map<std::string, Key, std::less<>> m_keys;  // by root and folded path
};

}  // namespace ov::platform
