#pragma once
// The lines of sha256sum: printing a digest line (plain or tagged), and reading the lines of a
// checksum list, one bounded line at a time.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ov::tool {

// A name as sha256sum prints it in a line: backslash, line feed and carriage return escaped
// ("\\", "\n", "\r"); `special` tells whether any was, so the line starts with '\'.
std::string EscapeName(const std::string& name, bool& special);

// "<hex>  <name>" ("<hex> *<name>" when `binary`), or with `tagged` "SHA256 (<name>) = <hex>";
// the name escaped (and the line led by '\') unless `raw` (-z, whose lines end in NUL and carry
// names as they are).
std::string DigestLine(const std::string& hex, const std::string& name, bool tagged, bool raw,
                       bool binary = false);

// One line of a checksum list, "<64 hex>  <name>", "<64 hex> *<name>" or the tagged
// "SHA256 (<name>) = <64 hex>", after optional blanks and an optional '\' that marks an
// escaped name. The digest comes back in lower case. False for anything else, also for a line
// holding a NUL (the name would stop short of what is shown).
bool ParseChecksumLine(const std::string& line, std::string& hex, std::string& name);

// Reads a list one line at a time and never holds more than `limit` bytes of one: a longer
// line is read past and reported as such (sha256sum counts it improperly formatted).
class LineReader {
public:
    // Fills up to n bytes: the count, 0 at the end, negative on a read error.
    using Source = std::function<long long(char* buffer, std::size_t n)>;
    static constexpr std::size_t kDefaultLimit = 64 * 1024;
    explicit LineReader(Source source, std::size_t limit = kDefaultLimit)
        : m_source(std::move(source)), m_limit(limit), m_buffer(64 * 1024) {}
    enum class Result { Line, TooLong, End, Error };
    // The next line without its line feed.
    Result Next(std::string& line);

private:
    Source m_source;
    std::size_t m_limit;
    std::vector<char> m_buffer;
    std::size_t m_at = 0, m_filled = 0;
};

}  // namespace ov::tool
