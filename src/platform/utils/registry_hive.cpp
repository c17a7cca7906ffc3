#include "platform/utils/registry_hive.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/logger.h"
#include "platform/utils/case_fold.h"

namespace ov::platform {

namespace {

constexpr const char* kLogFunction = "ov::platform::Hive::Parse";
constexpr std::wstring_view kHeader = L"Windows Registry Editor Version 5.00";

struct RootName {
    std::wstring_view longName;
    std::wstring_view shortName;
    HKEY root;
};
// Not constexpr: on Windows the roots are the system's handles.
const RootName kRoots[] = {
    {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
    {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKEY_USERS", L"HKU", HKEY_USERS},
    {L"HKEY_CURRENT_CONFIG", L"HKCC", HKEY_CURRENT_CONFIG},
};

// A key's place in the tree: one letter for its root, then its folded path. Root letters sort
// apart, so a root's keys and a key's subkeys are each one run of the map.
std::string KeyId(const RootName& root, std::string_view foldedPath) {
    std::string id(1, static_cast<char>('A' + (&root - kRoots)));
    id.append(foldedPath);
    return id;
}

const RootName* FindRoot(HKEY root) {
    for (const RootName& r : kRoots)
        if (r.root == root) return &r;
    return nullptr;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == L'\r')) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(static_cast<wint_t>(s[i])) !=
            std::towlower(static_cast<wint_t>(prefix[i])))
            return false;
    return true;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits, the whole text; false otherwise.
bool ParseHexNumber(std::wstring_view s, std::size_t maxDigits, std::uint32_t& out) {
    if (s.empty() || s.size() > maxDigits) return false;
    out = 0;
    for (const wchar_t c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        out = (out << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

// UTF-16LE (the registry's own text form) to wide characters; an unpaired surrogate becomes
// U+FFFD. Hand-written: a few lines, and no converter of the C++ library is still supported.
std::wstring FromUtf16Le(const unsigned char* p, std::size_t n) {
    std::wstring out;
    out.reserve(n / 2);
    std::size_t i = 0;
    auto unit = [&](std::size_t at) { return static_cast<char32_t>(p[at] | (p[at + 1] << 8)); };
    while (i + 1 < n) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t lo = unit(i);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (u >= 0x10000) {  // where wchar_t is UTF-16, a pair again
                out.push_back(static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10)));
                u = 0xDC00 + ((u - 0x10000) & 0x3FF);
            }
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    if (i < n) out.push_back(static_cast<wchar_t>(0xFFFD));  // odd trailing byte
    return out;
}

std::string WideBytes(std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Reads a quoted text starting after its opening quote; `pos` ends after the closing quote.
// Only \\ and \" are escapes; any other backslash stands for itself.
bool ParseQuoted(std::wstring_view s, std::size_t& pos, std::wstring& out) {
    out.clear();
    while (pos < s.size()) {
        const wchar_t c = s[pos++];
        if (c == L'"') return true;
        if (c == L'\\' && pos < s.size() && (s[pos] == L'\\' || s[pos] == L'"')) {
            out.push_back(s[pos++]);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

// "aa,bb,..." with blanks allowed around each byte and one optional trailing comma.
bool ParseByteList(std::wstring_view s, std::vector<unsigned char>& out) {
    out.clear();
    s = Trim(s);
    if (s.empty()) return true;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t comma = s.find(L',', pos);
        const std::wstring_view item = Trim(s.substr(
            pos, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - pos));
        std::uint32_t b = 0;
        if (!ParseHexNumber(item, 2, b)) return item.empty() && comma == std::wstring_view::npos;
        out.push_back(static_cast<unsigned char>(b));
        if (comma == std::wstring_view::npos) break;
        pos = comma + 1;
    }
    return true;
}

// The lines of a file's raw bytes, decoded one at a time (UTF-16LE after its byte-order mark,
// UTF-8 otherwise), so that no wide copy of the whole file is ever held.
class LineReader {
public:
    explicit LineReader(std::string_view bytes) : m_rest(bytes) {
        if (m_rest.size() >= 2 && static_cast<unsigned char>(m_rest[0]) == 0xFF &&
            static_cast<unsigned char>(m_rest[1]) == 0xFE) {
            m_utf16 = true;
            m_rest.remove_prefix(2);
        } else if (m_rest.substr(0, 3) == "\xEF\xBB\xBF") {
            m_rest.remove_prefix(3);
        }
    }

    // The next line without its line feed; false after the last.
    bool Next(std::wstring& line) {
        if (m_rest.empty()) return false;
        ++m_lineNo;
        const std::size_t end = LineEnd();
        const std::string_view raw = m_rest.substr(0, end);
        line = m_utf16 ? FromUtf16Le(reinterpret_cast<const unsigned char*>(raw.data()), raw.size())
                       : ov::foundation::Utf8ToWide(raw);
        const std::size_t feed = m_utf16 ? 2 : 1;
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size()
                                                           : std::min(m_rest.size(), end + feed));
        return true;
    }

    std::size_t lineNo() const { return m_lineNo; }

private:
    // Offset of the line feed ending the current line, or npos.
    std::size_t LineEnd() const {
        if (!m_utf16) return m_rest.find('\n');
        for (std::size_t at = m_rest.find('\n'); at != std::string_view::npos;
             at = m_rest.find('\n', at + 1)) {
            if (at % 2 == 0 && at + 1 < m_rest.size() && m_rest[at + 1] == '\0') return at;
        }
        return std::string_view::npos;
    }

    std::string_view m_rest;
    bool m_utf16 = false;
    std::size_t m_lineNo = 0;
};

class Parser {
public:
    Parser(std::map<std::string, Key, std::less<>>& keys, const std::string& source)
        : m_keys(keys), m_source(source) {}

    void Run(LineReader& reader) {
        std::wstring raw;
        std::wstring logical;
        std::wstring more;
        while (reader.Next(raw)) {
            const std::size_t lineNo = reader.lineNo();
            const std::wstring_view line = Trim(raw);
            if (line.empty() || line.front() == L';') continue;
            if (line.front() == L'[') {
                Section(line, lineNo);
            } else if (line.front() == L'"' || line.front() == L'@') {
                logical.assign(line);
                // Long byte lists go on over lines that end in a backslash.
                const bool byteList = IsByteListLine(logical);
                while (byteList && !logical.empty() && logical.back() == L'\\' &&
                       reader.Next(more)) {
                    logical.pop_back();
                    logical.append(Trim(more));
                }
                ValueLine(logical, lineNo);
            } else {
                Malformed(lineNo, "unrecognised line");
            }
        }
    }

private:
    static bool IsByteListLine(std::wstring_view line) {
        return line.find(L"=hex") != std::wstring_view::npos ||
               line.find(L"= hex") != std::wstring_view::npos;
    }

    void Malformed(std::size_t lineNo, const char* what) {
        OV_LOG(LOG_LEVEL_WARNING, kLogFunction, "%s line %zu: %s, skipped", m_source.c_str(),
               lineNo, what);
    }

    void Section(std::wstring_view line, std::size_t lineNo) {
        m_current = nullptr;
        m_seenSection = true;
        const std::size_t close = line.rfind(L']');
        if (close == std::wstring_view::npos || !Trim(line.substr(close + 1)).empty()) {
            Malformed(lineNo, "key line without its closing bracket");
            return;
        }
        std::wstring_view name = line.substr(1, close - 1);
        const bool remove = !name.empty() && name.front() == L'-';
        if (remove) name.remove_prefix(1);
        const std::size_t slash = name.find(L'\\');
        const std::wstring_view rootName = name.substr(0, slash);
        const std::wstring_view path =
            slash == std::wstring_view::npos ? std::wstring_view() : name.substr(slash + 1);
        const RootName* root = nullptr;
        for (const RootName& r : kRoots)
            if (FoldCase(r.longName) == FoldCase(rootName) ||
                FoldCase(r.shortName) == FoldCase(rootName))
                root = &r;
        if (root == nullptr) {
            Malformed(lineNo, "key under an unknown root");
            return;
        }
        if (slash != std::wstring_view::npos) {
            // Every component must have a name: no empty one, no leading or trailing backslash.
            std::size_t start = 0;
            for (;;) {
                const std::size_t next = path.find(L'\\', start);
                const std::size_t len =
                    (next == std::wstring_view::npos ? path.size() : next) - start;
                if (len == 0) {
                    Malformed(lineNo, "key with an empty name component");
                    return;
                }
                if (next == std::wstring_view::npos) break;
                start = next + 1;
            }
        }
        const std::string id = KeyId(*root, FoldedName(path));
        if (remove) {
            const std::string prefix = path.empty() ? id : id + "\\";
            m_keys.erase(id);
            for (auto it = m_keys.lower_bound(prefix);
                 it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
                it = m_keys.erase(it);
            // The parent outlives its removed child, as in a real registry.
            const std::size_t up = id.rfind('\\');
            if (up != std::string::npos) m_keys.try_emplace(id.substr(0, up));
            return;
        }
        // Parents exist without entries of their own (Find sees them through their children),
        // so a deep path costs its length once, not once per level.
        m_current = &m_keys[id];
    }

    void ValueLine(std::wstring_view line, std::size_t lineNo) {
        if (m_current == nullptr) {
            // Values of a skipped key go with it; only stray ones are worth a line.
            if (!m_seenSection) Malformed(lineNo, "value outside any key");
            return;
        }
        std::size_t pos = 0;
        std::wstring name;
        if (line.front() == L'@') {
            pos = 1;
        } else {
            pos = 1;
            if (!ParseQuoted(line, pos, name)) {
                Malformed(lineNo, "value name without its closing quote");
                return;
            }
        }
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != L'=') {
            Malformed(lineNo, "value without '='");
            return;
        }
        const std::wstring_view rhs = Trim(line.substr(pos + 1));
        std::string foldedName = FoldedName(name);
        if (rhs == L"-") {
            m_current->values.erase(foldedName);
            return;
        }
        Value v;
        if (!ParseData(rhs, lineNo, v)) return;
        m_current->values.insert_or_assign(std::move(foldedName), std::move(v));
    }

    // The data after a value's '=': a quoted text, a dword or a hex byte list. False, with the
    // line reported, when it is none of them.
    bool ParseData(std::wstring_view rhs, std::size_t lineNo, Value& v) {
        if (!rhs.empty() && rhs.front() == L'"') {
            std::size_t at = 1;
            std::wstring text;
            if (!ParseQuoted(rhs, at, text) || at != rhs.size()) {
                Malformed(lineNo, "text value not closed by its quote");
                return false;
            }
            text.push_back(L'\0');
            v.type = REG_SZ;
            v.data = WideBytes(text);
            return true;
        }
        if (StartsWithNoCase(rhs, L"dword:")) {
            std::uint32_t n = 0;
            if (!ParseHexNumber(Trim(rhs.substr(6)), 8, n)) {
                Malformed(lineNo, "dword value that is not 1 to 8 hex digits");
                return false;
            }
            v.type = REG_DWORD;
            v.data = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                      static_cast<char>(n >> 24)};
            return true;
        }
        if (StartsWithNoCase(rhs, L"hex")) return ParseHexData(rhs.substr(3), lineNo, v);
        Malformed(lineNo, "value of an unknown form");
        return false;
    }

    // `rest` follows "hex": an optional "(type)", then ':' and the byte list.
    bool ParseHexData(std::wstring_view rest, std::size_t lineNo, Value& v) {
        std::uint32_t type = REG_BINARY;
        if (!rest.empty() && rest.front() == L'(') {
            const std::size_t close = rest.find(L')');
            if (close == std::wstring_view::npos ||
                !ParseHexNumber(rest.substr(1, close - 1), 8, type)) {
                Malformed(lineNo, "hex value with a bad type");
                return false;
            }
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != L':') {
            Malformed(lineNo, "hex value without ':'");
            return false;
        }
        std::vector<unsigned char> bytes;
        if (!ParseByteList(rest.substr(1), bytes)) {
            Malformed(lineNo, "hex value with a bad byte list");
            return false;
        }
        v.type = type;
        if (!IsTextType(type)) {
            v.data.assign(bytes.begin(), bytes.end());
            return true;
        }
        if (bytes.size() % 2 != 0) {
            Malformed(lineNo, "text value with an odd number of bytes");
            return false;
        }
        v.data = WideBytes(FromUtf16Le(bytes.data(), bytes.size()));
        return true;
    }

    std::map<std::string, Key, std::less<>>& m_keys;
    const std::string& m_source;
    Key* m_current = nullptr;
    bool m_seenSection = false;
};

}  // namespace

std::wstring FoldCase(std::wstring_view text) {
    return UpperCase(text);
}

std::string FoldedName(std::wstring_view text) {
    return ov::foundation::WideToUtf8(FoldCase(text));
}

bool Hive::Parse(std::string_view bytes, const std::string& source) {
    LineReader reader(bytes);
    std::wstring line;
    bool header = false;
    while (reader.Next(line)) {
        const std::wstring_view first = Trim(line);
        if (first.empty()) continue;
        header = first == kHeader;
        break;
    }
    if (!header) {
        OV_LOG(LOG_LEVEL_WARNING, kLogFunction,
               "%s: not a registry file (no \"Windows Registry Editor Version 5.00\" line), "
               "skipped",
               source.c_str());
        return false;
    }
    Parser(m_keys, source).Run(reader);
    return true;
}

const Key* Hive::Find(HKEY root, std::wstring_view subKey) const {
    if (!subKey.empty() && subKey.back() == L'\\') subKey.remove_suffix(1);
    static const Key kEmpty;
    const RootName* r = FindRoot(root);
    if (r == nullptr) return nullptr;
    const std::string id = KeyId(*r, FoldedName(subKey));
    const auto it = m_keys.find(id);
    if (it != m_keys.end()) return &it->second;
    if (subKey.empty()) return &kEmpty;
    // A key that only has subkeys written out exists too.
    const std::string prefix = id + "\\";
    const auto child = m_keys.lower_bound(prefix);
    if (child != m_keys.end() && child->first.compare(0, prefix.size(), prefix) == 0)
        return &kEmpty;
    return nullptr;
}

}  // namespace ov::platform
