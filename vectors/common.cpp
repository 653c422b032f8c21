// What the commands share: their registry and the listing of a directory's vector files.

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "command_line/command_line.h"
#include "vectors/commands.h"

namespace {

// The map sits inside the function so that it exists at the first call: registrations in other
// source files run during static initialisation, in an order between files that the language
// leaves open. The multimap sorts by place and keeps setups of an equal place in the order they
// were added.
std::multimap<int, command_setup>& registry() {
    static std::multimap<int, command_setup> setups;
    return setups;
}

}  // namespace

command_registration::command_registration(int place, command_setup setup) {
    registry().emplace(place, setup);
}

std::vector<command_setup> registered_commands() {
    std::vector<command_setup> setups;
    for (const auto& [place, setup] : registry()) {
        setups.push_back(setup);
    }
    return setups;
}

// The match is on the whole name, so callers strip the directory first. The port is returned as a
// copy, the kernel as a pointer to the registered one.
std::optional<kernel_file> kernel_file_named(const std::string& name) {
    for (const kernel_support* kernel : all_kernels()) {
        for (const port& p : recorded_ports(kernel->declaration)) {
            if (p.file_name == name) {
                return kernel_file{kernel, p};
            }
        }
    }
    return std::nullopt;
}

value_rule rule_of_file(std::span<const kernel_declaration* const> kernels, const std::string& name,
                        const value_rule& other) {
    for (const kernel_declaration* kernel : kernels) {
        for (const port& p : recorded_ports(*kernel)) {
            if (p.file_name == name) {
                return {p.type, p.compare, p.name, p.dimensions};
            }
        }
    }
    return other;
}

// The parser writes into options by reference, so it must outlive the parsing; the commands keep
// it in shared state that their run captures.
void add_value_options(CLI::App* sub, value_options& options, bool tolerances) {
    std::vector<std::string> names;
    for (const element_type type : ELEMENT_TYPES) {
        names.emplace_back(type_name(type));
    }
    sub->add_option("--type", options.type, "the element type of a file that is no port's (default int32)")
        ->type_name("TYPE")
        ->check(CLI::IsMember(names));
    if (!tolerances) {
        return;
    }
    CLI::Option* ulp = sub->add_option("--ulp", options.ulp, "float and double values at most N ULP apart are equal")
                           ->type_name("N")
                           ->check(whole_number(0, 1ll << 53));
    CLI::Option* abs = sub->add_option("--abs", options.abs, "float and double values at most X apart are equal")
                           ->type_name("X")
                           ->check(decimal_number(0, 1e308));
    CLI::Option* rel =
        sub->add_option("--rel", options.rel, "as --abs, X times the larger magnitude")->type_name("X")->check(
            decimal_number(0, 1e308));
    // An exclusion works both ways, so these calls cover each pair and rule_for finds at most one
    // tolerance set.
    ulp->excludes(abs)->excludes(rel);
    abs->excludes(rel);
}

value_rule rule_for(const std::string& path, const value_options& options) {
    value_rule other;
    if (!options.type.empty()) {
        // Dereferenced untested because --type accepts only the names of ELEMENT_TYPES.
        other.type = *element_type_named(options.type);
    }
    std::vector<const kernel_declaration*> kernels;
    for (const kernel_support* kernel : all_kernels()) {
        kernels.push_back(&kernel->declaration);
    }
    // C_OUT/output_hist.dat gives output_hist.dat. Without a slash rfind returns npos, and npos +
    // 1 wraps to 0, which keeps the whole path.
    value_rule rule = rule_of_file(kernels, path.substr(path.rfind('/') + 1), other);
    // This asks whether the option was given, not its value, so --ulp 0 replaces the port's
    // tolerance too.
    if (options.ulp) {
        rule.compare = {compare_kind::ulp, *options.ulp};
    } else if (options.abs) {
        rule.compare = {compare_kind::abs, *options.abs};
    } else if (options.rel) {
        rule.compare = {compare_kind::rel, *options.rel};
    }
    return rule;
}

std::vector<std::string> list_vector_files(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        throw system_failure("cannot list", directory, errno);
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The size test leaves out a file named just .dat.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
            files.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order. Sorting by bytes keeps reports repeatable, with a10.dat before
    // a2.dat.
    std::sort(files.begin(), files.end());
    return files;
}
