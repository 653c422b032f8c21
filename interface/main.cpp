// kernel_interface: the interface that a circuit of a kernel must have, printed as a SystemVerilog
// module header with the rules as comments, or checked on a circuit's sources. Both are the work
// of the CMake functions that add_kernel_cosim checks a circuit with (cmake/kernel_interface.cmake),
// run through cmake -P, so that the program and the build never disagree on the interface.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "calls/kernel_help.h"
#include "calls/output_file.h"
#include "command_line/command_line.h"
#include "kernels/kernel_support.h"
#include "recording/failure.h"

namespace fs = std::filesystem;

namespace {

constexpr int HAS_INTERFACE = 0;  // printed, or the circuit has the interface
constexpr int MISMATCH = 1;       // the circuit's ports break the interface
constexpr int TROUBLE = 2;        // a bad command line, a file that cannot be read

// A folder of its own for one run's files, removed with everything in it at the end.
class work_folder {
public:
    work_folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kernel_interface.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw system_failure("cannot create", pattern, errno);
        }
        path_ = pattern;
    }
    ~work_folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    work_folder(const work_folder&) = delete;
    work_folder& operator=(const work_folder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Where the interface's script and the kernels' declarations are: beside an installed program
// (PREFIX/bin, PREFIX/lib/cmake/kernel_cosim, PREFIX/include/histogram/kernels), else in the
// source folder of the build that made it.
struct interface_files {
    fs::path script;
    fs::path kernels;
};

interface_files locate_files() {
    std::error_code error;
    const fs::path program = fs::canonical("/proc/self/exe", error);
    if (!error) {
        const fs::path bin = program.parent_path();
        const fs::path script = bin / KERNEL_INTERFACE_INSTALLED_SCRIPT;
        if (fs::exists(script, error)) {
            return {script, bin / KERNEL_INTERFACE_INSTALLED_KERNELS};
        }
    }
    return {KERNEL_INTERFACE_SCRIPT, KERNEL_INTERFACE_KERNELS};
}

// The program of the build's configuration where it still is (an install taken to another machine
// may not have it there), else the one of that name on PATH.
std::string program_or(const char* configured, const char* on_path) {
    std::error_code error;
    return fs::exists(configured, error) ? configured : on_path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw system_failure("cannot read", path.string(), errno);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs cmake -P on the interface's script with the definitions; its own output goes to stderr,
// so that stdout holds only the program's. Throws a system failure when cmake cannot be run or
// the script fails (a declaration of no known form, say: cmake has said why on stderr).
void run_script(const fs::path& script, const std::vector<std::string>& definitions) {
    std::vector<std::string> words = {program_or(KERNEL_INTERFACE_CMAKE, "cmake")};
    words.insert(words.end(), definitions.begin(), definitions.end());
    words.push_back("-P");
    words.push_back(script.string());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        throw system_failure("cannot run", words.front(), errno);
    }
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "kernel_interface: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw system_failure("cannot wait for", words.front(), errno);
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw failure(failure_kind::system, "cmake is needed and could not be run (" + words.front() + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw failure(failure_kind::system, "the interface's script " + script.string() + " failed");
    }
}

struct request {
    std::string kernel;
    std::string top;  // the module's name; for a check, empty for the one Verilator finds
    std::vector<std::string> sources;
    long long read_latency = 1;
    std::string interface;            // every array's port kind; memory when empty
    std::vector<std::string> ports;   // ARRAY=KIND, an array's own
};

// The definitions that hand r's port kinds to the interface's script.
std::vector<std::string> kind_definitions(const request& r) {
    std::string ports;
    for (const std::string& entry : r.ports) ports += (ports.empty() ? "" : ";") + entry;
    return {"-DINTERFACE=" + r.interface, "-DPORTS=" + ports};
}

// Prints the skeleton of request's kernel on stdout.
void print_skeleton(const request& r, const interface_files& files, const fs::path& declaration) {
    const work_folder work;
    const fs::path output = work.path() / "skeleton.sv";
    std::vector<std::string> definitions = {"-DDECLARATION=" + declaration.string(), "-DKERNEL=" + r.kernel,
                                            "-DMODULE=" + (r.top.empty() ? r.kernel + "_core" : r.top),
                                            "-DREAD_LATENCY=" + std::to_string(r.read_latency),
                                            "-DOUTPUT=" + output.string()};
    for (const std::string& d : kind_definitions(r)) definitions.push_back(d);
    run_script(files.script, definitions);
    const std::string text = read_file(output);
    if (text.rfind("trouble\n", 0) == 0) {
        std::string message = text.substr(8);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        throw failure(failure_kind::usage, message);
    }
    std::fputs(text.c_str(), stdout);
}

// Checks the sources' top module against the interface; returns the exit status.
int check_circuit(const request& r, const interface_files& files, const fs::path& declaration) {
    for (const std::string& source : r.sources) {
        if (::access(source.c_str(), R_OK) != 0) {
            throw system_failure("cannot read", source, errno);
        }
    }
    // A CMake list: the sources as cmake -D takes them, and as the messages name them.
    std::string listed, named;
    for (const std::string& source : r.sources) {
        if (source.find(';') != std::string::npos) {
            throw failure(failure_kind::usage, "--check: '" + source + "': a path with ';' cannot be handed to CMake");
        }
        listed += (listed.empty() ? "" : ";") + source;
        named += (named.empty() ? "" : ", ") + source;
    }
    const work_folder work;
    const fs::path output = work.path() / "verdict";
    std::vector<std::string> definitions = {
        "-DDECLARATION=" + declaration.string(), "-DKERNEL=" + r.kernel, "-DCHECK=" + listed, "-DTOP=" + r.top,
        "-DREAD_LATENCY=" + std::to_string(r.read_latency),
        "-DVERILATOR_BIN=" + program_or(KERNEL_INTERFACE_VERILATOR, "verilator"),
        "-DWORK=" + (work.path() / "verilator").string(), "-DOUTPUT=" + output.string()};
    for (const std::string& d : kind_definitions(r)) definitions.push_back(d);
    run_script(files.script, definitions);
    const std::string verdict = read_file(output);
    const std::size_t line_end = verdict.find('\n');
    const std::string first = verdict.substr(0, line_end);
    const std::string rest = line_end == std::string::npos ? "" : verdict.substr(line_end + 1);
    if (first.rfind("has ", 0) == 0) {
        std::printf("%s: %s has the kernel interface of %s\n", named.c_str(), first.substr(4).c_str(),
                    r.kernel.c_str());
        return HAS_INTERFACE;
    }
    if (first == "mismatch") {
        std::fputs(rest.c_str(), stdout);
        return MISMATCH;
    }
    std::string message = rest;
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    throw failure(failure_kind::malformed, message);
}

int kernel_interface(int argc, char** argv) {
    CLI::App app(
        "Prints the interface that a circuit of kernel NAME must have: a SystemVerilog module header\n"
        "(its parameters, every port with its direction and width) with the rules of the handshake\n"
        "and the memories as comments, around an empty body. With --check, checks a circuit's top\n"
        "module against it instead, as add_kernel_cosim does before it builds.",
        "kernel_interface");
    follow_conventions(app);
    app.footer("Exit status: 0 printed, or the circuit has the interface, 1 it does not, 2 trouble\n"
               "(a bad command line, a source that cannot be read or that Verilator cannot read).");
    request r;
    add_kernel_argument(app, r.kernel);
    app.add_option("--check", r.sources, "a source of the circuit to check (repeat for several)")
        ->type_name("FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--top", r.top,
                   "the module: the skeleton's (default NAME_core), or the one checked")
        ->type_name("MODULE")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                static const std::regex identifier("[A-Za-z_][A-Za-z0-9_$]*");
                return std::regex_match(text, identifier) ? "" : "'" + text + "' is not a module name";
            },
            ""));
    // A kind as add_kernel_cosim's INTERFACE and PORTS take it.
    const auto kind_check = [](const std::string& kind) {
        return kind == "memory" || kind == "request" || kind == "stream" || kind == "stream:n";
    };
    app.add_option("--interface", r.interface,
                   "every array's port: memory (the default), request, stream or stream:n")
        ->type_name("KIND")
        ->check(CLI::Validator(
            [kind_check](std::string& text) -> std::string {
                return kind_check(text) ? "" : "'" + text + "': the kinds are memory, request, stream and stream:n";
            },
            ""));
    app.add_option("--ports", r.ports, "an array's own port, as ARRAY=KIND (repeat for several)")
        ->type_name("ARRAY=KIND")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [kind_check](std::string& text) -> std::string {
                const std::size_t equals = text.find('=');
                return equals != std::string::npos && equals > 0 && kind_check(text.substr(equals + 1))
                           ? ""
                           : "'" + text + "': expected ARRAY=KIND, the kinds memory, request, stream and stream:n";
            },
            ""));
    app.add_option("--read-latency", r.read_latency,
                   "READ_LATENCY, the memories' read latency (default 1)")
        ->type_name("CYCLES")
        ->check(whole_number(1, 8));
    try {
        if (parse_command_line(app, argc, argv) == command_line_request::answered) {
            return HAS_INTERFACE;
        }
        const interface_files files = locate_files();
        const fs::path declaration = files.kernels / r.kernel / (r.kernel + ".def");
        if (!fs::exists(declaration)) {
            throw failure(failure_kind::system, "the declaration of " + r.kernel + " is not where it belongs: " +
                                                    declaration.string());
        }
        if (r.sources.empty()) {
            print_skeleton(r, files, declaration);
            return HAS_INTERFACE;
        }
        return check_circuit(r, files, declaration);
    } catch (const failure& f) {
        std::fprintf(stderr, "kernel_interface: %s\n", f.what());
        return TROUBLE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int status = kernel_interface(argc, argv);
    if (const int error = finish_stdout()) {
        std::fprintf(stderr, "kernel_interface: write error on standard output: %s\n", std::strerror(error));
        return TROUBLE;
    }
    return status;
}
