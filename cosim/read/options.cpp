/*
 * Turns the command line into cosim_options and, for a rerun, back into a command. parse_options()
 * sets the circuit's own arguments apart, lets CLI11 fill in the options and then checks them
 * together, throwing a usage failure for what does not fit; parse_timing() and rules_named() do
 * that for the timing and the waived rules. command_line_of() writes a command that
 * parse_options() can read back, leaving out several settings that the program supplies from its
 * CIRCUIT_ constants. run_terms() joins the circuit's comparison rules with the command line's and
 * expects options that parse_options() has checked.
 */
#include "cosim/read/options.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "calls/text.h"
#include "command_line/command_line.h"
#include "cosim/simulate/circuit.h"
#include "cosim/simulate/port_kinds.h"
#include "cosim/terms/terms_table.h"
#include "recording/failure.h"
#include "recording/ports.h"

namespace {

// text broken into lines of at most `width` columns at its spaces (96: the help's paragraphs).
std::string wrapped(const std::string& text, std::size_t width = 96) {
    std::string out, line;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        const std::string word = text.substr(from, to - from);
        // The 1 is the space before the word. At width 10, "alpha beta" fits exactly (5 + 1 + 4)
        // and "gamma" goes to the next line. A word longer than width is not cut: it gets a line
        // of its own.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        from = to + 1;
    }
    return out + line;
}

// The rules that the circuit's WAIVE names.
rule_set circuit_waived() {
    // The empty case is taken apart because rules_named() throws on a text that names no rule.
    return *CIRCUIT_WAIVED == '\0' ? rule_set{} : rules_named(CIRCUIT_WAIVED, "the circuit's WAIVE");
}

// The interface's rules in words, for the help.
std::string rules_paragraph() {
    std::string text = "The rules of the interface, each checked every cycle unless waived (--waive, the circuit's "
                       "WAIVE), each broken one reported with its name:";
    for (std::size_t r = 0; r < PROTOCOL_RULE_COUNT; ++r) {
        text += std::string(r == 0 ? " " : "; ") + std::string(PROTOCOL_RULES[r].name) + ", " +
                std::string(PROTOCOL_RULES[r].asks);
    }
    return text + ".";
}

// "MIN..MAX" or "N" (both N) within 1 to most; empty when text is neither.
std::optional<std::pair<int, int>> cycle_range(const std::string& text, int most) {
    // At most four digits, so std::stoi cannot overflow; signs and spaces are refused with the
    // other non-digits. The value must then lie within 1 to most.
    const auto number = [&](const std::string& digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        const int value = std::stoi(digits);
        return value >= 1 && value <= most ? std::optional<int>(value) : std::nullopt;
    };
    const std::size_t dots = text.find("..");
    // Without dots, substr(0, npos) is the whole text, and high repeats low. So "2..5" gives 2 and
    // 5, "3" gives 3 and 3, while "5..2" and "..4" give nothing.
    const auto low = number(text.substr(0, dots));
    const auto high = dots == std::string::npos ? low : number(text.substr(dots + 2));
    if (!low || !high || *low > *high) return std::nullopt;
    return std::pair{*low, *high};
}

}  // namespace

// Builds the timing in layers: the defaults, then the words without a port, then the words for a
// single port. A port named by an option has an entry of its own in timing.ports; the others go by
// timing.all. Throws a usage failure for a malformed value or a port of the wrong kind.
run_timing parse_timing(const kernel_declaration& kernel, std::string_view ports, const port_timing& defaults,
                        const std::vector<std::string>& stall, const std::vector<std::string>& burst,
                        const std::vector<std::string>& latency) {
    const std::vector<array_plan> plans = array_plans(kernel, ports);
    run_timing timing{defaults, {}};
    const auto refuse = [](const char* option, const std::string& what) {
        return failure(failure_kind::usage, std::string(option) + ": " + what + " (see '" + HARNESS_NAME + " --help')");
    };
    // Every port named by any option gets its own timing first, so that each option's words for
    // every port reach it as well; its own words come after them, whatever the order given.
    for (const auto* words : {&stall, &burst, &latency}) {
        for (const std::string& word : *words) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = word.substr(0, equals);
            // One entry per name, however often it is given. Names the circuit does not have get
            // in here as well; apply() refuses them below.
            if (std::none_of(timing.ports.begin(), timing.ports.end(),
                             [&](const auto& entry) { return entry.first == name; })) {
                timing.ports.emplace_back(name, defaults);
            }
        }
    }
    // Applies the words of one option, with set parsing a value into a port_timing. Without words
    // it does nothing, so a circuit that has only memories is refused just when one of these
    // options is really used.
    const auto apply = [&](const char* option, const std::vector<std::string>& words, auto set) {
        const bool latencies = std::string_view(option) == "--latency";
        if (!words.empty() && !has_timed_ports(plans)) {
            throw refuse(option, "the circuit has no request or stream port (its arrays are memories)");
        }
        if (!words.empty() && latencies && !has_request_ports(plans)) {
            throw refuse(option, "the circuit has no request port");
        }
        // Two passes, first the words for every port, then those for one. "--stall a=0.5 --stall
        // 0.1" thus sets everything to 0.1 and afterwards a to 0.5, the same as in the other
        // order.
        for (const bool own : {false, true}) {
            for (const std::string& word : words) {
                const std::size_t equals = word.find('=');
                if ((equals != std::string::npos) != own) continue;
                if (!own) {
                    set(option, word, timing.all);
                    for (auto& entry : timing.ports) set(option, word, entry.second);
                    continue;
                }
                const std::string name = word.substr(0, equals);
                const auto plan = std::find_if(plans.begin(), plans.end(), [&](const array_plan& p) {
                    return kernel.ports[p.index].name == name;
                });
                // A latency needs a request port; a stall or a burst also fits a stream port.
                // Memories take neither.
                const bool fits = plan != plans.end() && (latencies ? plan->kind == port_kind::request
                                                                    : plan->kind != port_kind::memory);
                if (!fits) {
                    throw refuse(option, "'" + word + "': " + name + " is no " +
                                             (latencies ? "request port" : "request or stream port") +
                                             " of the circuit");
                }
                // Always found: the loop at the top made an entry for each name that stands before
                // an equals sign.
                const auto mine = std::find_if(timing.ports.begin(), timing.ports.end(),
                                               [&](const auto& entry) { return entry.first == name; });
                set(option, word.substr(equals + 1), mine->second);
            }
        }
    };
    apply("--stall", stall, [&](const char* option, const std::string& value, port_timing& t) {
        char* end = nullptr;
        const double p = std::strtod(value.c_str(), &end);
        // strtod gives 0 for an empty text and stops quietly at trailing characters, so both are
        // tested apart. The range is written as a negation so that "nan", which strtod accepts, is
        // refused too.
        if (value.empty() || *end != '\0' || !(p >= 0 && p <= 0.95)) {
            throw refuse(option, "expected a chance from 0 to 0.95, not '" + value + "'");
        }
        t.stall = p;
    });
    // Makes the setter for an option that takes a range. The pointers to members choose the two
    // fields it writes, so --burst and --latency share the parsing and differ only in bound and
    // fields. It holds refuse by reference and must not leave this function.
    const auto cycles = [&](int most, int port_timing::*low, int port_timing::*high) {
        return [&refuse, most, low, high](const char* option, const std::string& value, port_timing& t) {
            const auto range = cycle_range(value, most);
            if (!range) {
                throw refuse(option, "expected MIN..MAX or N cycles from 1 to " + std::to_string(most) + ", not '" +
                                         value + "'");
            }
            t.*low = range->first;
            t.*high = range->second;
        };
    };
    apply("--burst", burst, cycles(MAX_BURST, &port_timing::burst_min, &port_timing::burst_max));
    apply("--latency", latency, cycles(MAX_REQUEST_LATENCY, &port_timing::latency_min, &port_timing::latency_max));
    return timing;
}

std::optional<wave_format> wave_format_of(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot counts only in the last part of the path: "runs.d/wave" has no extension, although it
    // has a dot.
    std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot);
    // The case of the extension does not matter, so "RUN.VCD" is a VCD file. The lambda takes
    // unsigned char because std::tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".fst") return wave_format::fst;
    if (extension == ".vcd") return wave_format::vcd;
    return std::nullopt;
}

// Reads names separated by spaces, commas or both. An unknown name is a usage failure that lists
// the known ones, and where tells the user which setting it came from.
rule_set rules_named(const std::string& text, const std::string& where) {
    rule_set rules;
    std::size_t from = 0;
    while (from < text.size()) {
        // At the last name find_first_of gives npos, which min() turns into the text's length;
        // from then passes the end and the loop stops.
        const std::size_t to = std::min(text.find_first_of(" ,", from), text.size());
        const std::string name = text.substr(from, to - from);
        from = to + 1;
        // Two separators in a row, as in "a, b", leave an empty name between them.
        if (name.empty()) continue;
        const std::optional<protocol_rule> rule = rule_named(name);
        if (!rule) {
            throw failure(failure_kind::usage, where + ": no rule of the interface is named '" + name +
                                                   "' (the rules: " + rule_names() + ")");
        }
        rules.add(*rule);
    }
    // An empty text, or one made only of separators, is a mistake rather than a request to waive
    // nothing.
    if (rules.empty()) {
        throw failure(failure_kind::usage, where + ": expected the name of a rule of the interface, not '" + text +
                                               "' (the rules: " + rule_names() + ")");
    }
    return rules;
}

// Quotes a word for a POSIX shell where it needs that. The list holds the characters that may stay
// bare; a word with any other, or an empty word, goes into single quotes.
std::string shell_word(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_@%+=:,./-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Writes the options as a command for the same program. The directories and the seed are always
// spelled out; the cycle limit, waived rules and port timings appear only where they differ from
// what the program would use without them.
std::string command_line_of(const std::string& program, const cosim_options& opt) {
    std::string command = shell_word(program);
    const auto add = [&](const char* option, const std::string& value) {
        // A value that looks like an option or a +NAME=VALUE argument goes with its option's name.
        if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
            // Joined before quoting, so the option, the equals sign and the value stay a single
            // shell word: a directory named "-out" gives --output=-out.
            command += std::string(" ") + shell_word(option + ("=" + value));
        } else {
            command += std::string(" ") + option + " " + shell_word(value);
        }
    };
    add("--inputs", opt.inputs);
    add("--expected", opt.expected);
    add("--output", opt.output);
    if (!opt.wave.empty()) {
        add("--wave", opt.wave);
    }
    if (opt.wave_transaction) {
        add("--wave-transaction", std::to_string(*opt.wave_transaction));
    }
    // The limit built into the circuit is the default of a rerun as well.
    if (opt.cycle_limit != CIRCUIT_CYCLE_LIMIT) {
        add("--cycle-limit", std::to_string(opt.cycle_limit));
    }
    if (opt.budget) {
        std::string budget = opt.budget->text();
        // Without its spaces the budget is one plain word where its characters allow it, easier to
        // read and copy than a quoted one.
        budget.erase(std::remove(budget.begin(), budget.end(), ' '), budget.end());
        add("--latency-budget", budget);
    } else if (*CIRCUIT_LATENCY_BUDGET != '\0') {
        add("--latency-budget", "none");  // else the rerun would check the circuit's own budget
    }
    add("--seed", std::to_string(opt.seed));
    // The circuit's own waived rules are added again by parse_options() in the rerun, so only
    // those from the command line are written, one --waive for each.
    const rule_set own = circuit_waived();
    for (std::size_t r = 0; r < PROTOCOL_RULE_COUNT; ++r) {
        const auto rule = static_cast<protocol_rule>(r);
        if (opt.waived.has(rule) && !own.has(rule)) add("--waive", std::string(rule_name(rule)));
    }
    const std::vector<array_plan> plans = array_plans(terms_of(CIRCUIT_KERNEL).kernel.declaration, CIRCUIT_PORTS);
    if (has_timed_ports(plans)) {
        const bool requests = has_request_ports(plans);
        // A flat list in which option names and their values alternate; the loop at the end of
        // this block takes it two by two.
        std::vector<std::string> words = timing_words(opt.timing.all, requests);
        for (const auto& [name, timing] : opt.timing.ports) {
            // A port with an entry but the same timing as the rest needs no words of its own.
            if (timing == opt.timing.all) continue;
            // Finds out whether this port is a request port, as a latency applies to no other
            // kind.
            bool request = false;
            for (const array_plan& p : plans) {
                const kernel_port& port = terms_of(CIRCUIT_KERNEL).kernel.declaration.ports[p.index];
                if (port.name == name) request = p.kind == port_kind::request;
            }
            const std::vector<std::string> own = timing_words(timing, request, name);
            words.insert(words.end(), own.begin(), own.end());
        }
        for (std::size_t w = 0; w + 1 < words.size(); w += 2) add(words[w].c_str(), words[w + 1]);
    }
    for (const std::string& rule : opt.compare) {
        add("--compare", rule);
    }
    if (!opt.stalls.empty()) {
        add("--stalls", opt.stalls);
    }
    // Written as they are, without an option. The word before the first of them is always a value
    // or an --option=value, never a bare option name, so parse_options() does not take them for an
    // option's value.
    for (const std::string& arg : opt.plusargs) {
        command += " " + shell_word(arg);
    }
    return command;
}

// Collects the comparison overrides, the circuit's first and the command line's after them, and
// gives the list to compared_by() along with the kernel's own terms.
const kernel_terms& run_terms(const cosim_options& opt) {
    const kernel_terms& terms = terms_of(CIRCUIT_KERNEL);
    std::vector<compare_override> overrides;
    const std::string circuit = CIRCUIT_COMPARE;
    for (std::size_t from = 0; from < circuit.size();) {
        // Splits at commas; min() turns the npos after the last rule into the end of the text.
        const std::size_t to = std::min(circuit.find(',', from), circuit.size());
        try {
            overrides.push_back(parse_compare_override(terms.kernel.declaration, circuit.substr(from, to - from)));
        } catch (const failure& f) {
            // A bad rule here comes from the circuit's build and not from what the user typed, so
            // it is a system failure instead of a usage failure.
            throw failure(failure_kind::system, std::string("the circuit's COMPARE: ") + f.what());
        }
        from = to + 1;
    }
    // No failure is reworded here, since parse_options() has already tried each of these rules and
    // refused the bad ones with its own message.
    for (const std::string& rule : opt.compare) {
        overrides.push_back(parse_compare_override(terms.kernel.declaration, rule));
    }
    return compared_by(terms, overrides);
}

// Returns 0 when parse_command_line() has answered the request itself and the program should exit,
// and nothing when the run should go on with out filled in. A command line that does not fit ends
// in a thrown failure. The order matters: options are declared first, then the circuit's arguments
// are taken out, then the rest is parsed, and only then are values checked against each other.
std::optional<int> parse_options(int argc, char** argv, cosim_options& out) {
    const kernel_terms& terms = terms_of(CIRCUIT_KERNEL);
    std::vector<std::string> output_files;
    // Collected for the help text, which names the files that this kernel's results go to.
    for (const port& p : recorded_outputs_of(terms.kernel.declaration)) {
        output_files.push_back(p.file_name);
    }
    const std::string files = listed(output_files);
    CLI::App app(
        wrapped(std::string("The circuit of this build: ") + CIRCUIT_DESCRIPTION + ", memory read latency " +
                    std::to_string(CIRCUIT_READ_LATENCY) +
                    (*CIRCUIT_PORTS != '\0' ? std::string(", ports ") + CIRCUIT_PORTS : std::string()) + ".",
                100) +
            "\n\n" +
            wrapped("Drives it (simulated by Verilator) with every transaction of the input vectors through the "
                    "kernel interface: after a reset, for each call it loads the memories, starts the circuit, "
                    "serves its memory ports every cycle and checks the interface's rules until done, then reads "
                    "the " + std::string(terms.chart_item) + "s back. Writes the circuit's results as " + files +
                    " into the output directory and compares them with the C++ kernel's. Prints each "
                    "difference in the kernel's terms (the first 10 unless --all), then one summary line. On the "
                    "first failing transaction the output directory gets a fresh repro directory holding just "
                    "it, and the command that reruns it with a waveform is printed. Arguments +NAME=VALUE go to "
                    "the circuit ($value$plusargs), unless one is an option's value (--inputs +dir); "
                    "+verilator+... is refused: --seed is the one source of randomness.") +
            "\n\n" +
            wrapped(rules_paragraph()) + "\n\n" +
            wrapped("Exit status: 0 equal, 1 different, a broken rule of the interface (a protocol failure, a "
                    "failed assertion, a hang) or over the latency budget, 2 trouble (unreadable, malformed or "
                    "inconsistent vectors, a call outside the kernel's limits, a bad command line, an output "
                    "that cannot be written, standard output included)."),
        HARNESS_NAME);
    follow_conventions(app);
    app.add_option("--inputs", out.inputs, "recorded inputs")->type_name("DIR")->capture_default_str();
    app.add_option("--expected", out.expected, "recorded outputs to compare with")
        ->type_name("DIR")
        ->capture_default_str();
    app.add_option("--output", out.output, "where the circuit's results go")->type_name("DIR")->capture_default_str();
    app.add_option("--wave", out.wave, "write a waveform of the run: FILE.fst (FST) or FILE.vcd (VCD)")
        ->type_name("FILE");
    // Transaction numbers are signed, so a negative K is accepted.
    app.add_option("--wave-transaction", out.wave_transaction,
                   "only of the cycles of the transactions numbered K (with --wave)")
        ->type_name("K")
        ->check(whole_number(INT32_MIN, INT32_MAX));
    // Set before the option is declared, because capture_default_str() takes the variable's value
    // at that moment for the help.
    out.cycle_limit = CIRCUIT_CYCLE_LIMIT;
    app.add_option("--cycle-limit", out.cycle_limit,
                   "cycles from start to done before a call counts as hung (default: the\n"
                   "circuit's CYCLE_LIMIT, else 16 accesses to each word of its arrays)")
        ->type_name("N")
        ->check(whole_number(1, 1LL << 40))
        ->capture_default_str();
    app.add_option("--seed", out.seed,
                   std::string("seed of the random initial values of the circuit's registers") +
                       (has_timed_ports(array_plans(terms.kernel.declaration, CIRCUIT_PORTS))
                            ? ",\nand of the stalls and latencies of its request and stream ports"
                            : ""))
        ->type_name("N")
        ->check(whole_number(1, INT32_MAX))
        ->capture_default_str();
    app.add_flag("--all", out.all, "show every difference");
    // The flag can only switch something on, while the option struct holds the opposite; it is
    // turned around after parsing.
    bool no_shrink = false;
    app.add_flag("--no-shrink", no_shrink,
                 "put the first failing transaction into the repro set as recorded, not\nshrunk");
    app.add_flag("--first-failure", out.first_failure,
                 "stop at the first failing transaction, run none after it (the output\ndirectory holds those run)");
    app.add_option("--shrink-time", out.shrink_seconds, "seconds that shrinking may take at most, 0 to 3600")
        ->type_name("SECONDS")
        ->check(decimal_number(0, 3600))
        ->capture_default_str();
    app.add_option(
        "--report", out.report,
        wrapped("write a self-contained HTML page of the run: summary, coverage of the inputs (and "
                "of the circuit, with --coverage), and a chart "
                "of the " + std::string(terms.chart_item) + "s of the first failing transactions", 70))
        ->type_name("FILE");
    app.add_option("--junit", out.junit, "write a JUnit XML report, one test case per transaction")->type_name("FILE");
    app.add_option("--profile", out.profile,
                   wrapped("write a CSV file with a row per call: transaction, n, cycles from start to done, "
                           "cycles per " + std::string(terms.item) + ", cycles spent waiting on the harness's "
                           "stalls, own cycles per " + std::string(terms.item), 70))
        ->type_name("FILE");
    app.add_option("--coverage", out.coverage,
                   wrapped(std::string("write the circuit's code coverage (Verilator's coverage data) at the end of "
                                       "the run") +
                               (CIRCUIT_COVERAGE ? "" : "; this circuit is built without coverage"),
                           70))
        ->type_name("FILE");
    app.add_option("--call-lines", out.call_lines,
                   wrapped(std::string("write the circuit's lines that each call reached, a line per call: its "
                                       "transaction and each FILE:LINE, tabs apart (for vectors minimize --lines)") +
                               (CIRCUIT_COVERAGE ? "" : "; this circuit is built without coverage"),
                           70))
        ->type_name("FILE");
    app.add_option("--coverage-summary", out.coverage_summary,
                   "print which of the circuit's lines an lcov file (verilator_coverage\n"
                   "--write-info) says were reached, and run nothing")
        ->type_name("FILE.info");
    // Kept as plain words for now: parse_timing() needs to see the three lists together to give
    // the words for single ports precedence.
    std::vector<std::string> stall, burst, latency;
    const std::vector<array_plan> plans = array_plans(terms.kernel.declaration, CIRCUIT_PORTS);
    const bool timed = has_timed_ports(plans), requests = has_request_ports(plans);
    const std::string for_port = "; PORT=VALUE for one request or stream port alone";
    // TakeAll keeps every use of the option, so one for all ports can stand beside several of the
    // form PORT=VALUE. The default shown is the second word of timing_words(), the value after the
    // first option name; --burst and --latency below take the values at 3 and 5 in the same way.
    app.add_option("--stall", stall,
                   wrapped("the chance, from 0 to 0.95, that the harness starts a stall of a request or stream "
                           "port (ready or valid low) in a cycle" + for_port + (timed ? "" : "; this circuit has none"),
                           70))
        ->type_name("P")
        ->default_str(timed ? timing_words(CIRCUIT_TIMING, false)[1] : "0")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--burst", burst, wrapped("the length of a stall, drawn from MIN to MAX cycles" + for_port, 70))
        ->type_name("MIN..MAX")
        ->default_str(timed ? timing_words(CIRCUIT_TIMING, false)[3] : "1..1")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Its default is looked up only for a circuit with request ports, as timing_words() is asked
    // here to include the latency.
    app.add_option("--latency", latency,
                   wrapped("the latency of each read of a request port, drawn from MIN to MAX cycles; PORT=VALUE "
                           "for one request port alone" + std::string(requests ? "" : "; this circuit has none"),
                           70))
        ->type_name("MIN..MAX")
        ->default_str(requests ? timing_words(CIRCUIT_TIMING, true)[5] : "1..1")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::string circuit_compare = CIRCUIT_COMPARE;
    // wrapped() breaks lines only at spaces, so the commas between the rules become spaces for the
    // help.
    std::replace(circuit_compare.begin(), circuit_compare.end(), ',', ' ');
    // One value per use: the option fills a vector, and CLI11 would otherwise let it take the
    // words that follow as further rules.
    app.add_option("--compare", out.compare,
                   wrapped("compare output PORT by RULE: exact, ulp:N, abs:X or rel:X, once for each port "
                           "(default: " +
                               (circuit_compare.empty() ? std::string("as the kernel declares")
                                                        : "this circuit's " + circuit_compare +
                                                              ", the rest as the kernel declares") +
                               ")",
                           70))
        ->type_name("PORT=RULE")
        ->allow_extra_args(false);
    app.add_option("--stalls", out.stalls,
                   wrapped("replay the harness's stalls listed in FILE (a repro set's stalls.txt) in the calls "
                           "that it lists, in place of the stalls drawn from --seed", 70))
        ->type_name("FILE");
    // Starts as the circuit's budget, so leaving out --latency-budget keeps it; the word none is
    // what switches it off.
    std::string budget = CIRCUIT_LATENCY_BUDGET;
    std::vector<std::string> waive;
    app.add_option("--waive", waive,
                   wrapped(std::string("leave RULE of the interface unchecked (repeatable; the rules are listed above); "
                                           "the circuit's WAIVE rules") +
                               (*CIRCUIT_WAIVED != '\0' ? std::string(" (") + CIRCUIT_WAIVED + ")" : std::string()) +
                               " are in any case",
                           70))
        ->type_name("RULE")
        ->expected(1)
        ->take_all();
    app.add_option("--latency-budget", budget,
                   "fail every call that takes more cycles of its own from start to done\n"
                   "(those not spent waiting on the harness's stalls) than A*n+B (or n+B,\n"
                   "A*n, B; none for no budget)")
        ->type_name("A*n+B")
        ->default_str(budget.empty() ? "none" : budget);

    // +NAME=VALUE arguments before any -- go to the circuit, as simulators take them; but the word
    // after an option that takes a value is that value ("--inputs +dir/INPUT_VECTORS", a path).
    const auto takes_a_value = [&](const std::string& word) {
        // Only a long option written without an equals sign can take the next word. After
        // "--inputs" the word "+dir" is therefore a path, but after "--inputs=dir" or a flag such
        // as --all a "+X=1" goes to the circuit.
        const CLI::Option* option = word.starts_with("--") && word.find('=') == std::string::npos
                                        ? app.get_option_no_throw(word)
                                        : nullptr;
        return option != nullptr && option->get_expected_max() > 0;
    };
    // The arguments left for CLI11, which expects the program's name in front as in argv.
    std::vector<const char*> kept = {argv[0]};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // From "--" on, words that begin with a plus sign are no longer the circuit's and stay
        // with the rest.
        options_ended = options_ended || arg == "--";
        // A lone "+" is not an argument for the circuit. For i = 1 the word before is the
        // program's name.
        if (!options_ended && arg.size() > 1 && arg[0] == '+' && !takes_a_value(argv[i - 1])) {
            // The simulator's runtime would take these itself: its seed and random reset would
            // override --seed behind the printed seed's back, and an unknown one aborts it.
            if (arg.rfind("+verilator+", 0) == 0) {
                throw failure(failure_kind::usage, arg +
                                                       ": the simulator's own options are not taken; --seed "
                                                       "sets the seed (see '" +
                                                       HARNESS_NAME + " --help')");
            }
            out.plusargs.push_back(arg);
        } else {
            kept.push_back(argv[i]);
        }
    }
    // The local variables bound above get their values here, so nothing before this may rely on
    // them.
    if (parse_command_line(app, static_cast<int>(kept.size()), kept.data()) ==
        command_line_request::answered) {
        return 0;
    }
    out.shrink = !no_shrink;
    out.waived = circuit_waived();
    // The command line can only add to the circuit's waived rules, not take one back.
    for (const std::string& name : waive) out.waived = out.waived | rules_named(name, "--waive");
    out.timing = parse_timing(terms.kernel.declaration, CIRCUIT_PORTS, CIRCUIT_TIMING, stall, burst, latency);
    // Both an empty budget, where the circuit sets none, and the word none leave out.budget unset,
    // and calls are then not held to a budget.
    if (!budget.empty() && budget != "none") {
        out.budget = parse_latency_budget(budget);
        if (!out.budget) {
            throw failure(failure_kind::usage,
                          "--latency-budget: expected A*n+B, n+B, A*n or B in whole numbers, or none, "
                          "not '" +
                              budget + "' (see '" + HARNESS_NAME + " --help')");
        }
    }
    // The parsed result is dropped: this is done only to refuse a bad rule now, before the run.
    // run_terms() parses the rules again when it builds the overrides.
    for (const std::string& rule : out.compare) {
        try {
            (void)parse_compare_override(terms.kernel.declaration, rule);
        } catch (const failure& f) {
            throw failure(failure_kind::usage, std::string("--compare: ") + f.what() + " (see '" + HARNESS_NAME +
                                                   " --help')");
        }
    }
    // The extension alone decides the format, so a name without a known one is refused before any
    // simulation.
    if (!out.wave.empty() && !wave_format_of(out.wave)) {
        throw failure(failure_kind::usage, "--wave: expected FILE.fst or FILE.vcd, not '" + out.wave + "' (see '" +
                                               HARNESS_NAME + " --help')");
    }
    // The counts exist only in a build with coverage, so asking for them in another is refused
    // here and the message says how to get one.
    if (!out.coverage.empty() && !CIRCUIT_COVERAGE) {
        throw failure(failure_kind::usage, std::string("--coverage: ") + HARNESS_NAME +
                                               " is built without coverage; build it with add_kernel_cosim(... "
                                               "COVERAGE) or -DKERNEL_COSIM_COVERAGE=ON (see '" +
                                               HARNESS_NAME + " --help')");
    }
    if (!out.call_lines.empty() && !CIRCUIT_COVERAGE) {
        throw failure(failure_kind::usage, std::string("--call-lines: ") + HARNESS_NAME +
                                               " is built without coverage; build it with add_kernel_cosim(... "
                                               "COVERAGE) or -DKERNEL_COSIM_COVERAGE=ON (see '" +
                                               HARNESS_NAME + " --help')");
    }
    if (!out.call_lines.empty() && !out.coverage.empty()) {
        throw failure(failure_kind::usage, std::string("--call-lines counts each call apart and --coverage the "
                                                       "whole run: give one of them (see '") +
                                               HARNESS_NAME + " --help')");
    }
    // A transaction picked for a waveform has no meaning without a file to write it to.
    if (out.wave_transaction && out.wave.empty()) {
        throw failure(failure_kind::usage,
                      std::string("--wave-transaction goes with --wave (see '") + HARNESS_NAME + " --help')");
    }
    return std::nullopt;
}
