#include "options.h"

#include <charconv>
#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>

#include "output.h"

namespace ov::tool {

namespace {

// "usage: ovrt USAGE", the description, then the options as CLI11 lists them.
class HelpLayout final : public CLI::Formatter {
public:
    explicit HelpLayout(std::string usage) : m_usage(std::move(usage)) {
        column_width(26);
        label("OPTIONS", "OPTION");
    }
    std::string make_usage(const CLI::App*, std::string) const override {
        return "usage: ovrt " + m_usage + "\n\n";
    }
    std::string make_description(const CLI::App* app) const override {
        return app->get_description() + "\n";
    }
    // Puts the usage line ahead of the description, the reverse of CLI11's own order, and leaves
    // out its footer and subcommand sections.
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        return make_usage(app, name) + make_description(app) + make_positionals(app) +
               make_groups(app, mode);
    }

private:
    std::string m_usage;
};

}  // namespace

// m_command is declared before m_app, so it already holds the moved name when the app copies it.
// Swapping the two members would read a string not yet constructed.
Options::Options(std::string command, std::string usage, const std::string& description)
    : m_command(std::move(command)), m_app(std::make_unique<CLI::App>(description, m_command)) {
    m_app->formatter(std::make_shared<HelpLayout>(std::move(usage)));
    m_app->set_help_flag("-h,--help", "show this help");
    // Options may come before or after the positional arguments, as users write them.
    m_app->positionals_at_end(false);
    // Only -x and --xx are options; "/tmp/file" is a path on every platform.
    m_app->allow_windows_style_options(false);
}

// Defined here because the header only forward-declares CLI::App, and unique_ptr needs the
// complete type to delete it.
Options::~Options() = default;

Options& Options::Json(const std::string& help) {
    m_app->add_flag("--json", m_json, help);
    return *this;
}

Options& Options::Flag(const std::string& names, bool& target, const std::string& help) {
    m_app->add_flag(names, target, help);
    return *this;
}

// The value stays text here; a command checks its range after Parse. The type name replaces
// CLI11's generic one in the help.
Options& Options::Value(const std::string& names, std::string& target, const std::string& valueName,
                        const std::string& help) {
    m_app->add_option(names, target, help)->type_name(valueName);
    return *this;
}

Options& Options::Positional(const std::string& name, std::string& target, const std::string& help,
                             bool required) {
    CLI::Option* o = m_app->add_option(name, target, help)->type_name("");
    if (required) o->required();
    return *this;
}

// The vector target is what lets CLI11 take more than one value for this positional.
Options& Options::Rest(const std::string& name, std::vector<std::string>& target,
                       const std::string& help, bool required) {
    CLI::Option* o = m_app->add_option(name, target, help)->type_name("");
    if (required) o->required();
    return *this;
}

// CLI11 takes arguments from the back of the vector, so `find 7 --json` is handed over as
// {"--json", "7"}. CallForHelp derives from ParseError and has to be caught first, or a request
// for help would end as a usage error.
bool Options::Parse(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);  // CLI11 takes them reversed
    try {
        m_app->parse(args);
    } catch (const CLI::CallForHelp&) {
        std::cout << m_app->help();
        return false;
    } catch (const CLI::ParseError& e) {
        // A line that asked for JSON gets its usage error as JSON too.
        for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
            // argv is searched again because a failed parse may not have set m_json. A "--json"
            // after "--" is a plain argument and does not count, nor does one for a command
            // without that option.
            if (m_app->get_option_no_throw("--json") != nullptr && std::string(argv[i]) == "--json")
                SetJsonOutput(true);
        }
        throw UsageFailure(e.what());
    }
    if (m_json) SetJsonOutput(true);
    return true;
}

// CLI11 throws for a name that was not registered, so ask only for options this command added.
bool Options::Given(const std::string& name) const {
    return m_app->count(name) != 0U;
}

std::string Options::LastGiven(const std::vector<std::string>& names) const {
    std::string last;
    for (const CLI::Option* o : m_app->parse_order()) {
        for (const std::string& name : names) {
            if (o->check_name(name)) last = name;
        }
    }
    return last;
}

std::int64_t Decimal(const std::string& what, const std::string& text, std::int64_t min,
                     std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars would take a leading minus, so the first character must be a digit. "12x" stops
    // at the x and fails on stop != end; a number too large for 64 bits fails on ec.
    const bool digits = !text.empty() && text.front() >= '0' && text.front() <= '9';
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (!digits || ec != std::errc{} || stop != end || value < min || value > max) {
        throw UsageFailure(what + " must be a decimal number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not '" + text + "'");
    }
    return value;
}

std::int64_t Identity(const std::string& what, const std::string& text) {
    return Decimal(what, text, 0, 0x7FFFFFFF);
}

double Seconds(const std::string& what, const std::string& text, double max) {
    double value = 0;
    const char* end = text.data() + text.size();
    const bool digits =
        !text.empty() && ((text.front() >= '0' && text.front() <= '9') || text.front() == '.');
    // The fixed format takes no exponent: "1e3" stops at the e and is refused, while ".5" gives
    // 0.5. The first-character test above keeps out "inf", "nan" and signs.
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (!digits || ec != std::errc{} || stop != end || !std::isfinite(value) || value <= 0 ||
        value > max) {
        throw UsageFailure(what + " must be seconds, more than 0 and at most " +
                           std::to_string(static_cast<long long>(max)) + ", not '" + text + "'");
    }
    return value;
}

// The parser keeps references to the two text members, so this object must stay in place until
// opts.Parse is done.
WatchLimits::WatchLimits(Options& opts, const std::string& events) : m_opts(opts) {
    opts.Value("--count", m_countText, "N", "stop after N " + events)
        .Value("--timeout", m_timeoutText, "S", "stop after S seconds");
}

bool WatchLimits::Parse(int argc, char** argv) {
    if (!m_opts.Parse(argc, argv)) return false;
    if (m_opts.Given("--count")) m_count = Decimal("--count", m_countText, 1, 1000000);
    if (m_opts.Given("--timeout")) m_timeout = Decimal("--timeout", m_timeoutText, 1, 86400);
    return true;
}

}  // namespace ov::tool
