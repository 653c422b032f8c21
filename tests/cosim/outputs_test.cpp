// What replay and the harness leave behind them: output sets replaced whole across a kill at any
// step, every output kind whole or untouched on a full disk, no output on a file of the recording,
// and links, FIFOs and open descriptors written through rather than replaced.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// An earlier output set: vector files, but not the replay of any recording that a test makes.
const std::string OLD_HIST = reference_transaction(7, {1, 2, 3}), OLD_END = reference_transaction(7, {1}),
                  OLD = "old\n";

// A recording of `calls` calls of a stimulus class under root; returns root/work.
fs::path record(const fs::path& root, const std::string& stimulus, int calls) {
    return record_calls(RECORD_STIMULI, root, stimulus, calls);
}

// An earlier output set (not vector data, so that it cannot be taken for the new one) and a file
// of the user's beside it.
void write_old_set(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "output_hist.dat", OLD_HIST);
    write_file(dir / "output_end.dat", OLD_END);
    write_file(dir / "notes.txt", "mine\n");
}

// The names in dir, hidden ones included.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool is_old_set(const fs::path& dir) {
    return read_file(dir / "output_hist.dat") == OLD_HIST && read_file(dir / "output_end.dat") == OLD_END;
}

// The replay of a recording equals its C_OUT: the new set, computed apart from the run.
bool is_new_set(const fs::path& dir, const fs::path& recording) {
    return fs::exists(dir / "output_hist.dat") &&
           read_file(dir / "output_hist.dat") == read_file(recording / "C_OUT/output_hist.dat") &&
           read_file(dir / "output_end.dat") == read_file(recording / "C_OUT/output_end.dat");
}

run_options killed_at(const fs::path& work, long step) {
    run_options options = in(work);
    options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM, "FAULT_KILL_AT=" + std::to_string(step),
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    return options;
}

// Sets or clears a directory's immutable flag (which holds even for root); false where the file
// system has none.
bool set_immutable(const fs::path& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
}

// Mounts and immutable flags that a test made, undone before its temporary directory goes.
class undone_at_end {
public:
    bool mount_tmpfs(const fs::path& at) {
        if (mount("outputs_test", at.c_str(), "tmpfs", 0, "size=8m") != 0) return false;
        mounts_.push_back(at);
        return true;
    }
    bool make_immutable(const fs::path& at) {
        if (!set_immutable(at, true)) return false;
        immutable_.push_back(at);
        return true;
    }
    ~undone_at_end() {
        for (const fs::path& at : immutable_) set_immutable(at, false);
        for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
    }

private:
    std::vector<fs::path> mounts_, immutable_;
};

// What a directory is, beyond its content: the same inode, owner, group, mode and access ACL.
struct identity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string acl;
    bool operator==(const identity&) const = default;
};

std::ostream& operator<<(std::ostream& out, const identity& i) {
    return out << "inode " << i.inode << " owner " << i.owner << " group " << i.group << " mode 0" << std::oct
               << i.mode << std::dec << " acl of " << i.acl.size() << " bytes";
}

identity identity_of(const fs::path& path) {
    struct stat s {};
    EXPECT_EQ(stat(path.c_str(), &s), 0) << path;
    identity i{s.st_dev, s.st_ino, s.st_uid, s.st_gid, s.st_mode & 07777, ""};
    char acl[1024];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size > 0) i.acl.assign(acl, static_cast<std::size_t>(size));
    return i;
}

// An access ACL that lets user 4321 read and enter, in the kernel's xattr form.
bool give_acl(const fs::path& path) {
    struct entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t none = 0xffffffff;
    const std::uint32_t version = 2;
    const entry entries[] = {{0x01, 7, none}, {0x02, 5, 4321}, {0x04, 5, none}, {0x10, 5, none}, {0x20, 1, none}};
    std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
    blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) == 0;
}

// The user's entries of dir (everything but the set), each with its inode.
std::map<std::string, ino_t> entries_of(const fs::path& dir) {
    std::map<std::string, ino_t> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        struct stat s {};
        if (name != "output_hist.dat" && name != "output_end.dat" && lstat(entry.path().c_str(), &s) == 0) {
            found[name] = s.st_ino;
        }
    }
    return found;
}

enum class directory_kind {
    earlier_set,        // an earlier set and a file of the user's
    missing,            // no directory yet
    missing_with_slash, // no directory yet, named with a trailing slash
    other_owner,        // another owner and group, setgid, an ACL
    mount_point,        // a file system mounted on it
    working_directory,  // the run's own directory, named "."
    read_only_parent,   // in a directory that cannot be changed
    users_entries,      // holding a mount point, a read-only folder and a link
};

struct kill_case {
    std::string name;
    bool harness;  // cosim, else vectors replay
    directory_kind kind;
};

class KilledRun : public testing::TestWithParam<kill_case> {};

// Makes the output directory of kind under root; returns its path, or "" (with why) where this
// machine cannot make it.
fs::path make_output_directory(const fs::path& root, directory_kind kind, undone_at_end& undo, std::string& why) {
    const fs::path parent = kind == directory_kind::read_only_parent ? root / "P" : root;
    const fs::path out = parent / "OUT";
    if (kind == directory_kind::missing || kind == directory_kind::missing_with_slash) return out;
    write_old_set(out);
    switch (kind) {
        case directory_kind::other_owner:
            if (chown(out.c_str(), 4321, 8765) != 0 || chmod(out.c_str(), 02751) != 0) {
                why = "cannot chown or chmod here";
                return "";
            }
            if (!give_acl(out)) {
                why = "no POSIX ACLs on this file system";
                return "";
            }
            break;
        case directory_kind::mount_point:
            fs::remove_all(out);
            fs::create_directory(out);
            if (!undo.mount_tmpfs(out)) {
                why = "mount is not permitted here";
                return "";
            }
            write_old_set(out);
            break;
        case directory_kind::read_only_parent:
            if (!undo.make_immutable(parent)) {
                why = "no immutable flag on this file system";
                return "";
            }
            break;
        case directory_kind::users_entries:
            fs::create_directory(out / "mnt");
            fs::create_directory(out / "ro");
            write_file(out / "ro/kept", "kept\n");
            fs::create_symlink("notes.txt", out / "link");
            if (!undo.mount_tmpfs(out / "mnt") || !undo.make_immutable(out / "ro")) {
                why = "mount or the immutable flag is not permitted here";
                return "";
            }
            write_file(out / "mnt/on_the_mount", "mounted\n");
            break;
        default:
            break;
    }
    return out;
}

// What a reader of the output directory sees: compare's line for each file ("equal" or not).
std::string compare_view(const fs::path& work, const fs::path& out) {
    const run_result r = run({VECTORS, "compare", "../C_OUT", out.string()}, in(work));
    const bool hist = r.out.find("output_hist.dat: equal") != std::string::npos;
    const bool end = r.out.find("output_end.dat: equal") != std::string::npos;
    return hist && end ? "new" : !hist && !end ? "old" : "a mix: " + r.out;
}

// The run killed at its first step that changes a file, its second, ... until one gets through.
// After every kill a reader sees the old set or the new one, and the directory then holds that
// set whole; the next run, not killed, leaves the new set. Throughout, the directory keeps its
// identity and the user's entries, and nothing hidden is left inside or beside it.
TEST_P(KilledRun, LeavesTheOldSetOrTheNewAndKeepsTheDirectory) {
    const kill_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 3);
    undone_at_end undo;
    std::string why;
    const fs::path out = make_output_directory(dir.path(), c.kind, undo, why);
    if (out.empty()) GTEST_SKIP() << why;
    const bool missing = c.kind == directory_kind::missing || c.kind == directory_kind::missing_with_slash;
    const bool dot = c.kind == directory_kind::working_directory;
    const fs::path runs_in = dot ? out : work;
    std::string named = dot ? "." : fs::relative(out, work).string();
    if (c.kind == directory_kind::missing_with_slash) named += "/";
    std::vector<std::string> command = {VECTORS, "replay", fs::relative(dir.path() / "INPUT_VECTORS", runs_in).string(),
                                        named};
    if (c.harness) {
        command = {COSIM, "--no-shrink", "--output", named};
    }
    const fs::path parent = out.parent_path();
    const std::set<std::string> parent_names = [&] {
        std::set<std::string> names = names_in(parent);
        names.insert("OUT");
        return names;
    }();
    const std::optional<identity> was = missing ? std::nullopt : std::optional(identity_of(out));
    const std::map<std::string, ino_t> users = missing ? std::map<std::string, ino_t>{} : entries_of(out);
    bool got_through = false;
    long kills = 0;
    for (long step = 1; step <= 400 && !got_through; ++step) {
        if (missing) {
            fs::remove_all(out);
        } else {
            write_file(out / "output_hist.dat", OLD_HIST);
            write_file(out / "output_end.dat", OLD_END);
        }
        const run_result killed = run(command, killed_at(runs_in, step));
        if (killed.term_signal == 0) {
            EXPECT_EQ(killed.exit_code, 0) << killed.err;
            got_through = true;
        } else {
            ASSERT_EQ(killed.term_signal, SIGKILL) << "step " << step;
            ++kills;
            if (fs::exists(out)) {
                const std::string seen = compare_view(work, out);
                EXPECT_TRUE(seen == "new" || (seen == "old" && !missing)) << "step " << step << ": " << seen;
                EXPECT_TRUE(seen == "new" ? is_new_set(out, dir.path()) : is_old_set(out)) << "step " << step;
            }
            const run_result again = run(command, in(runs_in));
            ASSERT_EQ(again.exit_code, 0) << "step " << step << ": " << again.err;
        }
        EXPECT_TRUE(is_new_set(out, dir.path())) << "step " << step;
        EXPECT_EQ(names_in(parent), parent_names) << "step " << step;
        for (const std::string& name : names_in(out)) {
            EXPECT_NE(name[0], '.') << "step " << step << ": " << name;
        }
        if (!missing) {
            EXPECT_EQ(identity_of(out), *was) << "step " << step;
            std::map<std::string, ino_t> now = entries_of(out);
            if (c.harness) now.erase("repro");
            EXPECT_EQ(now, users) << "step " << step;
            EXPECT_EQ(read_file(out / "notes.txt"), "mine\n") << "step " << step;
        }
    }
    EXPECT_TRUE(got_through);
    EXPECT_GT(kills, 5);
    if (c.kind == directory_kind::users_entries) {
        EXPECT_EQ(read_file(out / "ro/kept"), "kept\n");
        EXPECT_EQ(read_file(out / "mnt/on_the_mount"), "mounted\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KilledRun,
    testing::Values(kill_case{"ReplayOverAnEarlierSet", false, directory_kind::earlier_set},
                    kill_case{"ReplayIntoNoDirectoryYet", false, directory_kind::missing},
                    kill_case{"ReplayIntoNoDirectoryNamedWithASlash", false, directory_kind::missing_with_slash},
                    kill_case{"ReplayIntoAnotherUsersDirectory", false, directory_kind::other_owner},
                    kill_case{"ReplayIntoAMountPoint", false, directory_kind::mount_point},
                    kill_case{"ReplayIntoTheWorkingDirectory", false, directory_kind::working_directory},
                    kill_case{"ReplayUnderAReadOnlyParent", false, directory_kind::read_only_parent},
                    kill_case{"ReplayAmongTheUsersEntries", false, directory_kind::users_entries},
                    kill_case{"HarnessOverAnEarlierSet", true, directory_kind::earlier_set},
                    kill_case{"HarnessIntoAnotherUsersDirectory", true, directory_kind::other_owner},
                    kill_case{"HarnessIntoAMountPoint", true, directory_kind::mount_point},
                    kill_case{"HarnessIntoTheWorkingDirectory", true, directory_kind::working_directory},
                    kill_case{"HarnessUnderAReadOnlyParent", true, directory_kind::read_only_parent},
                    kill_case{"HarnessAmongTheUsersEntries", true, directory_kind::users_entries}),
    [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

class FailedStep : public testing::TestWithParam<kill_case> {};

// Each step that changes a file fails in turn (EIO), the first, the second, ... until the run has
// no step left to fail: the run succeeds or is trouble (status 2, saying why), a reader then sees
// the old set or the new one, and the next run leaves the new set with the user's file and
// nothing hidden.
TEST_P(FailedStep, LeavesTheOldSetOrTheNew) {
    const kill_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 3);
    const fs::path out = dir.path() / "OUT";
    const bool missing = c.kind == directory_kind::missing;
    const std::vector<std::string> command =
        c.harness ? std::vector<std::string>{COSIM, "--no-shrink", "--output", "../OUT"}
                  : std::vector<std::string>{VECTORS, "replay", "../INPUT_VECTORS", "../OUT"};
    bool reached = true;
    long failures = 0;
    for (long step = 1; step <= 400 && reached; ++step) {
        fs::remove_all(out);
        if (!missing) write_old_set(out);
        run_options options = in(work);
        options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM, "FAULT_FAIL_STEP=" + std::to_string(step),
                               "FAULT_READY_FD=3", "ASAN_OPTIONS=verify_asan_link_order=0"};
        reached = false;
        options.when_ready = [&] { reached = true; };
        const run_result r = run(command, options);
        if (!reached) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            break;
        }
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 2) << "step " << step << ": " << r.exit_code << " " << r.err;
        if (r.exit_code == 2) {
            ++failures;
            EXPECT_NE(r.err, "") << "step " << step;
        }
        if (fs::exists(out)) {
            const std::string seen = compare_view(work, out);
            EXPECT_TRUE(seen == "new" || (seen == "old" && !missing && r.exit_code == 2))
                << "step " << step << ": " << seen << " after " << r.err;
        }
        const run_result again = run(command, in(work));
        ASSERT_EQ(again.exit_code, 0) << "step " << step << ": " << again.err;
        EXPECT_TRUE(is_new_set(out, dir.path())) << "step " << step;
        if (!missing) {
            EXPECT_EQ(read_file(out / "notes.txt"), "mine\n") << "step " << step;
        }
        for (const std::string& name : names_in(out)) {
            EXPECT_NE(name[0], '.') << "step " << step << ": " << name;
        }
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"C_OUT", "INPUT_VECTORS", "OUT", "work"}))
            << "step " << step;
    }
    EXPECT_FALSE(reached) << "the run kept reaching a step to fail";
    EXPECT_GT(failures, 5);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailedStep,
                         testing::Values(kill_case{"ReplayOverAnEarlierSet", false, directory_kind::earlier_set},
                                         kill_case{"ReplayIntoNoDirectoryYet", false, directory_kind::missing},
                                         kill_case{"HarnessOverAnEarlierSet", true, directory_kind::earlier_set}),
                         [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

struct mode_case {
    std::string name;
    mode_t mode;
};

class OutputDirectoryMode : public testing::TestWithParam<mode_case> {};

// An output directory of each mode (private, group-shared with setgid, sticky, read-only, which
// root writes all the same) gets its set replaced by replay, then by the harness, twice each:
// its mode stays what it was, bit for bit, and the set is the new one.
TEST_P(OutputDirectoryMode, KeptWhenItsSetIsReplaced) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    const fs::path out = dir.path() / "OUT";
    write_old_set(out);
    ASSERT_EQ(chmod(out.c_str(), GetParam().mode), 0);
    const std::vector<std::vector<std::string>> commands = {{VECTORS, "replay", "../INPUT_VECTORS", "../OUT"},
                                                            {COSIM, "--output", "../OUT"}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& command : commands) {
            write_file(out / "output_hist.dat", OLD_HIST);
            const run_result r = run(command, in(work));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            struct stat s {};
            ASSERT_EQ(stat(out.c_str(), &s), 0);
            EXPECT_EQ(s.st_mode & 07777, GetParam().mode)
                << command[0] << " round " << round << ": mode 0" << std::oct << (s.st_mode & 07777);
            EXPECT_TRUE(is_new_set(out, dir.path())) << command[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputDirectoryMode,
                         testing::Values(mode_case{"Private", 0700}, mode_case{"GroupSharedWithSetgid", 02770},
                                         mode_case{"Sticky", 01777}, mode_case{"ReadOnly", 0555},
                                         mode_case{"Plain", 0755}),
                         [](const testing::TestParamInfo<mode_case>& info) { return info.param.name; });

struct reader_case {
    std::string name;
    std::vector<std::string> command;  // run in root/work, reading ../REPLAY
    std::string seen;                  // on stdout when it reads the new set
};

class HalfPublishedSet : public testing::TestWithParam<reader_case> {};

// A replay killed between the renames of its two files leaves one new file and one old beside its
// journal. A reader finishes the journal before it reads, and so sees the new set; one that
// cannot (the directory made immutable) says so, reads nothing and leaves the journal, which the
// next reader finishes.
TEST_P(HalfPublishedSet, IsFinishedByItsReaderFirst) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "suite", 3);
    const fs::path out = dir.path() / "REPLAY";
    const std::vector<std::string> replay = {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"};
    const auto is_mix = [&] {
        const bool hist = read_file(out / "output_hist.dat") == read_file(dir.path() / "C_OUT/output_hist.dat");
        const bool end = read_file(out / "output_end.dat") == read_file(dir.path() / "C_OUT/output_end.dat");
        return hist != end;
    };
    bool mixed = false;
    for (long step = 1; step <= 400 && !mixed; ++step) {
        fs::remove_all(out);
        write_old_set(out);
        const run_result killed = run(replay, killed_at(work, step));
        if (killed.term_signal == 0) break;
        mixed = is_mix();
    }
    ASSERT_TRUE(mixed) << "no kill left the files of both sets";
    ASSERT_TRUE(fs::exists(out / ".output.set.journal"));

    undone_at_end undo;
    if (undo.make_immutable(out)) {
        const run_result refused = run(GetParam().command, in(work));
        EXPECT_EQ(refused.exit_code, 2) << refused.out;
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("cannot finish putting in place the outputs that a killed run left half done in "
                                   "../REPLAY (cannot write ../REPLAY/output_"),
                  std::string::npos)
            << refused.err;
        EXPECT_TRUE(is_mix());
        set_immutable(out, false);
    }
    const run_result r = run(GetParam().command, in(work));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(GetParam().seen), std::string::npos) << r.out;
    EXPECT_TRUE(is_new_set(out, dir.path()));
    EXPECT_EQ(names_in(out), (std::set<std::string>{"notes.txt", "output_end.dat", "output_hist.dat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HalfPublishedSet,
    testing::Values(reader_case{"Compare",
                                {VECTORS, "compare", "../C_OUT", "../REPLAY"},
                                "compare: 2 files, 2 equal, 0 different, 0 in trouble"},
                    reader_case{"HarnessExpectingIt", {COSIM, "--expected", "../REPLAY"}, "equal to ../REPLAY"}),
    [](const testing::TestParamInfo<reader_case>& info) { return info.param.name; });

// Whether a run holds the output directory's lock (the flock under which sets are put in place).
bool is_locked(const fs::path& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return locked;
}

struct at_once_case {
    std::string name;
    bool harness;  // else replay
    bool missing;  // no output directory before each pair of runs (replay makes it; the harness
                   // makes it before anything else)
};

class RunsAtOnce : public testing::TestWithParam<at_once_case> {};

// Two runs of different recordings into one directory, the first stopped at its first step that
// changes a file, its second, ... while the second runs: through the whole second run (when the
// first does not hold the directory), or alongside it once the first goes on (when it does).
// Both succeed and the directory holds one of the two sets whole, with the user's file. With no
// directory at first, both stage beside it; the one that finds it made meanwhile moves its set in.
TEST_P(RunsAtOnce, IntoOneDirectoryBothSucceedAndLeaveOneSetWhole) {
    temp_dir dir;
    const fs::path first = record(dir.path() / "first", "suite", 3);
    const fs::path second = record(dir.path() / "second", "consecutive_bins", 1);
    const fs::path out = dir.path() / "OUT";
    const fs::path go = dir.path() / "go";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const at_once_case& c = GetParam();
    const std::vector<std::string> command =
        c.harness ? std::vector<std::string>{COSIM, "--output", out.string()}
                   : std::vector<std::string>{VECTORS, "replay", "../INPUT_VECTORS", out.string()};
    bool got_through = false;
    long stops = 0, alongside = 0;
    for (long step = 1; step <= 400 && !got_through; ++step) {
        fs::remove_all(out);
        if (!c.missing) write_old_set(out);
        run_options options = in(first);
        options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM, "FAULT_STOP_STEP=" + std::to_string(step),
                               "FAULT_READY_FD=3", "FAULT_GO_FIFO=" + go.string(),
                               "ASAN_OPTIONS=verify_asan_link_order=0"};
        bool stopped = false;
        run_result other;
        std::thread beside;
        options.when_ready = [&] {
            stopped = true;
            if (is_locked(out)) {
                ++alongside;
                beside = std::thread([&] { other = run(command, in(second)); });
            } else {
                other = run(command, in(second));
            }
            const int fd = open(go.c_str(), O_WRONLY | O_CLOEXEC);  // once the first waits on it
            const char byte = 1;
            EXPECT_EQ(write(fd, &byte, 1), 1);
            if (fd >= 0) close(fd);
        };
        const run_result r = run(command, options);
        if (beside.joinable()) beside.join();
        EXPECT_EQ(r.exit_code, 0) << "step " << step << ": " << r.err;
        if (!stopped) {
            got_through = true;
            continue;
        }
        ++stops;
        EXPECT_EQ(other.exit_code, 0) << "step " << step << ": " << other.err;
        EXPECT_TRUE(is_new_set(out, dir.path() / "first") || is_new_set(out, dir.path() / "second"))
            << "step " << step;
        std::set<std::string> names = {"output_end.dat", "output_hist.dat"};
        if (!c.missing) names.insert("notes.txt");
        EXPECT_EQ(names_in(out), names) << "step " << step;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"OUT", "first", "go", "second"})) << "step " << step;
    }
    EXPECT_TRUE(got_through);
    EXPECT_GT(stops, 5);
    if (!c.missing) {
        EXPECT_GT(alongside, 0);  // some stops fall where the first holds the directory
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunsAtOnce,
                         testing::Values(at_once_case{"Replay", false, false},
                                         at_once_case{"ReplayIntoNoDirectoryYet", false, true},
                                         at_once_case{"Harness", true, false}),
                         [](const testing::TestParamInfo<at_once_case>& info) { return info.param.name; });

struct full_disk_case {
    std::string name;
    std::vector<std::string> command;  // run in root/work
    std::string kept;                  // the previous output, under root, that must stay whole
    rlim_t limit;                      // bytes: below that output's size, above the others'
    std::string message;
    int status = 2;  // a repro set not written leaves the verdict's status, its reason on stdout
};

class FullDisk : public testing::TestWithParam<full_disk_case> {};

// Under a file size limit, each kind of output fails the run (status 2, its path and the reason,
// in bounded time; a repro set only says why it is not there) and leaves what was there before
// whole, with no temporary left behind.
TEST_P(FullDisk, FailsTheRunAndLeavesThePreviousOutputWhole) {
    const full_disk_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directory(dir.path() / "RTL_OUT");  // the harness makes it before anything else
    const bool set = fs::path(c.kept).extension().empty();
    if (set) {
        fs::remove_all(dir.path() / c.kept);
        write_old_set(dir.path() / c.kept);
    } else {
        write_file(dir.path() / c.kept, OLD);
    }
    if (c.command[0] == VECTORS && c.command[1] == "compare") {
        ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    }
    const std::set<std::string> before = names_in(dir.path());
    const std::set<std::string> inside = set ? names_in(dir.path() / c.kept) : std::set<std::string>{};
    run_options options = in(work);
    options.file_size_limit = c.limit;
    // A writer that retries a failing write for ever is ended there, and the status shows it.
    std::vector<std::string> bounded = {TIMEOUT, "-s", "KILL", "60"};
    bounded.insert(bounded.end(), c.command.begin(), c.command.end());
    const run_result r = run(bounded, options);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    EXPECT_NE((c.status == 2 ? r.err : r.out).find(c.message), std::string::npos) << r.out << r.err;
    if (set) {
        EXPECT_TRUE(is_old_set(dir.path() / c.kept));
        EXPECT_EQ(names_in(dir.path() / c.kept), inside);
    } else {
        EXPECT_TRUE(read_file(dir.path() / c.kept) == OLD) << c.kept << " was replaced";
    }
    EXPECT_EQ(names_in(dir.path()), before);
}

// Sizes for one call: an output or repro file about 15 KB, the page about 110 KB, the VCD about
// 370 KB, the FST about 50 KB.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    testing::Values(
        full_disk_case{"ReplaySet", {VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, "REPLAY", 8000,
                       "vectors: cannot write ../REPLAY/output_hist.dat: File too large"},
        full_disk_case{"HarnessSet", {COSIM}, "RTL_OUT", 8000,
                       "cosim: cannot write ../RTL_OUT/output_hist.dat: File too large"},
        full_disk_case{"ReproSet", {MUTANT_DONE_EARLY, "--no-shrink"}, "RTL_OUT", 8000,
                       "\ntransaction 0 is the first to fail; no repro set is written: cannot write "
                       "../RTL_OUT/repro/INPUT_VECTORS/input_feature.dat: File too large. ",
                       1},
        full_disk_case{"Page", {COSIM_BROKEN, "--no-shrink", "--report", "../page.html"}, "page.html", 30000,
                       "cosim_broken: cannot write ../page.html: File too large"},
        full_disk_case{"CompareJunit", {VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", "../j.xml"},
                       "j.xml", 100, "vectors: cannot write ../j.xml: File too large"},
        full_disk_case{"Vcd", {COSIM, "--wave", "../w.vcd"}, "w.vcd", 30000,
                       "cosim: cannot write the waveform ../w.vcd: File too large"},
        full_disk_case{"Fst", {COSIM, "--wave", "../w.fst"}, "w.fst", 30000,
                       "cosim: cannot write the waveform ../w.fst: the FST writer lost part of it"}),
    [](const testing::TestParamInfo<full_disk_case>& info) { return info.param.name; });

struct unwritten_report_case {
    std::string name;
    std::vector<std::string> options;  // one report that cannot be written, the other that can
    std::string unwritten;             // the message's end on stderr
    std::string written;               // the other report, under root, and how it starts
    std::string starts;
};

void PrintTo(const unwritten_report_case& c, std::ostream* out) { *out << c.name; }

class UnwrittenReport : public testing::TestWithParam<unwritten_report_case> {};

// A page or JUnit report that cannot be written once the run is over ends it with status 2 and
// names the file, after the verdict of a passing or a failing circuit and the other report.
TEST_P(UnwrittenReport, TheVerdictAndTheOtherReportStillComeOut) {
    const unwritten_report_case& c = GetParam();
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    for (const std::string harness : {COSIM, COSIM_BROKEN}) {
        fs::remove(dir.path() / c.written);
        std::vector<std::string> argv{harness, "--no-shrink"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const run_result r = run(argv, in(work));
        const std::string name = fs::path(harness).filename().string();
        EXPECT_EQ(r.exit_code, 2) << harness << r.out << r.err;
        EXPECT_EQ(r.err, name + ": " + c.unwritten + "\n") << harness;
        const std::regex verdict(harness == COSIM ? name + ": 1 transaction, 1000 samples, .*: equal to \\.\\./C_OUT\n"
                                                  : name + ": 1 transaction, 1000 samples, .*: [0-9]+ differences in 1 "
                                                           "transaction .*\\(seed 1\\)\n");
        EXPECT_TRUE(std::regex_search(r.out, verdict)) << harness << r.out;
        EXPECT_EQ(read_file(dir.path() / c.written).rfind(c.starts, 0), 0u) << harness << " " << c.written;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, UnwrittenReport,
    testing::Values(
        unwritten_report_case{"PageInAMissingFolder", {"--report", "../none/page.html", "--junit", "../j.xml"},
                              "cannot create ../none/page.html: No such file or directory", "j.xml", "<?xml "},
        unwritten_report_case{"PageOnAFullDevice", {"--report", "/dev/full", "--junit", "../j.xml"},
                              "cannot write /dev/full: No space left on device", "j.xml", "<?xml "},
        unwritten_report_case{"JunitOnAFullDevice", {"--junit", "/dev/full", "--report", "../page.html"},
                              "cannot write /dev/full: No space left on device", "page.html", "<!DOCTYPE html>"}),
    [](const testing::TestParamInfo<unwritten_report_case>& info) { return info.param.name; });

// A repro set that cannot be written beside an earlier one (the user's repro, kept) is named by
// the path it would have got, repro-2, never by the earlier one that the run left alone.
TEST(FullDiskBesideAnEarlierReproSet, NamesTheSetItWouldHaveWritten) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directories(dir.path() / "RTL_OUT/repro");
    write_file(dir.path() / "RTL_OUT/repro/notes.txt", OLD);
    run_options options = in(work);
    options.file_size_limit = 8000;  // above nothing of a repro set
    const run_result r = run({MUTANT_DONE_EARLY, "--no-shrink"}, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("\ntransaction 0 is the first to fail; no repro set is written: cannot write "
                         "../RTL_OUT/repro-2/INPUT_VECTORS/input_feature.dat: File too large. "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(names_in(dir.path() / "RTL_OUT/repro"), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(read_file(dir.path() / "RTL_OUT/repro/notes.txt"), OLD);
    // A broken rule stops the run before it writes its set.
    EXPECT_EQ(names_in(dir.path() / "RTL_OUT"), std::set<std::string>{"repro"});
}

// Expected outputs torn where a killed recorder left its journal: the harness says that a call
// was cut short beside what it found, as the readers of the input files do.
TEST(CutCall, TornExpectedOutputsNameTheJournal) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    const fs::path hist = dir.path() / "C_OUT/output_hist.dat";
    const std::string whole = read_file(hist);
    write_file(hist, whole + whole.substr(0, 100));  // a second call's transaction, cut
    write_file(dir.path() / "INPUT_VECTORS/.recording-journal-histogram", "recording journal of call 0\n");
    const run_result r = run({COSIM}, in(work));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(" (a call of histogram was cut short there: its recorder left "
                         "../INPUT_VECTORS/.recording-journal-histogram; the next recorder of histogram rolls it "
                         "back)\n"),
              std::string::npos)
        << r.err;
}

// Every output option of the harness on every file of the recording, by its own name, through a
// symbolic link and through a hard link: refused before anything is written, the file untouched.
TEST(OutputOnTheRecording, EveryOutputOptionOnEveryInputAndExpectedFileIsRefused) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    const std::vector<std::string> files = {"INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_weight.dat",
                                            "INPUT_VECTORS/input_hist.dat",    "INPUT_VECTORS/input_n.dat",
                                            "C_OUT/output_hist.dat",           "C_OUT/output_end.dat"};
    for (const std::string& file : files) {
        const fs::path path = dir.path() / file;
        const std::string bytes = read_file(path);
        fs::remove(dir.path() / "link.vcd");
        fs::remove(dir.path() / "hard.vcd");
        fs::create_symlink(path, dir.path() / "link.vcd");
        fs::create_hard_link(path, dir.path() / "hard.vcd");
        const std::string folder = file.substr(0, file.find('/'));
        for (const std::string option : {"--wave", "--report", "--junit", "--profile"}) {
            for (const std::string& name : {"../" + file, std::string("../link.vcd"), std::string("../hard.vcd")}) {
                const run_result r = run({COSIM, option, name}, in(work));
                EXPECT_EQ(r.exit_code, 2) << option << " " << name;
                const std::string read = folder == "INPUT_VECTORS" ? "--inputs ../" : "--expected ../";
                const std::string why = name == "../" + file ? " is a file of " + read + folder
                                                             : " is the same file as ../" + file;
                // A waveform's name says its format: a .dat file is none.
                EXPECT_EQ(r.err, option == "--wave" && name == "../" + file
                                     ? "cosim: --wave: expected FILE.fst or FILE.vcd, not '" + name +
                                           "' (see 'cosim --help')\n"
                                     : "cosim: " + option + " " + name + why +
                                           ": a run does not write where it reads\n");
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(read_file(path), bytes) << option << " " << name;
            }
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "RTL_OUT"));
}

// Replay into the C_OUT beside its inputs, by its name, through a link or by another path, is
// refused and names that C_OUT; so is compare's report on a file of either directory it compares.
TEST(OutputOnTheRecording, ReplayIntoTheRecordedOutputsAndCompareJunitOnAnInputAreRefused) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::create_directory_symlink(dir.path() / "C_OUT", dir.path() / "LINK");
    const std::string hist = read_file(dir.path() / "C_OUT/output_hist.dat");
    const std::string c_out = fs::canonical(dir.path() / "C_OUT").string();
    for (const std::string output : {"../C_OUT", "../LINK", "../work/../C_OUT"}) {
        const run_result r = run({VECTORS, "replay", "../INPUT_VECTORS", output}, in(work));
        EXPECT_EQ(r.exit_code, 2) << output;
        EXPECT_EQ(r.err, "vectors: " + output + " is the same directory as " + c_out +
                             ": a run does not write where it reads\n");
    }
    ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    for (const std::string report : {"../C_OUT/output_hist.dat", "../REPLAY/output_end.dat"}) {
        const run_result r = run({VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", report}, in(work));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "vectors: " + report + " is a file of " + report.substr(0, report.rfind('/')) +
                             ": a run does not write where it reads\n");
    }
    EXPECT_EQ(read_file(dir.path() / "C_OUT/output_hist.dat"), hist);
}

// The rest of a recording that a run reads, though not named as what it reads: the C_OUT beside
// the harness's --inputs when --expected is elsewhere, the INPUT_VECTORS beside its --expected
// when --inputs is elsewhere, and the INPUT_VECTORS beside a C_OUT that compare reads. Every
// output onto a file there (by its name, a symbolic link or a hard link), and the harness's
// --output on the C_OUT, is refused before anything is written.
TEST(OutputOnTheRecording, TheRestOfTheRecordingIsRefusedWhereverTheOptionsPointElse) {
    temp_dir dir;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    fs::copy(dir.path() / "C_OUT", dir.path() / "EXPECTED");
    fs::copy(dir.path() / "INPUT_VECTORS", dir.path() / "INPUTS");
    fs::create_directory_symlink(dir.path() / "C_OUT", dir.path() / "LINK");
    ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    const std::string root = fs::canonical(dir.path()).string();
    std::map<std::string, std::string> before;
    for (const char* file : RECORDING_FILES) before[file] = read_file(dir.path() / file);

    const std::vector<std::string> with_expected_elsewhere = {COSIM, "--expected", "../EXPECTED"};
    for (const std::string output : {"../C_OUT", "../LINK"}) {
        std::vector<std::string> command = with_expected_elsewhere;
        command.insert(command.end(), {"--output", output});
        const run_result r = run(command, in(work));
        EXPECT_EQ(r.exit_code, 2) << output;
        EXPECT_EQ(r.err, "cosim: --output " + output + " is the same directory as " + root +
                             "/C_OUT: a run does not write where it reads\n");
    }
    struct onto {
        std::vector<std::string> command;  // the output option comes last
        std::string file;                  // of the recording, under root
    };
    const std::vector<onto> cases = {
        {{COSIM, "--expected", "../EXPECTED", "--report"}, "C_OUT/output_hist.dat"},
        {{COSIM, "--expected", "../EXPECTED", "--junit"}, "C_OUT/output_end.dat"},
        {{COSIM, "--expected", "../EXPECTED", "--profile"}, "C_OUT/output_hist.dat"},
        {{COSIM, "--expected", "../EXPECTED", "--wave"}, "C_OUT/output_end.dat"},
        {{COSIM, "--inputs", "../INPUTS", "--report"}, "INPUT_VECTORS/input_n.dat"},
        {{COSIM, "--inputs", "../INPUTS", "--profile"}, "INPUT_VECTORS/input_feature.dat"},
        {{VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit"}, "INPUT_VECTORS/input_n.dat"},
    };
    for (const onto& c : cases) {
        const fs::path path = dir.path() / c.file;
        fs::remove(dir.path() / "link.vcd");
        fs::remove(dir.path() / "hard.vcd");
        fs::create_symlink(path, dir.path() / "link.vcd");
        fs::create_hard_link(path, dir.path() / "hard.vcd");
        const bool wave = c.command.back() == "--wave";  // whose name must say a format
        for (const std::string& name : {"../" + c.file, std::string("../link.vcd"), std::string("../hard.vcd")}) {
            if (wave && name == "../" + c.file) continue;
            std::vector<std::string> command = c.command;
            command.push_back(name);
            const run_result r = run(command, in(work));
            const std::string program = c.command[0] == VECTORS ? "vectors: " : "cosim: ";
            const std::string option = c.command[0] == VECTORS ? "" : c.command.back() + " ";
            EXPECT_EQ(r.exit_code, 2) << c.command.back() << " " << name;
            EXPECT_EQ(r.err, program + option + name + " is the same file as " + root + "/" + c.file +
                                 ": a run does not write where it reads\n");
            EXPECT_EQ(r.out, "");
        }
    }
    for (const char* file : RECORDING_FILES) EXPECT_EQ(read_file(dir.path() / file), before[file]) << file;
    EXPECT_FALSE(fs::exists(dir.path() / "RTL_OUT"));
}

struct through_case {
    std::string name;
    std::vector<std::string> command;  // {OUT} stands for the output path
    std::string extension = "";        // of every output path (a waveform's says its format)
};

class NotARegularFile : public testing::TestWithParam<through_case> {};

// A report without the run times it holds (a JUnit case's time, a VCD's date, the page's date),
// which differ from run to run: two runs may straddle a minute.
std::string without_times(const std::string& report) {
    std::string timeless = std::regex_replace(report, std::regex(" time=\"[0-9.]*\""), " time=\"\"");
    timeless = std::regex_replace(timeless, std::regex("<tr><th>date</th><td>[^<]*</td></tr>"),
                                  "<tr><th>date</th><td></td></tr>");
    return std::regex_replace(timeless, std::regex("\\$date[^$]*\\$end"), "$date $end");
}

std::vector<std::string> with_output(std::vector<std::string> command, const std::string& out) {
    for (std::string& word : command) {
        if (word == "{OUT}") word = out;
    }
    return command;
}

// The report (or the waveform) given as a link to a file, a FIFO, or a link to the program's
// own stdout (as /dev/stdout is): the link stays a link and the file it names gets the report; the FIFO stays a
// FIFO and carries it; stdout carries it. The bytes are those written to a plain file.
TEST_P(NotARegularFile, IsWrittenThroughNotReplaced) {
    temp_dir dir;
    const std::string x = GetParam().extension;
    const fs::path work = record(dir.path(), "consecutive_bins", 1);
    ASSERT_EQ(run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work)).exit_code, 0);
    const run_result plain = run(with_output(GetParam().command, "../plain" + x), in(work));
    const std::string expected = without_times(read_file(dir.path() / ("plain" + x)));
    ASSERT_FALSE(expected.empty()) << plain.err;

    fs::create_directory(dir.path() / "real");
    write_file(dir.path() / "real/report", OLD);
    fs::create_symlink("real/report", dir.path() / ("link" + x));
    const run_result linked = run(with_output(GetParam().command, "../link" + x), in(work));
    EXPECT_EQ(linked.exit_code, plain.exit_code) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / ("link" + x)));
    EXPECT_EQ(without_times(read_file(dir.path() / "real/report")), expected);
    EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"report"});

    const fs::path fifo = dir.path() / ("fifo" + x);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string carried;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);  // until a writer opens it
        char block[4096];
        for (ssize_t got; fd >= 0 && (got = read(fd, block, sizeof block)) > 0;) {
            carried.append(block, static_cast<std::size_t>(got));
        }
        if (fd >= 0) close(fd);
    });
    const run_result piped = run(with_output(GetParam().command, "../fifo" + x), in(work));
    // Lets the reader go should the program never have opened the FIFO.
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(piped.exit_code, plain.exit_code) << piped.err;
    EXPECT_EQ(without_times(carried), expected);
    struct stat info {};
    EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));

    fs::create_symlink("/proc/self/fd/1", dir.path() / ("stdout" + x));
    const run_result shown = run(with_output(GetParam().command, "../stdout" + x), in(work));
    EXPECT_EQ(shown.exit_code, plain.exit_code) << shown.err;
    EXPECT_NE(without_times(shown.out).find(expected), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir.path() / ("stdout" + x)));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NotARegularFile,
    testing::Values(through_case{"CompareJunit", {VECTORS, "compare", "../C_OUT", "../REPLAY", "--junit", "{OUT}"}},
                    through_case{"HarnessJunit", {COSIM, "--junit", "{OUT}"}},
                    through_case{"HarnessPage", {COSIM, "--report", "{OUT}"}},
                    through_case{"HarnessVcd", {COSIM, "--wave", "{OUT}"}, ".vcd"}),
    [](const testing::TestParamInfo<through_case>& info) { return info.param.name; });

}  // namespace
