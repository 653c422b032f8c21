#include "recording/vector_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "recording/in_order.h"
#include "recording/vector_file.h"

namespace {

constexpr std::size_t BLOCK = 256 * 1024;

unsigned jobs_for(const chunk_options& options, std::uint64_t chunks) {
    const unsigned jobs = options.jobs != 0 ? options.jobs : default_jobs();
    return static_cast<unsigned>(std::min<std::uint64_t>(jobs, chunks));
}

void add(file_outline& into, const transaction_outline& t, std::uint64_t values_each) {
    if (into.transactions == 0) {
        into.first_line = t.line;
        into.first_number = t.number;
    } else if (t.number <= into.last_number && into.restarts++ == 0) {
        into.first_restart_line = t.line;
    }
    if (values_each != 0 && t.values != values_each && !into.miscounted) {
        into.miscounted = file_outline::miscount{t.line, t.number, t.values};
    }
    into.last_number = t.number;
    ++into.transactions;
    into.fewest = std::min(into.fewest, t.values);
    into.most = std::max(into.most, t.values);
    into.lowest = std::min(into.lowest, t.number);
    into.highest = std::max(into.highest, t.number);
}

// Joins the outline of a part of the file that follows into, its line numbers counted from
// lines_before lines on.
void add(file_outline& into, const file_outline& part, std::uint64_t lines_before) {
    if (part.transactions == 0) {
        return;
    }
    if (into.transactions == 0) {
        into.first_line = part.first_line + lines_before;
        into.first_number = part.first_number;
    } else if (part.first_number <= into.last_number && into.restarts++ == 0) {
        into.first_restart_line = part.first_line + lines_before;
    }
    if (part.restarts != 0 && into.restarts == 0) {
        into.first_restart_line = part.first_restart_line + lines_before;
    }
    into.restarts += part.restarts;
    if (part.miscounted && !into.miscounted) {
        into.miscounted = part.miscounted;
        into.miscounted->line += lines_before;
    }
    into.last_number = part.last_number;
    into.transactions += part.transactions;
    into.fewest = std::min(into.fewest, part.fewest);
    into.most = std::max(into.most, part.most);
    into.lowest = std::min(into.lowest, part.lowest);
    into.highest = std::max(into.highest, part.highest);
}

// The reading of one range: its outline and where the reader stopped.
struct range_reading {
    file_outline outline;
    std::uint64_t end = 0;    // offset after the last byte read
    std::uint64_t lines = 0;  // lines of the file before end
    bool twin_differs = false;
};

// How a file is read: its descriptor and name, the options, and a twin file to compare with.
struct reading_plan {
    int fd;
    const std::string& name;
    const chunk_options& options;
    int twin_fd = -1;  // compared byte for byte with every byte read, when open
};

range_reading read_range_of(const reading_plan& plan, const read_range& range) {
    vector_reader reader(plan.fd, plan.name, range);
    reader.limit_values(plan.options.most_values);
    reader.expect(plan.options.type);
    if (plan.twin_fd >= 0) {
        reader.compare_with(plan.twin_fd);
    }
    range_reading r;
    transaction_outline t;
    while (reader.next_outline(t)) {
        add(r.outline, t, plan.options.values_each);
    }
    r.outline.problem = reader.problem();
    r.end = reader.offset();
    r.lines = reader.lines();
    r.twin_differs = reader.twin_differs();
    return r;
}

// The offset of the first header line that starts in [from, to), from > 0; empty if there is
// none. False when the file cannot be read.
bool find_header(int fd, std::uint64_t from, std::uint64_t to, std::optional<std::uint64_t>& found) {
    // A header line starts right after a line feed: look for the feed and the header's prefix.
    constexpr std::string_view MARK = "\n[[transaction]] ";
    static_assert(MARK.substr(1) == HEADER_PREFIX);
    // A transaction is usually much shorter than a search block: its header comes in the first.
    constexpr std::size_t SEARCH_BLOCK = 16 * 1024;
    char buffer[SEARCH_BLOCK];
    std::uint64_t at = from - 1;  // offset of buffer[0]
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer + kept, SEARCH_BLOCK - kept, static_cast<off_t>(at + kept));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const std::size_t size = kept + static_cast<std::size_t>(got);
        const std::size_t hit = std::string_view(buffer, size).find(MARK);
        if (hit != std::string_view::npos) {
            if (at + hit + 1 < to) {
                found = at + hit + 1;
            }
            return true;
        }
        // Done when every feed before to - 1 has been seen with the whole mark after it.
        if (got == 0 || at + size >= to - 1 + MARK.size()) {
            return true;
        }
        // Keep the bytes that could begin a mark cut by the end of the block.
        kept = std::min(size, MARK.size() - 1);
        std::memmove(buffer, buffer + size - kept, kept);
        at += size - kept;
    }
}

// What reading one chunk found. A chunk starts at the first header line in its share of the file
// (the first chunk at 0) and ends before the first transaction that begins at or after the next
// chunk's share; a reading that finds a transaction still open there goes on until it closes.
struct chunk_reading {
    bool readable = true;  // false when the chunk's start could not be looked for
    bool empty = false;    // no header line starts in its share
    std::uint64_t begin = 0;
    std::uint64_t stop = 0;
    range_reading reading;  // line numbers counted from the chunk's start
};

}  // namespace

unsigned default_jobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, MAX_JOBS);
}

namespace {

// The outline of the plan's file. With a twin, twin_differs is set (and the reading stops early)
// when a byte read differs from the twin's.
file_outline outline_with(const reading_plan& plan, bool& twin_differs) {
    const int fd = plan.fd;
    const std::string& name = plan.name;
    const chunk_options& options = plan.options;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        file_outline outline;
        outline.problem = system_failure(name, errno);
        return outline;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t chunk = std::max<std::uint64_t>(options.chunk_size, 1);
    const std::uint64_t chunks = (size + chunk - 1) / chunk;
    const unsigned jobs = jobs_for(options, chunks);
    if (!S_ISREG(info.st_mode)) {
        // Not a file that pread can read at any offset: read it as a stream.
        file_outline outline;
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            outline.problem = system_failure(name, errno);
            return outline;
        }
        vector_reader reader(copy, name);
        reader.limit_values(options.most_values);
        reader.expect(options.type);
        transaction_outline t;
        while (reader.next_outline(t)) {
            add(outline, t, options.values_each);
        }
        outline.problem = reader.problem();
        return outline;
    }
    if (size < options.parallel_from || jobs <= 1) {
        const range_reading whole = read_range_of(plan, read_range{});
        twin_differs = whole.twin_differs;
        return whole.outline;
    }

    const auto work = [&](std::uint64_t i) {
        chunk_reading c;
        c.stop = i + 1 < chunks ? (i + 1) * chunk : UINT64_MAX;
        if (i > 0) {
            std::optional<std::uint64_t> header;
            if (!find_header(fd, i * chunk, std::min((i + 1) * chunk, size), header)) {
                c.readable = false;
                return c;
            }
            if (!header) {
                c.empty = true;
                return c;
            }
            c.begin = *header;
        }
        c.reading = read_range_of(plan, read_range{c.begin, 0, c.stop});
        return c;
    };
    // Chunks are joined in file order. A chunk that starts where the reading so far ended was
    // read from the state the whole reading would have there (between transactions), so its
    // counts hold; its problem is read again with the true line count before it, which makes the
    // message exact. Anything unexpected is read on this thread to the end of the file.
    file_outline outline;
    std::uint64_t position = 0, lines = 0;
    bool finished = false;
    const auto take = [&](std::uint64_t, chunk_reading c) {
        if (!c.readable || (!c.empty && c.begin != position)) {
            return false;
        }
        if (c.empty) {
            return true;
        }
        if (c.reading.twin_differs) {
            twin_differs = finished = true;
            return false;
        }
        if (c.reading.outline.problem) {
            c.reading = read_range_of(plan, read_range{position, lines, c.stop});
            add(outline, c.reading.outline, 0);
            twin_differs |= c.reading.twin_differs;
            if (c.reading.outline.problem || twin_differs) {
                outline.problem = c.reading.outline.problem;
                finished = true;
                return false;
            }
            position = c.reading.end;
            lines = c.reading.lines;
            return true;
        }
        add(outline, c.reading.outline, lines);
        position = c.reading.end;
        lines += c.reading.lines;
        return true;
    };
    run_in_order<chunk_reading>(chunks, jobs, work, take);
    if (!finished) {
        // Whatever lies after the last chunk's reading: nothing, unless the file grew or a
        // chunk could not be joined.
        const range_reading rest = read_range_of(plan, read_range{position, lines, UINT64_MAX});
        add(outline, rest.outline, 0);
        outline.problem = rest.outline.problem;
        twin_differs |= rest.twin_differs;
    }
    return outline;
}

}  // namespace

file_outline outline_file(int fd, const std::string& name, const chunk_options& options) {
    bool twin_differs = false;
    return outline_with(reading_plan{fd, name, options}, twin_differs);
}

file_outline outline_file(const std::string& path, const chunk_options& options) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file_outline outline;
        outline.problem = system_failure(path, errno);
        return outline;
    }
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file_outline outline = outline_file(fd, path, options);
    close(fd);
    return outline;
}

twin_outline outline_if_same(const std::string& a, const std::string& b, const chunk_options& options) {
    twin_outline result;
    const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat ia {
    }, ib{};
    if (fa >= 0 && fb >= 0 && fstat(fa, &ia) == 0 && fstat(fb, &ib) == 0 && S_ISREG(ia.st_mode) &&
        S_ISREG(ib.st_mode)) {
        if (ia.st_size != ib.st_size) {
            result.bytes = twin_outline::different;
        } else {
            bool differs = false;
            result.outline = outline_with(reading_plan{fa, a, options, fb}, differs);
            result.bytes = differs                  ? twin_outline::different
                           : result.outline.problem ? twin_outline::unknown
                                                    : twin_outline::same;
        }
    }
    for (const int fd : {fa, fb}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return result;
}

std::optional<bool> same_bytes(const std::string& a, const std::string& b, const chunk_options& options) {
    struct file {
        int fd = -1;
        ~file() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } fa, fb;
    fa.fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    fb.fd = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat ia {
    }, ib{};
    if (fa.fd < 0 || fb.fd < 0 || fstat(fa.fd, &ia) != 0 || fstat(fb.fd, &ib) != 0 || !S_ISREG(ia.st_mode) ||
        !S_ISREG(ib.st_mode)) {
        return std::nullopt;
    }
    if (ia.st_size != ib.st_size) {
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(ia.st_size);
    const std::uint64_t chunk = std::max<std::uint64_t>(options.chunk_size, 1);
    const std::uint64_t chunks = (size + chunk - 1) / chunk;
    const unsigned jobs = size < options.parallel_from ? 1 : jobs_for(options, chunks);

    enum class verdict { same, different, unreadable };
    // Reads count bytes at offset exactly; false on an error or an early end of the file.
    const auto read_exactly = [](int fd, char* into, std::size_t count, std::uint64_t offset) {
        while (count > 0) {
            const ssize_t got = pread(fd, into, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            into += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    };
    const auto work = [&](std::uint64_t i) {
        std::unique_ptr<char[]> x(new char[BLOCK]), y(new char[BLOCK]);
        const std::uint64_t end = std::min((i + 1) * chunk, size);
        for (std::uint64_t at = i * chunk; at < end; at += BLOCK) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, end - at));
            if (!read_exactly(fa.fd, x.get(), count, at) || !read_exactly(fb.fd, y.get(), count, at)) {
                return verdict::unreadable;
            }
            if (std::memcmp(x.get(), y.get(), count) != 0) {
                return verdict::different;
            }
        }
        return verdict::same;
    };
    verdict outcome = verdict::same;
    run_in_order<verdict>(chunks, jobs, work, [&](std::uint64_t, verdict v) {
        outcome = v;
        return v == verdict::same;
    });
    if (outcome == verdict::unreadable) {
        return std::nullopt;
    }
    return outcome == verdict::same;
}

namespace {

// The header lines that start in [from, to) of the file open as fd, found by looking at each '['
// (value lines hold none), with the line feed before it.
struct header_scan {
    bool readable = true;
    std::uint64_t count = 0;             // how many
    std::optional<std::uint64_t> first;  // offset of the first
    std::optional<std::uint64_t> nth;    // offset of the one asked for, counted from 0
};

header_scan scan_headers(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t wanted = UINT64_MAX) {
    header_scan scan;
    constexpr std::size_t PREFIX = HEADER_PREFIX.size();
    const std::unique_ptr<char[]> buffer(new char[BLOCK]);
    // buffer[0] holds the byte at offset at: the one before from too, for its line feed.
    std::uint64_t at = from == 0 ? 0 : from - 1;
    std::size_t size = 0, x = 0;
    bool eof = false;
    for (;;) {
        while (x < size) {
            const void* hit = std::memchr(buffer.get() + x, '[', size - x);
            if (hit == nullptr) {
                x = size;
                break;
            }
            x = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.get());
            const std::uint64_t h = at + x;
            if (h >= to) {
                return scan;
            }
            if (x + PREFIX > size && !eof) {
                break;  // read on: the line may still be a header
            }
            if (h >= from && (h == 0 || (x > 0 && buffer[x - 1] == '\n')) && x + PREFIX <= size &&
                std::memcmp(buffer.get() + x, HEADER_PREFIX.data(), PREFIX) == 0) {
                if (scan.count == wanted) {
                    scan.nth = h;
                    return scan;
                }
                if (!scan.first) {
                    scan.first = h;
                }
                ++scan.count;
            }
            ++x;
        }
        if (eof || (x >= size && at + size >= to)) {
            return scan;
        }
        // Keep the byte before the next to look at, then read on.
        const std::size_t keep_from = x == 0 ? 0 : x - 1;
        std::memmove(buffer.get(), buffer.get() + keep_from, size - keep_from);
        at += keep_from;
        size -= keep_from;
        x -= keep_from;
        std::size_t room = BLOCK - size;
        if (to != UINT64_MAX && to + PREFIX > at + size) {
            room = static_cast<std::size_t>(std::min<std::uint64_t>(room, to + PREFIX - (at + size)));
        }
        const ssize_t got = pread(fd, buffer.get() + size, room, static_cast<off_t>(at + size));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            scan.readable = false;
            return scan;
        }
        eof = got == 0;
        size += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::optional<std::vector<paired_piece>> pair_pieces(int a, int b, const chunk_options& options) {
    struct stat ia {
    }, ib{};
    if (fstat(a, &ia) != 0 || fstat(b, &ib) != 0 || !S_ISREG(ia.st_mode) || !S_ISREG(ib.st_mode)) {
        return std::nullopt;
    }
    const std::uint64_t size_a = static_cast<std::uint64_t>(ia.st_size), size_b = static_cast<std::uint64_t>(ib.st_size);
    const std::uint64_t chunk = std::max<std::uint64_t>(options.chunk_size, 1);
    const std::uint64_t chunks_a = (size_a + chunk - 1) / chunk, chunks_b = (size_b + chunk - 1) / chunk;
    const unsigned jobs = jobs_for(options, chunks_a);
    if (size_a < options.parallel_from || jobs <= 1) {
        return std::nullopt;
    }
    // The header lines of each share of both files, counted on several threads.
    std::vector<header_scan> shares(chunks_a + chunks_b);
    bool readable = true;
    const auto count = [&](std::uint64_t i) {
        const bool of_a = i < chunks_a;
        const std::uint64_t j = of_a ? i : i - chunks_a;
        return scan_headers(of_a ? a : b, j * chunk, std::min((j + 1) * chunk, of_a ? size_a : size_b));
    };
    run_in_order<header_scan>(chunks_a + chunks_b, jobs, count, [&](std::uint64_t i, header_scan s) {
        readable &= s.readable;
        shares[i] = s;
        return readable;
    });
    if (!readable) {
        return std::nullopt;
    }
    std::vector<paired_piece> pieces(chunks_a);
    std::uint64_t place = 0;
    for (std::uint64_t i = 0; i < chunks_a; ++i) {
        paired_piece& p = pieces[i];
        p.place = place;
        p.empty = i > 0 && !shares[i].first;
        p.first = read_range{i == 0 ? 0 : shares[i].first.value_or(0), 0, i + 1 < chunks_a ? (i + 1) * chunk : UINT64_MAX};
        place += shares[i].count;
    }
    // Headers of b before each of its shares, then each piece's start in b found in its share.
    std::vector<std::uint64_t> before_b(chunks_b + 1, 0);
    for (std::uint64_t j = 0; j < chunks_b; ++j) {
        before_b[j + 1] = before_b[j] + shares[chunks_a + j].count;
    }
    const auto locate = [&](std::uint64_t i) -> std::optional<std::uint64_t> {
        const paired_piece& p = pieces[i];
        if (p.empty || p.place == 0) {
            return 0;
        }
        if (p.place >= before_b[chunks_b]) {
            return size_b;
        }
        const std::uint64_t j =
            static_cast<std::uint64_t>(std::upper_bound(before_b.begin(), before_b.end(), p.place) - before_b.begin()) - 1;
        const header_scan s = scan_headers(b, j * chunk, std::min((j + 1) * chunk, size_b), p.place - before_b[j]);
        if (!s.readable) {
            return std::nullopt;
        }
        return s.nth.value_or(size_b);
    };
    run_in_order<std::optional<std::uint64_t>>(chunks_a, jobs, locate, [&](std::uint64_t i, std::optional<std::uint64_t> at) {
        readable &= at.has_value();
        pieces[i].second_begin = at.value_or(0);
        return readable;
    });
    if (!readable) {
        return std::nullopt;
    }
    return pieces;
}

