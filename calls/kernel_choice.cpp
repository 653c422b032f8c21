#include "calls/kernel_choice.h"

#include <sys/stat.h>

#include <vector>

#include "command_line/command_line.h"
#include "recording/ports.h"

CLI::Option* add_kernel_option(CLI::App& app, std::string& name, const std::string& told) {
    std::vector<std::string> names;
    for (const kernel_support* k : all_kernels()) {
        names.emplace_back(k->declaration.name);
    }
    std::string listed;
    for (const std::string& n : names) {
        listed += (listed.empty() ? "" : ", ") + n;
    }
    const CLI::Validator known(
        [names](std::string& text) -> std::string {
            const bool found = find_kernel(text) != nullptr;
            return found ? "" : "'" + text + "' is not a kernel" + did_you_mean(text, names);
        },
        "");
    return app.add_option("--kernel", name, "the kernel (" + listed + "); default: " + told)
        ->type_name("NAME")
        ->check(known);
}

const kernel_support& kernel_of_inputs(const std::string& name, const std::string& directory) {
    if (!name.empty()) {
        return *find_kernel(name);
    }
    const kernel_support* best = all_kernels().front();
    std::size_t most = 0;
    for (const kernel_support* k : all_kernels()) {
        std::size_t present = 0;
        for (const port& p : recorded_inputs_of(k->declaration)) {
            struct stat info {};
            present += stat(port_file_in(directory, p).c_str(), &info) == 0;
        }
        if (present > most) {
            best = k;
            most = present;
        }
    }
    return *best;
}
