// Helpers shared by the commands: help, usage errors, numbers and values for a person.

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vectors/commands.h"

bool help_requested(const arguments& args, const char* usage) {
    if (std::find_if(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; }) == args.end()) {
        return false;
    }
    std::fputs(usage, stdout);
    return true;
}

int usage_error(const std::string& message, const char* usage, const char* program) {
    std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage);
    return TROUBLE;
}

bool parse_integer(const std::string& text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && out >= low && out <= high;
}

bool list_vector_files(const std::string& directory, std::vector<std::string>& files) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        std::fprintf(stderr, "vectors: cannot list %s: %s\n", directory.c_str(), std::strerror(errno));
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
            files.push_back(name);
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return true;
}
