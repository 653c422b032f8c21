// What the commands share: their registry and the listing of a directory's vector files.

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "vectors/commands.h"

namespace {

// The map is created on the first call, so registrations made while other files initialise their
// statics find it ready in whatever order those run. Equal places are kept, in the order they were
// inserted.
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

std::vector<std::string> list_vector_files(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        throw system_failure("cannot list", directory, errno);
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A bare ".dat" is left out because the name must be longer than the suffix. Only the name
        // is tested, so a directory called x.dat is listed too.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
            files.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order; sorting makes the listing the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}
