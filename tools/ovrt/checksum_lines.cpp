#include "checksum_lines.h"

namespace ov::tool {

namespace {

constexpr std::size_t kHexDigits = 64;
constexpr char kTag[] = "SHA256";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// 64 hex digits at `at`, lowered into `hex`.
bool TakeHex(const std::string& s, std::size_t at, std::string& hex) {
    if (s.size() < at + kHexDigits) return false;
    hex = s.substr(at, kHexDigits);
    for (char& c : hex) {
        // Lowering comes before the test, so 'C' is kept as 'c'. `hex` is already overwritten when
        // a bad digit turns up, so its content means nothing after false.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Refuses an unknown escape or a lone backslash at the end; `name` then holds only the part
// decoded so far.
bool Unescape(const std::string& raw, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            name += raw[i];
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case '\\':
                name += '\\';
                break;
            case 'n':
                name += '\n';
                break;
            case 'r':
                name += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::string EscapeName(const std::string& name, bool& special) {
    std::string escaped;
    special = false;
    for (const char c : name) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
                // Continues the for loop, not the switch, so a plain character skips the line that
                // sets `special`.
                continue;
        }
        special = true;
    }
    return escaped;
}

std::string DigestLine(const std::string& hex, const std::string& name, bool tagged, bool raw,
                       bool binary) {
    bool special = false;
    const std::string shown = raw ? name : EscapeName(name, special);
    const std::string lead = special ? "\\" : "";
    if (tagged) return lead + kTag + " (" + shown + ") = " + hex;
    return lead + hex + (binary ? " *" : "  ") + shown;
}

bool ParseChecksumLine(const std::string& line, std::string& hex, std::string& name) {
    if (line.find('\0') != std::string::npos) return false;
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    bool escaped = false;
    if (i < line.size() && line[i] == '\\') {
        escaped = true;
        ++i;
    }
    std::string raw;
    if (line.compare(i, sizeof kTag - 1, kTag) == 0) {
        // SHA256 (NAME) = HEX: the name ends at the last ')' (names may hold parentheses).
        std::size_t j = i + sizeof kTag - 1;
        if (j < line.size() && line[j] == ' ') ++j;
        if (j >= line.size() || line[j] != '(') return false;
        // For "SHA256 (a) = " and a digest, j is 7 and close is 9, so the name is the one
        // character at 8. The digest then starts at 13 and the line must be exactly 77 long.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close <= j) return false;
        raw = line.substr(j + 1, close - j - 1);
        std::size_t k = close + 1;
        if (k < line.size() && line[k] == ' ') ++k;
        if (k >= line.size() || line[k] != '=') return false;
        ++k;
        if (k < line.size() && line[k] == ' ') ++k;
        if (line.size() != k + kHexDigits || !TakeHex(line, k, hex)) return false;
    } else {
        // HEX  NAME or HEX *NAME.
        if (!TakeHex(line, i, hex)) return false;
        std::size_t k = i + kHexDigits;
        if (k >= line.size() || !IsBlank(line[k])) return false;
        ++k;
        if (k >= line.size() || (line[k] != ' ' && line[k] != '*')) return false;
        // With no leading blanks k is 65 here and the name starts at 66. k lies inside the line,
        // so substr cannot throw; an empty rest is refused below.
        raw = line.substr(k + 1);
    }
    if (raw.empty()) return false;
    if (!escaped) {
        name = raw;
        return true;
    }
    return Unescape(raw, name) && !name.empty();
}

LineReader::Result LineReader::Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    bool any = false;
    for (;;) {
        if (m_at == m_filled) {
            const long long n = m_source(m_buffer.data(), m_buffer.size());
            if (n < 0) return Result::Error;
            m_at = 0;
            m_filled = static_cast<std::size_t>(n);
            // A last line without a line feed still counts as a line; End needs a call that read
            // no byte at all.
            if (n == 0) {
                if (!any) return Result::End;
                break;
            }
        }
        any = true;
        const char c = m_buffer[m_at++];
        if (c == '\n') break;
        if (tooLong) continue;
        // With a limit of 4, "abcd" passes and a fifth byte makes the line too long. Reading goes
        // on to the line feed, so the next call starts on a fresh line.
        if (line.size() == m_limit) {
            tooLong = true;
            line.clear();
            continue;
        }
        line += c;
    }
    return tooLong ? Result::TooLong : Result::Line;
}

}  // namespace ov::tool
