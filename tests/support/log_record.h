#pragma once
// Test support: one record of the logger as a test reads it back, on either platform. The
// fields carry the Linux journal's names (MESSAGE, PRIORITY, ...); the Windows capture fills
// the same names from the event it observes.
#include <cstddef>
#include <map>
#include <string>

namespace ovtest {

struct LogRecord {
    std::map<std::string, std::string> fields;  // journal fields as sent

    // The MESSAGE field: the whole record (header and text) where the log has no fields for
    // the header's facts (the Windows event log), the caller's text alone in the journal.
    const std::string& message() const { return fields.at("MESSAGE"); }
    int priority() const { return std::stoi(fields.at("PRIORITY")); }
    // The caller's formatted text: what follows the record header's empty line.
    std::string text() const {
        const std::string& m = message();
        if (fields.count("CODE_FUNC") != 0) return m;
        const std::size_t p = m.find("\n\n");
        return p == std::string::npos ? m : m.substr(p + 2);
    }
    // The function the record was written from: its own field, or the header's "Function: "
    // line.
    std::string function() const {
        const auto own = fields.find("CODE_FUNC");
        if (own != fields.end()) return own->second;
        const std::string& m = message();
        const std::size_t e = m.find('\n');
        return m.substr(10, e == std::string::npos ? std::string::npos : e - 10);
    }
};

}  // namespace ovtest
