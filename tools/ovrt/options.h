#pragma once
// The one option parser of every command: a CLI11 application per command, with the tool's
// help layout, its usage errors (exit 2, naming what the user typed) and no argument left over.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ov::tool {

class Options {
public:
    // `command` as users type it ("vpnstate show"), `usage` the synopsis after "ovrt ",
    // `description` the paragraph under it.
    Options(std::string command, std::string usage, const std::string& description);
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // --json: the command prints JSON, and its failures as JSON error objects.
    Options& Json(const std::string& help = "print one JSON object");
    Options& Flag(const std::string& names, bool& target, const std::string& help);
    // An option with one value, kept as typed; Given() tells whether it was on the line.
    Options& Value(const std::string& names, std::string& target, const std::string& valueName,
                   const std::string& help);
    // A positional argument; `name` is how the usage line spells it (TYPE, PORT, FILE).
    Options& Positional(const std::string& name, std::string& target, const std::string& help,
                        bool required);
    // All remaining positional arguments.
    Options& Rest(const std::string& name, std::vector<std::string>& target,
                  const std::string& help, bool required);

    // Parses argv[1..] (argv[0] is the command's name). False when the command is over: help
    // was printed; a usage error is thrown as UsageFailure.
    bool Parse(int argc, char** argv);
    bool Given(const std::string& name) const;
    // Of the options `names` (each as registered, "--binary"), the one given last on the line,
    // or "" when none was: for options that override one another in the order typed.
    std::string LastGiven(const std::vector<std::string>& names) const;
    bool JsonWanted() const { return m_json; }
    const std::string& Command() const { return m_command; }

private:
    std::string m_command;
    std::unique_ptr<CLI::App> m_app;
    bool m_json = false;
};

// --count N and --timeout S of a command that watches until one of them ends it: registered
// on `opts` where constructed, read by Parse with the rest of the line (nullopt when not on
// it; a value out of range is a usage error).
class WatchLimits {
public:
    // `events` names what is counted ("events": "stop after N events").
    WatchLimits(Options& opts, const std::string& events);
    // opts.Parse, then the limits: false when the command is over (help was printed).
    bool Parse(int argc, char** argv);
    std::optional<std::int64_t> Count() const { return m_count; }
    std::optional<std::int64_t> Timeout() const { return m_timeout; }

private:
    Options& m_opts;
    std::string m_countText;
    std::string m_timeoutText;
    std::optional<std::int64_t> m_count;
    std::optional<std::int64_t> m_timeout;
};

// A decimal argument in [min, max] (no sign, no blanks), or a usage error naming `what`.
std::int64_t Decimal(const std::string& what, const std::string& text, std::int64_t min,
                     std::int64_t max);
// An IPC identity: Decimal from 0 to 2^31 - 1.
std::int64_t Identity(const std::string& what, const std::string& text);
// Seconds, a decimal fraction allowed, more than 0 and at most `max`, or a usage error.
double Seconds(const std::string& what, const std::string& text, double max);

}  // namespace ov::tool
