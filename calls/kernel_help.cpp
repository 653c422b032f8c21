#include "calls/kernel_help.h"

#include <algorithm>
#include <vector>

#include "calls/text.h"
#include "command_line/command_line.h"
#include "recording/ports.h"

namespace {

// The column at which a class's description starts, as CLI11 lays out options.
constexpr std::size_t CLASS_COLUMN = 30;

// The kernels' names, in their order.
std::vector<std::string> names_of(std::span<const kernel_support* const> kernels) {
    std::vector<std::string> names;
    for (const kernel_support* k : kernels) {
        names.emplace_back(k->declaration.name);
    }
    return names;
}

}  // namespace

std::string wrapped(std::string_view text, std::size_t width, std::size_t indent) {
    std::string out, line;
    const auto flush = [&] {
        out += (out.empty() ? "" : std::string(indent, ' ')) + line + "\n";
        line.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) {
            continue;
        }
        const std::size_t room = width - std::min(width, indent);
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            flush();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    if (!line.empty() || out.empty()) {
        flush();
    }
    return out;
}

std::string kernel_files_help(std::span<const kernel_support* const> kernels, listed_files which) {
    std::string text;
    for (const kernel_support* k : kernels) {
        // A file and its count stay on one line: joined by a character that is no space, and
        // that no file name holds, until the lines are made.
        constexpr char JOINED = '\x1f';
        std::vector<std::string> files;
        for (const port& p : which == listed_files::all ? recorded_ports(k->declaration)
                                                        : recorded_inputs_of(k->declaration)) {
            files.push_back(p.file_name + JOINED + "(" + std::to_string(p.value_count) + ")");
        }
        std::string lines = wrapped(std::string(k->declaration.name) + ": " + listed(files), HELP_COLUMNS, 4);
        std::replace(lines.begin(), lines.end(), JOINED, ' ');
        text += "  " + lines;
    }
    return text;
}

std::string kernel_classes_help(std::span<const kernel_support* const> kernels) {
    std::string text;
    for (const kernel_support* k : kernels) {
        text += std::string(text.empty() ? "" : "\n") + "stimulus classes of " +
                std::string(k->declaration.name) + (k == kernels.front() ? " (the default)" : "") + ":\n";
        for (const stimulus_class& c : k->classes) {
            std::string name = "  " + std::string(c.name);
            // A name that reaches the column puts its description on the next line.
            name += name.size() + 2 > CLASS_COLUMN ? "\n" + std::string(CLASS_COLUMN, ' ')
                                                   : std::string(CLASS_COLUMN - name.size(), ' ');
            text += name + wrapped(c.exercises, HELP_COLUMNS, CLASS_COLUMN);
        }
    }
    return text;
}

namespace {

// A check that takes one of names and refuses any other, with the nearest one suggested.
CLI::Validator one_of(const std::vector<std::string>& names) {
    return CLI::Validator(
        [names](std::string& text) -> std::string {
            const bool found = std::find(names.begin(), names.end(), text) != names.end();
            return found ? "" : "'" + text + "' is not a kernel" + did_you_mean(text, names);
        },
        "");
}

// text wrapped as a description of app's options and arguments: CLI11 starts each line of one
// after the first at their column.
std::string described(const CLI::App& app, const std::string& text) {
    const std::size_t column = app.get_formatter()->get_column_width();
    std::string description = wrapped(text, HELP_COLUMNS - column);
    description.pop_back();
    return description;
}

}  // namespace

CLI::Option* add_kernel_option(CLI::App& app, std::string& name, const std::string& told,
                               std::span<const kernel_support* const> kernels) {
    const std::vector<std::string> names = names_of(kernels);
    return app.add_option("--kernel", name, described(app, "the kernel, " + listed(names, "or") + "; default: " + told))
        ->type_name("NAME")
        ->check(one_of(names));
}

CLI::Option* add_kernel_argument(CLI::App& app, std::string& name, std::span<const kernel_support* const> kernels) {
    const std::vector<std::string> names = names_of(kernels);
    return app.add_option("NAME", name, described(app, "the kernel, " + listed(names, "or")))
        ->type_name("")
        ->required()
        ->check(one_of(names));
}
