#pragma once
// Output that never destroys what it replaces until it is whole: a file written under a temporary
// name in its own directory and renamed into place, a check that an output directory is not one
// that a run reads, scratch files for output that must be spooled, and the end of stdout.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// Throws a usage failure ("OUTPUT is the same directory as OTHER") when output names the same
// directory (device and inode) as any of others. A path that does not exist matches nothing;
// any other failure to stat output is a system failure.
void refuse_same_directory(const std::string& output, std::initializer_list<std::string> others);

// A file that replaces the one at path only when commit() succeeds. Until then its bytes live in
// an unnamed file of path's directory (a hidden ".NAME.tmp-..." file where the file system has no
// unnamed files), which is discarded unless committed: a failed or interrupted run leaves the
// previous file as it was.
class output_file {
public:
    // Creates the temporary file. Throws "cannot create PATH: reason".
    explicit output_file(std::string path);
    // Discards the temporary file unless it was committed.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Appends bytes, through a buffer. Throws "cannot write PATH: reason".
    void write(std::string_view bytes);

    // Writes out what is buffered and renames the file into place over path. Throws "cannot
    // write PATH: reason".
    void commit();

    const std::string& path() const { return path_; }

private:
    void flush();
    void start_writeback();
    void discard();

    std::string path_;
    std::string temp_path_;  // empty while the file has no name
    int fd_ = -1;
    std::string buffer_;
    off_t written_ = 0;            // bytes handed to the kernel
    off_t writeback_started_ = 0;  // of them, those whose writeback has been started
};

// An unnamed read-write file in $TMPDIR (or /tmp), gone when closed: room for output that must be
// held back until something that precedes it is known. Throws a system failure.
std::FILE* scratch_file();

// Writes out stdout's buffer. Returns 0, or the errno of the failure (EIO when unknown) when
// anything written to stdout so far could not be written.
int finish_stdout();
