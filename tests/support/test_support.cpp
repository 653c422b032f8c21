/*
 * Gives the tests their scratch directories, whole-file I/O, child processes, and independent
 * readers and writers for vector, VCD and GTKWave text. Nearly everything that starts a program
 * goes through run, which forks, wires up pipes, and moves each stream on its own thread so that
 * neither side blocks the other; peak_kib wraps it in one more process to get a separate memory
 * figure. The vector helpers build on each other: transactions_of splits a file into value lines,
 * and edit_recorded_value parses them and renders them again with reference_transaction. Helpers
 * that meet a bad file record a gtest failure and return a fallback value, while a directory or
 * pipe that cannot be made throws.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

temp_dir::temp_dir(const fs::path& base) {
    std::string pattern = (base / "histogram-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so pattern holds the real name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // A test may have taken permissions away inside the tree, and a directory cannot be listed or
    // emptied without them. The root is opened up first, then each directory as it is visited,
    // which is before the iterator descends into it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        // is_directory follows links, and so does fs::permissions; without the symlink test, a
        // link to a directory outside the tree would have its target's mode changed.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

reachable_copy::reachable_copy(const fs::path& program)
    : dir_("/tmp"), path_((dir_.path() / program.filename()).string()) {
    // mkdtemp creates the directory with mode 0700, which would keep other users out.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::copy_file(program, path_);
    fs::permissions(path_, fs::perms(0755));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

fs::path make_run_layout(const fs::path& root) {
    fs::create_directories(root / "work");
    fs::create_directories(root / "INPUT_VECTORS");
    fs::create_directories(root / "C_OUT");
    return root / "work";
}

namespace {

// Reads until end of file and then closes fd, which it takes over. End of file comes only when
// every process has closed its copy of the write end.
std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

run_result run(const std::vector<std::string>& argv, const run_options& options) {
    // This applies to the whole process and stays in force after run returns; an ignored signal
    // also stays ignored across execve.
    std::signal(SIGPIPE, SIG_IGN);  // a child that does not read its input must not kill the test
    int in[2], out[2], err[2], ready[2] = {-1, -1};
    // O_CLOEXEC drops both ready descriptors at execve, so the program keeps only the one placed
    // at ready_fd.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0 ||
        ((options.kill_signal != 0 || options.when_ready) && pipe2(ready, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    // Built before the fork: other threads may be starting children too.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.push_back(*entry);
    }
    for (const auto& entry : options.environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // This must come before ready_fd is set up: with descriptors 0 to 2 open, in[0] may well
        // be 3, the default ready_fd, and closing it later would close the new duplicate.
        for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal, so
        // in that case the flag is cleared by hand.
        if (ready[1] >= 0 && (ready[1] == options.ready_fd ? fcntl(ready[1], F_SETFD, 0)
                                                           : dup2(ready[1], options.ready_fd)) < 0) {
            _exit(126);
        }
        // Exit code 126 reports a failed setup step and 127 a failed execve; the caller sees them
        // as ordinary exit codes.
        if (chdir(options.working_directory.c_str()) != 0) {
            _exit(126);
        }
        if (options.file_size_limit) {
            std::signal(SIGXFSZ, options.sigxfsz_default ? SIG_DFL : SIG_IGN);
            const rlimit limit{*options.file_size_limit, *options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The group goes first, since a process that has given up root may no longer change it.
        if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
            _exit(126);
        }
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    // If the parent kept these write ends, drain would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Runs beside the readers because a child may fill its output pipe before it has read all its
    // input. A write error, such as a child that closed stdin, ends the feeding early; closing
    // in[1] gives the child its end of file.
    std::thread feeder([&] {
        std::size_t done = 0;
        while (done < options.standard_input.size()) {
            const ssize_t put =
                write(in[1], options.standard_input.data() + done, options.standard_input.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        close(in[1]);
    });
    std::thread killer;
    if (options.kill_signal != 0 || options.when_ready) {
        // With this copy closed, a child that ends without writing makes the read below return 0,
        // so neither the callback nor the signal happens.
        close(ready[1]);
        killer = std::thread([&] {
            char byte = 0;
            ssize_t got = 0;
            while ((got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (got == 1) {
                if (options.when_ready) {
                    options.when_ready();
                }
                if (options.kill_signal != 0) {
                    kill(child, options.kill_signal);  // the child is not reaped before the join below
                }
            }
            close(ready[0]);
        });
    }
    run_result result;
    // Both outputs are drained at once; reading one after the other would hang on a child that
    // fills the second pipe while the first is still open.
    std::thread error_reader([&] { result.err = drain(err[0]); });
    result.out = drain(out[0]);
    error_reader.join();
    feeder.join();
    if (killer.joinable()) {
        killer.join();
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::string reference_transaction(std::int32_t number, const std::vector<std::int32_t>& values) {
    char line[64];
    std::snprintf(line, sizeof line, "[[transaction]] %d\n", number);
    std::string text = line;
    for (const std::int32_t value : values) {
        // Widening to long long extends the sign: 1 gives 0x00000001, but -1 gives
        // 0xffffffffffffffff, since 8 is only a minimum width.
        std::snprintf(line, sizeof line, "0x%08llx\n", static_cast<long long>(value));
        text += line;
    }
    return text + "[[/transaction]]\n";
}

// Each header line opens a new transaction and later lines go to the latest one; anything before
// the first header is dropped.
std::vector<std::vector<std::string>> transactions_of(const std::string& file) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[[transaction]]", 0) == 0) {
            out.emplace_back();
        } else if (line != "[[/transaction]]" && !out.empty()) {
            out.back().push_back(line);
        }
    }
    return out;
}

std::int32_t edit_recorded_value(const std::filesystem::path& file, std::size_t t, std::size_t k) {
    const auto transactions = transactions_of(read_file(file));
    if (t >= transactions.size() || k >= transactions[t].size()) {
        ADD_FAILURE() << file << " has no value " << k << " in transaction " << t;
        return 0;
    }
    std::string text;
    std::int32_t held = 0;
    for (std::size_t n = 0; n < transactions.size(); ++n) {
        std::vector<std::int32_t> values;
        for (const std::string& v : transactions[n]) {
            // Keeps the low 32 bits, which undoes the sign extension: 0xffffffffffffffff becomes
            // -1.
            values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoull(v, nullptr, 16))));
        }
        if (n == t) {
            held = values[k];
            // Added as unsigned so that INT_MAX wraps to INT_MIN instead of overflowing a signed
            // value.
            values[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(held) + 1u);
        }
        text += reference_transaction(static_cast<std::int32_t>(n), values);
    }
    write_file(file, text);
    return held;
}

long peak_kib(const std::vector<std::string>& argv, const run_options& options) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The shell takes argv[0] as $0 and the rest as $@, sends stdout to /dev/null and replaces
        // itself with the program, so run has no output to store.
        std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null"};
        shell.insert(shell.end(), argv.begin(), argv.end());
        run(shell, options);
        rusage usage{};
        // RUSAGE_CHILDREN covers only children already waited for, which run has done; ru_maxrss
        // is the largest one's peak, not a sum.
        getrusage(RUSAGE_CHILDREN, &usage);
        const long kib = usage.ru_maxrss;
        // _exit keeps this forked copy of the test process from running exit handlers or flushing
        // inherited buffers.
        _exit(write(fds[1], &kib, sizeof kib) == sizeof kib ? 0 : 1);
    }
    close(fds[1]);
    long kib = -1;
    if (read(fds[0], &kib, sizeof kib) != sizeof kib) {
        ADD_FAILURE() << "no figure from the measuring child";
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return kib;
}

// A separator is only remembered, and written when another letter or digit follows, so none ends
// up at either end. "a--5 b" becomes "a_minus_5_b", while "3-4" becomes "3_4" because a '-' right
// after a letter or digit is no sign.
std::string test_name_of(const std::string& text) {
    std::string name;
    bool separated = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        const bool starts_number = ch == '-' && i + 1 < text.size() &&
                                   std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                                   (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
        if (starts_number) {
            name += name.empty() ? "minus_" : "_minus_";
            separated = false;
        } else if (std::isalnum(ch)) {
            if (separated && !name.empty()) name += '_';
            name += static_cast<char>(ch);
            separated = false;
        } else {
            separated = true;
        }
    }
    return name.empty() ? "none" : name;
}

run_options in(const fs::path& work) {
    run_options options;
    options.working_directory = work;
    return options;
}

fs::path record_calls(const std::string& record_stimuli, const fs::path& root, const std::string& stimulus,
                      int calls) {
    const fs::path work = make_run_layout(root);
    const run_result r = run({record_stimuli, stimulus, std::to_string(calls)}, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work;
}

// Reads the header word by word, keeping the open scopes as a stack that prefixes each variable's
// name; each $upscope needs an open $scope. Words such as $end or a bit range after the name match
// no branch and are skipped. If a full name repeats, emplace keeps the first code.
std::map<std::string, std::string> vcd_variables(const std::string& vcd) {
    std::map<std::string, std::string> codes;
    std::vector<std::string> scopes;
    std::istringstream in(vcd);
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word == "$scope") {
            std::string kind, name;
            in >> kind >> name;
            scopes.push_back(name);
        } else if (word == "$upscope") {
            scopes.pop_back();
        } else if (word == "$var") {
            std::string kind, width, code, name;
            in >> kind >> width >> code >> name;
            std::string full;
            for (const std::string& scope : scopes) {
                full += scope + ".";
            }
            codes.emplace(full + name, code);
        }
    }
    return codes;
}

std::vector<std::string> gtkw_signals(const std::string& save_file) {
    std::vector<std::string> signals;
    std::istringstream save(save_file);
    for (std::string line; std::getline(save, line);) {
        // "TOP.a.b[31:0]" gives "TOP.a.b"; without a '[' find returns npos and substr keeps the
        // whole line.
        if (line.rfind("TOP.", 0) == 0) signals.push_back(line.substr(0, line.find('[')));
    }
    return signals;
}
