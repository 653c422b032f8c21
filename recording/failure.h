#pragma once
// The one way a failure travels through the project: what went wrong, in words that name the path
// and line where they matter, and its kind. Library code throws it or hands it back; each
// program's main prints it once, with the program's prefix, and picks the exit status from the kind.

#include <stdexcept>
#include <string>

// What kind of thing went wrong; programs map kinds to exit statuses.
enum class failure_kind {
    system,     // a file or directory that cannot be read, written or created
    malformed,  // data that breaks the vector format or the rules of a recording
    limits,     // a kernel call outside the kernel's limits
    usage,      // a bad command line
};

// A failure: its kind and a message without the program's prefix or a line feed.
class failure : public std::runtime_error {
public:
    failure(failure_kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    failure_kind kind() const { return kind_; }

private:
    failure_kind kind_;
};

// A system failure for path with the reason that errno_value gives: "PATH: reason".
failure system_failure(const std::string& path, int errno_value);

// As system_failure, with words before the path: "cannot append to PATH: reason".
failure system_failure(const std::string& what, const std::string& path, int errno_value);
