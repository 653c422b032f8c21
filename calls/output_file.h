#pragma once
// Output that never destroys what it replaces until it is whole: a file written under a temporary
// name in its own directory and renamed into place, a set of files that replaces the previous set
// of a directory all at once, a directory that appears only once it is written, a check that an
// output is not something that a run reads, scratch files for output that must be spooled, and the
// end of stdout.

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/failure.h"

// Throws a usage failure when output names (device and inode) one of the read directories, or a
// file in one of them: "OUTPUT is the same directory as DIR: ..." or "OUTPUT is the same file as
// DIR/NAME: a run does not write where it reads". A path that does not exist matches nothing;
// any other failure to stat output is a system failure.
void refuse_writing_on(const std::string& output, std::initializer_list<std::string> read_directories);

// A path as a command line gave it: the option ("--output"), and the path.
struct named_path {
    std::string option;
    std::string path;
};

// As refuse_writing_on, naming each path with its option when it has one: "--output ../C_OUT is
// the same directory as --expected ../C_OUT: a run does not write where it reads".
void refuse_writing_on(const named_path& output, std::initializer_list<named_path> read_directories);

// The recorded outputs beside a recording's inputs: C_OUT in the parent of inputs (with its links
// followed), or "" when inputs cannot be resolved.
std::string recorded_outputs_beside(const std::string& inputs);

// The other half of the recording that directory is part of, by its name with its links followed:
// the INPUT_VECTORS beside a C_OUT, the C_OUT beside an INPUT_VECTORS; "" for any other directory.
std::string rest_of_recording(const std::string& directory);

// A file that replaces the one at path only when commit() succeeds. Until then its bytes live in
// an unnamed file of the target's directory (a hidden ".NAME.tmp-..." file where the file system has
// no unnamed files), which is discarded unless committed: a failed or interrupted run leaves the
// previous file as it was. A symbolic link is followed, so the file it names is replaced and the
// link stays. A path that is not a regular file (a FIFO, a device, /dev/stdout or another open
// descriptor under /proc) is written through, as it comes, and never replaced.
class output_file {
public:
    // Creates the temporary file, or opens the path that is written through. Messages name shown
    // (path when empty). Throws "cannot create SHOWN: reason".
    explicit output_file(std::string path, std::string shown = {});
    // Discards the temporary file unless it was committed.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Appends bytes, through a buffer. Throws "cannot write PATH: reason".
    void write(std::string_view bytes);

    // Writes out what is buffered and renames the file into place over the target. Throws "cannot
    // write PATH: reason".
    void commit();

    // Instead of what was written, puts the whole file at written in place: renamed over the
    // target (written must be on the target's file system), or copied when the path is written
    // through. Throws "cannot write PATH: reason".
    void commit_file(const std::string& written);

    // The path that messages name.
    const std::string& path() const { return shown_; }
    // The file that is replaced: path with its links followed.
    const std::string& target() const { return target_; }
    // True when the path is not a regular file and is written as it comes.
    bool writes_through() const { return through_; }

private:
    void flush();
    void start_writeback();
    void discard();

    std::string path_;
    std::string shown_;
    std::string target_;
    bool through_ = false;
    std::string temp_path_;  // empty while the file has no name
    int fd_ = -1;
    std::string buffer_;
    off_t written_ = 0;            // bytes handed to the kernel
    off_t writeback_started_ = 0;  // of them, those whose writeback has been started
};

// A hidden directory of a run's own, ".BASE.TAG-XXXXXX" in a given directory, locked (flock) for as
// long as the run holds it, so that a later run tells a killed run's leftover (which it removes)
// from a live one's. Removed with what it holds unless kept.
class staging_directory {
public:
    // Creates it in directory, for base (a name); first removes the unlocked leftovers of the same
    // base and tag there. Throws "cannot create SHOWN: reason".
    staging_directory(const std::string& directory, const std::string& base, const std::string& tag,
                      const std::string& shown);
    ~staging_directory();
    staging_directory(const staging_directory&) = delete;
    staging_directory& operator=(const staging_directory&) = delete;

    const std::string& path() const { return path_; }
    // Leaves the directory (and what it holds now) to the caller; the lock ends with the object.
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

// A set of files (names given) that replaces the same names of a directory all at once, the
// directory itself kept (its inode, owner, mode, ACLs, and every entry that is not of the set).
// The files are written into a hidden staging directory inside it (".output.set-..."); publish()
// then, holding an exclusive flock on the directory, writes a journal there (".output.set.journal")
// that names the staged files, renames them over their targets one by one and removes the
// journal. A journal left by a killed run is finished by the next run or reader of the directory
// (finish_interrupted_set), so after any failure or kill the set is the previous one or the new
// one, never a mix. A directory that is missing is staged beside it and appears whole.
class output_set {
public:
    // Finishes a killed run's journal there, removes the leftovers of killed runs, and creates the
    // staging directory. The directory is created by publish() if missing. Throws "cannot create
    // DIRECTORY: reason".
    output_set(std::string directory, std::vector<std::string> names);
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;

    // Where the set's file name is written until publish().
    std::string staged(const std::string& name) const;

    // Puts the staged set in place. Throws "cannot write DIRECTORY: reason".
    void publish();

private:
    // Renames the files staged in staged_set into target_ under the journal's protection.
    void publish_in_place(staging_directory& staged_set);
    // Empties a leftover staging directory beside the directory: the set's files removed, the rest
    // moved into the directory, then removed.
    void restore(const std::string& leftover) const;

    std::string directory_;  // as given, for messages
    std::string target_;     // with its links followed
    std::vector<std::string> names_;
    bool fresh_ = false;  // the directory was missing: the staging directory is beside it
    std::optional<staging_directory> staging_;
};

// How long a run waits for another run that is putting its set in place in the same directory.
inline constexpr int OUTPUT_SET_LOCK_SECONDS = 5;

// Finishes the output set that a killed run left half put in place in directory (or in the
// directory of the file it names), if any: readers call it before they read. Nothing is done
// where no journal is. Throws a system failure when the journal cannot be finished ("cannot
// finish putting in place the outputs that a killed run left half done in DIR (reason)").
void finish_interrupted_set(const std::string& path);

// A directory that appears whole or not at all: written into a staging directory beside base,
// then renamed to base, or base-2, base-3 ... the first name that is free (nothing is replaced).
class fresh_directory {
public:
    // Creates the staging directory in base's parent, which must exist. Throws a system failure.
    explicit fresh_directory(std::string base);

    // Where its content is written until publish().
    const std::string& path() const { return staging_->path(); }

    // Renames it into place; returns the path it got. Throws a system failure.
    std::string publish();

    // Renames it to base itself, never to another name. Throws a system failure ("cannot create
    // BASE: File exists" when something took that name meanwhile).
    void publish_as_base();

    // f, a failure to write into it, with its path said as the one that publish() would give it
    // now (base, or the first free base-2 ...), never a directory that the run leaves alone.
    failure named_as_free(const failure& f) const;

private:
    std::string base_;
    std::optional<staging_directory> staging_;
};

// Removes the staging directories ".BASE.TAG-*" in directory, with what they hold, that no live
// run holds.
void remove_leftovers(const std::string& directory, const std::string& base, const std::string& tag);

// An unnamed read-write file in $TMPDIR (or /tmp), gone when closed: room for output that must be
// held back until something that precedes it is known. Throws a system failure.
std::FILE* scratch_file();

// The directory of path ("." when it has no slash).
std::string directory_of(const std::string& path);

// Writes out stdout's buffer. Returns 0, or the errno of the failure (EIO when unknown) when
// anything written to stdout so far could not be written.
int finish_stdout();
