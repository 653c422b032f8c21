#include "cosim/simulate/waveform.h"

#include <verilated_vcd_c.h>

#include "gtkwave/fstapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calls/output_file.h"
#include "cosim/read/options.h"
#include "recording/failure.h"

namespace {

// A failure of the waveform's file, its message naming it as one: "cannot write the waveform PATH: ...".
failure waveform_failure(const failure& f) {
    std::string message = f.what();
    for (const char* verb : {"cannot create ", "cannot write "}) {
        if (message.rfind(verb, 0) == 0) {
            message.insert(std::strlen(verb), "the waveform ");
            break;
        }
    }
    return failure(f.kind(), message);
}

// Where the tracer's VCD text goes. A failed write is kept and reported when the waveform is
// finished: handed back to the tracer, it would retry for ever (a write of nothing) or stop the
// simulation with its own message.
class vcd_sink : public VerilatedVcdFile {
public:
    ssize_t write(const char* data, ssize_t size) final {
        if (!problem) {
            try {
                take(std::string_view(data, static_cast<std::size_t>(size)));
            } catch (const failure& f) {
                problem = f;
            }
        }
        return size;
    }

    std::optional<failure> problem;

protected:
    virtual void take(std::string_view text) = 0;
};

// The VCD text, as it is, into the output file.
class vcd_text final : public vcd_sink {
public:
    explicit vcd_text(output_file& out) : out_(out) {}
    bool open(const std::string&) override { return true; }
    void close() override {}

private:
    void take(std::string_view text) override { out_.write(text); }
    output_file& out_;
};

// The VCD text read token by token and written as FST: its scopes, its variables (an alias where
// the VCD gives two names one identifier code), its timescale, times and values. VCD has no port
// directions; those of the top scope's variables come from the interface's names (i_ an input,
// o_ an output), and so do those of the same signals in the module below.
class fst_translation final : public vcd_sink {
public:
    explicit fst_translation(std::string shown) : shown_(std::move(shown)) {}
    ~fst_translation() override { close(); }

    bool open(const std::string& path) override {
        fst_ = fstWriterCreate(path.c_str(), 1);
        if (fst_ != nullptr) {
            fstWriterSetPackType(fst_, FST_WR_PT_LZ4);
        }
        return fst_ != nullptr;
    }
    void close() override {
        if (fst_ != nullptr) {
            fstWriterClose(fst_);
            fst_ = nullptr;
        }
    }

private:
    void take(std::string_view text) override {
        for (const char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (!token_.empty()) {
                    token(token_);
                    token_.clear();
                }
            } else {
                token_ += c;
            }
        }
    }

    void token(const std::string& t) {
        if (!defined_ || in_command_) {
            command_.push_back(t);
            in_command_ = t != "$end";
            if (!in_command_) {
                command(command_);
                command_.clear();
            }
        } else if (!vector_.empty()) {
            if (vector_[0] == 'r' || vector_[0] == 'R') {
                const double value = std::strtod(vector_.c_str() + 1, nullptr);
                fstWriterEmitValueChange(fst_, handle_of(t), &value);
            } else {
                const fstHandle h = handle_of(t);
                fstWriterEmitValueChange(fst_, h, sized(vector_.substr(1), widths_[h]).c_str());
            }
            vector_.clear();
        } else if (t[0] == '#') {
            fstWriterEmitTimeChange(fst_, std::strtoull(t.c_str() + 1, nullptr, 10));
        } else if (std::strchr("bBrR", t[0]) != nullptr) {
            vector_ = t;
        } else if (std::strchr("01xXzZ", t[0]) != nullptr) {
            const char value[] = {t[0], '\0'};
            fstWriterEmitValueChange(fst_, handle_of(t.substr(1)), value);
        } else if (t[0] == '$') {
            in_command_ = t != "$end" && t != "$dumpvars" && t != "$dumpall" && t != "$dumpon" && t != "$dumpoff";
            command_ = {t};
        } else {
            unread(t);
        }
    }

    // One command of the header, "$var wire 32 ! i_n [31:0] $end" (its tokens).
    void command(const std::vector<std::string>& c) {
        const std::string& keyword = c[0];
        if (keyword == "$enddefinitions") {
            defined_ = true;
        } else if (keyword == "$timescale" && c.size() == 3) {
            fstWriterSetTimescaleFromString(fst_, c[1].c_str());
        } else if (keyword == "$scope" && c.size() == 4) {
            fstWriterSetScope(fst_, FST_ST_VCD_MODULE, c[2].c_str(), nullptr);
            ++depth_;
        } else if (keyword == "$upscope") {
            fstWriterSetUpscope(fst_);
            --depth_;
        } else if (keyword == "$var" && c.size() >= 6) {
            variable(c);
        } else if (keyword == "$var" || keyword == "$scope") {
            unread(keyword);
        }
    }

    void variable(const std::vector<std::string>& c) {
        const std::string& code = c[3];
        std::string name = c[4];
        for (std::size_t k = 5; k + 1 < c.size(); ++k) {
            name += " " + c[k];
        }
        const std::uint32_t width = static_cast<std::uint32_t>(std::strtoul(c[2].c_str(), nullptr, 10));
        const fstVarType type = c[1] == "real"    ? FST_VT_VCD_REAL
                                : c[1] == "event" ? FST_VT_VCD_EVENT
                                : c[1] == "tri"   ? FST_VT_VCD_TRI
                                : c[1] == "reg"   ? FST_VT_VCD_REG
                                                  : FST_VT_VCD_WIRE;
        fstVarDir direction = FST_VD_IMPLICIT;
        if (depth_ == 1 && (c[4].rfind("i_", 0) == 0 || c[4].rfind("o_", 0) == 0)) {
            direction = c[4][0] == 'i' ? FST_VD_INPUT : FST_VD_OUTPUT;
            ports_[code] = {name, direction};
        } else if (const auto port = ports_.find(code); port != ports_.end() && port->second.first == name) {
            direction = port->second.second;
        }
        const auto known = handles_.find(code);
        const fstHandle h = fstWriterCreateVar(fst_, type, direction, width, name.c_str(),
                                               known != handles_.end() ? known->second : 0);
        if (known == handles_.end()) {
            handles_[code] = h;
            if (widths_.size() <= h) widths_.resize(h + 1);
            widths_[h] = width;
        }
    }

    fstHandle handle_of(const std::string& code) const {
        const auto h = handles_.find(code);
        if (h == handles_.end()) {
            unread(code);
        }
        return h->second;
    }

    // bits as width bits, extended on the left as VCD extends them (with 0, or with x or z when
    // that is the first).
    static std::string sized(std::string bits, std::uint32_t width) {
        if (bits.size() > width) return bits.substr(bits.size() - width);
        const char fill = bits.empty() || (bits[0] != 'x' && bits[0] != 'z' && bits[0] != 'X' && bits[0] != 'Z')
                              ? '0'
                              : bits[0];
        return std::string(width - bits.size(), fill) + bits;
    }

    [[noreturn]] void unread(const std::string& what) const {
        throw failure(failure_kind::system,
                      "cannot write " + shown_ + ": the tracer wrote what its FST writer does not read ('" + what + "')");
    }

    std::string shown_;
    void* fst_ = nullptr;
    std::string token_;                  // the token so far, cut by the end of a write
    std::vector<std::string> command_;   // the header command so far
    bool defined_ = false;               // past $enddefinitions
    bool in_command_ = false;            // within $...$end
    std::string vector_;                 // a vector or real value waiting for its code
    int depth_ = 0;
    std::unordered_map<std::string, fstHandle> handles_;
    std::unordered_map<std::string, std::pair<std::string, fstVarDir>> ports_;  // by code: the top scope's ports
    std::vector<std::uint32_t> widths_;  // by handle
};

std::uint64_t big_endian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Whether the FST file at path is whole. The FST writer does not report a failed write, so the
// file is walked instead: a chain of blocks (a tag byte, then the block's length) from the header
// to the file's last byte, none left unfinished, with the geometry and the hierarchy that the
// writer puts last, as many value change blocks as the header counts and, when anything was
// dumped, the header's end time the last time dumped.
bool fst_is_whole(const std::string& path, std::optional<std::uint64_t> end_time) {
    constexpr unsigned char HEADER = 0, GEOMETRY = 3, SKIP = 255;
    constexpr unsigned char VALUE_CHANGES[] = {1, 5, 8}, HIERARCHY[] = {4, 6, 7};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat s {};
    if (fd < 0 || fstat(fd, &s) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    unsigned char header[73];
    bool whole = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[0] == HEADER;
    std::uint64_t value_changes = 0, geometries = 0, hierarchies = 0;
    off_t at = 0;
    while (whole && at < s.st_size) {
        unsigned char block[9];
        if (pread(fd, block, sizeof block, at) != static_cast<ssize_t>(sizeof block) || block[0] == SKIP) {
            whole = false;
            break;
        }
        const std::uint64_t length = big_endian(block + 1);
        if (length < 8 || length > static_cast<std::uint64_t>(s.st_size - at - 1)) {
            whole = false;
            break;
        }
        value_changes += std::count(std::begin(VALUE_CHANGES), std::end(VALUE_CHANGES), block[0]);
        hierarchies += std::count(std::begin(HIERARCHY), std::end(HIERARCHY), block[0]);
        geometries += block[0] == GEOMETRY;
        at += 1 + static_cast<off_t>(length);
    }
    close(fd);
    return whole && at == s.st_size && geometries == 1 && hierarchies == 1 &&
           value_changes == big_endian(header + 65) && (!end_time || *end_time == big_endian(header + 17));
}

}  // namespace

struct waveform::state {
    std::string path;
    bool fst = false;
    std::optional<output_file> out;
    std::optional<staging_directory> staging;  // FST: the writer's file, and the one beside it
    std::string fst_path;
    std::unique_ptr<vcd_sink> sink;
    std::unique_ptr<VerilatedVcdC> tracer;
    std::uint64_t last_dumped = 0;
    bool dumped = false;
    bool open = false;
};

waveform::waveform(const std::string& path) : state_(std::make_unique<state>()) {
    state& s = *state_;
    s.path = path;
    s.fst = wave_format_of(path) == wave_format::fst;
    try {
        s.out.emplace(path);
    } catch (const failure& f) {
        throw waveform_failure(f);
    }
    if (s.fst) {
        // The FST writer needs a file to seek in, and a second one beside it: both in a staging
        // directory beside the target (in $TMPDIR when the path is written through).
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string name = s.out->target().substr(s.out->target().rfind('/') + 1);
        const std::string where = !s.out->writes_through() ? directory_of(s.out->target())
                                  : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                                         : "/tmp";
        remove_leftovers(where, name, "new");
        s.staging.emplace(where, name, "new", "the waveform " + path);
        s.fst_path = s.staging->path() + "/" + name;
        s.sink = std::make_unique<fst_translation>(s.out->path());
    } else {
        s.sink = std::make_unique<vcd_text>(*s.out);
    }
    s.tracer = std::make_unique<VerilatedVcdC>(s.sink.get());
}

waveform::~waveform() {
    if (state_->open) {
        state_->tracer->close();  // not finished: discarded, the previous waveform stays
    }
}

VerilatedVcdC& waveform::tracer() { return *state_->tracer; }

void waveform::open() {
    state& s = *state_;
    s.tracer->open(s.fst ? s.fst_path.c_str() : s.path.c_str());
    if (!s.tracer->isOpen()) {
        throw failure(failure_kind::system, "cannot create the waveform " + s.path);
    }
    s.open = true;
}

void waveform::dump(std::uint64_t time) {
    state_->tracer->dump(time);
    state_->last_dumped = time;
    state_->dumped = true;
}

void waveform::finish() {
    state& s = *state_;
    s.tracer->close();
    s.open = false;
    try {
        if (s.sink->problem) {
            throw *s.sink->problem;
        }
        if (!s.fst) {
            s.out->commit();
        } else if (!fst_is_whole(s.fst_path, s.dumped ? std::optional(s.last_dumped) : std::nullopt)) {
            throw failure(failure_kind::system, "cannot write " + s.out->path() +
                                                    ": the FST writer lost part of it (a full disk, a file size limit)");
        } else {
            s.out->commit_file(s.fst_path);
        }
    } catch (const failure& f) {
        throw waveform_failure(f);
    }
}
