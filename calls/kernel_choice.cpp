/*
 * Picks the kernel by name or, without one, by probing the directory with stat for each kernel's
 * recorded input files. Files of two or more kernels are a usage failure, and none at all gives
 * the first registered kernel.
 */
#include "calls/kernel_choice.h"

#include <sys/stat.h>

#include <vector>

#include "calls/text.h"
#include "recording/failure.h"
#include "recording/ports.h"

const kernel_support& kernel_of_inputs(const std::string& name, const std::string& directory) {
    if (!name.empty()) {
        return *find_kernel(name);
    }
    std::vector<const kernel_support*> found;
    for (const kernel_support* k : all_kernels()) {
        // One input file is enough to count a kernel; the break then keeps it from entering found
        // twice.
        for (const port& p : recorded_inputs_of(k->declaration)) {
            struct stat info {};
            if (stat(port_file_in(directory, p).c_str(), &info) == 0) {
                found.push_back(k);
                break;
            }
        }
    }
    if (found.size() > 1) {
        std::vector<std::string> kernels, options;
        for (const kernel_support* k : found) {
            kernels.emplace_back(k->declaration.name);
            options.push_back("--kernel " + kernels.back());
        }
        throw failure(failure_kind::usage, directory + " holds input files of " +
                                               std::to_string(found.size()) + " kernels, " + listed(kernels) +
                                               ": name one with " + listed(options, "or"));
    }
    return found.empty() ? *all_kernels().front() : *found.front();
}
