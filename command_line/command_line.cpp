#include "command_line/command_line.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "project_version.h"
#include "recording/failure.h"

namespace {

// CLI11's layout, with the usage line first (it is what a person looks for), and a subcommand
// listed by the first line of its description (the rest is for its own help).
class usage_first : public CLI::Formatter {
public:
    std::string make_subcommand(const CLI::App* sub) const override {
        const std::string& description = sub->get_description();
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true),
                                 description.substr(0, description.find('\n')), get_column_width());
        return out.str();
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) {
            return make_expanded(app);
        }
        std::stringstream out;
        out << make_usage(app, name) << '\n'
            << make_description(app) << make_positionals(app) << make_groups(app, mode)
            << make_subcommands(app, mode) << '\n'
            << make_footer(app);
        return out.str();
    }
};

// "vectors dump" for the dump subcommand of vectors.
std::string full_name(const CLI::App* app) {
    std::string name = app->get_name();
    for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
        name = parent->get_name() + " " + name;
    }
    return name;
}

// The subcommand that was chosen, or app itself when none was.
const CLI::App* chosen(const CLI::App& app) {
    const CLI::App* at = &app;
    for (;;) {
        const auto selected = at->get_subcommands();
        if (selected.empty()) {
            return at;
        }
        at = selected.front();
    }
}

[[noreturn]] void usage_failure(const CLI::App* app, const std::string& problem) {
    const std::string name = full_name(app);
    const std::string where = app->get_parent() == nullptr ? "" : name.substr(name.find(' ') + 1) + ": ";
    throw failure(failure_kind::usage, where + problem + " (see '" + name + " --help')");
}

// CLI11's word for a missing value, "--transaction: 1 required INT missing", in ours.
std::string reworded(const CLI::ParseError& e) {
    const std::string text = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const auto colon = text.find(':');
        if (colon != std::string::npos && text.find(" missing") != std::string::npos) {
            return text.substr(0, colon) + " needs a value";
        }
    }
    return text;
}

}  // namespace

void follow_conventions(CLI::App& app) {
    // Its default action ends the process at the write, before any message or clean-up: ignored,
    // the write fails with EFBIG and goes the way of every other write error.
    std::signal(SIGXFSZ, SIG_IGN);
    app.formatter(std::make_shared<usage_first>());
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", app.get_name() + " " + PROJECT_VERSION_TEXT,
                         "print the version and exit");
    app.allow_extras();
}

CLI::Validator whole_number(long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || at != end || value < low || value > high) {
                return "expected a whole number from " + range + ", not '" + text + "'";
            }
            return "";
        },
        "", "whole_number");
}

CLI::Validator decimal_number(double low, double high) {
    const auto shown = [](double v) {
        std::ostringstream out;
        out << v;
        return out.str();
    };
    const std::string range = shown(low) + " to " + shown(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || at != end || !(value >= low && value <= high)) {
                return "expected a number from " + range + ", not '" + text + "'";
            }
            return "";
        },
        "", "decimal_number");
}

std::string did_you_mean(const std::string& given, const std::vector<std::string>& names) {
    // Levenshtein distance, one row at a time.
    const auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    // Options are compared without their dashes; a name that starts the other ("wrap" for
    // "wrapped", "--jobs" for "--job") is near whatever the distance.
    const auto bare = [](const std::string& name) {
        return name.substr(std::min(name.find_first_not_of('-'), name.size()));
    };
    const std::string typed = bare(given);
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const std::string& name : names) {
        const std::string known = bare(name);
        const bool starts = !typed.empty() && !known.empty() &&
                            (typed.starts_with(known) || known.starts_with(typed));
        const std::size_t d = starts ? 1 : distance(typed, known);
        const std::size_t near = std::max<std::size_t>(1, std::max(typed.size(), known.size()) / 3);
        if (typed != known && (starts || d <= near) && (nearest == nullptr || d < best)) {
            nearest = &name;
            best = d;
        }
    }
    return nearest == nullptr ? "" : ", did you mean '" + *nearest + "'?";
}

// The long names of app's options, "--jobs", and the names of its subcommands.
static std::vector<std::string> option_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
    }
    return names;
}

static std::vector<std::string> subcommand_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) {
        names.push_back(sub->get_name());
    }
    return names;
}

// The first argument that no option or positional took, reported where it was given; unknown
// options first, since they explain whatever else went wrong.
static void reject_extras(const CLI::App& app, bool options_only) {
    for (const CLI::App* at = &app;;) {
        const auto extras = at->remaining();
        const auto selected = at->get_subcommands();
        std::vector<std::string> arguments;  // what is not an option, "--" left out
        bool options_ended = false;
        for (const std::string& extra : extras) {
            if (extra == "--" && !options_ended) {
                options_ended = true;
            } else if (!options_ended && extra.size() > 1 && extra[0] == '-') {
                const std::string option = extra.substr(0, extra.find('='));
                usage_failure(at, "unknown option " + option + did_you_mean(option, option_names(*at)));
            } else {
                arguments.push_back(extra);
            }
        }
        if (!arguments.empty() && !options_only) {
            if (selected.empty() && !at->get_subcommands({}).empty()) {
                usage_failure(at, "unknown command '" + arguments.front() + "'" +
                                      did_you_mean(arguments.front(), subcommand_names(*at)));
            }
            usage_failure(at, "unexpected argument '" + arguments.front() + "'");
        }
        if (selected.empty()) {
            return;
        }
        at = selected.front();
    }
}

// The first "--opt=" with nothing after the '=', before any "--"; empty when there is none. CLI11
// would take the argument after it as the value.
static std::string_view empty_value_option(int argc, const char* const* argv, int& at) {
    for (at = 1; at < argc; ++at) {
        const std::string_view arg = argv[at];
        if (arg == "--") {
            break;
        }
        if (arg.size() > 3 && arg.starts_with("--") && arg.find('=') == arg.size() - 1) {
            return arg.substr(0, arg.size() - 1);
        }
    }
    return {};
}

// Whether an option of that name in app or any of its subcommands is a flag, which takes no value.
static bool names_a_flag(const CLI::App& app, const std::string& name) {
    if (const CLI::Option* option = app.get_option_no_throw(name)) {
        return option->get_expected_max() == 0;
    }
    const auto subcommands = app.get_subcommands({});
    return std::any_of(subcommands.begin(), subcommands.end(),
                       [&](const CLI::App* sub) { return names_a_flag(*sub, name); });
}

command_line_request parse_command_line(CLI::App& app, int argc, const char* const* argv) {
    // An empty value is parsed as the option at the end of the line, so that it is refused as
    // missing there, after any unknown option given before it.
    int at = 0;
    const std::string_view empty = empty_value_option(argc, argv, at);
    std::vector<std::string> cut;
    if (!empty.empty() && !names_a_flag(app, std::string(empty))) {
        cut.assign(argv, argv + at);
        cut.emplace_back(empty);
    }
    try {
        if (cut.empty()) {
            app.parse(argc, argv);
        } else {
            std::vector<const char*> args;
            for (const std::string& arg : cut) {
                args.push_back(arg.c_str());
            }
            app.parse(static_cast<int>(args.size()), args.data());
            reject_extras(app, true);
            usage_failure(chosen(app), std::string(empty) + " needs a value");
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return command_line_request::answered;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return command_line_request::answered;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << '\n';
        return command_line_request::answered;
    } catch (const CLI::ParseError& e) {
        reject_extras(app, true);
        usage_failure(chosen(app), reworded(e));
    }
    reject_extras(app, false);
    return command_line_request::run;
}
