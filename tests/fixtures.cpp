/*
 * Builds inputs for the tests, runs programs and picture readers over them and collects what they
 * print. The pseudo-random bytes depend on the length and seed alone, so glyph sheets and pictures
 * come out the same in every run. A child process gets its working folder, thread count and
 * sanitizer options after the fork, which leaves the test process unchanged, whereas InFolder
 * moves the whole test process until it is destroyed. For comparing consoles, normalised_console
 * blanks well-formed timings and the thread count and leaves malformed ones visible.
 */
#include "tests/fixtures.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "image/png_io.h"

bool operator==(const CellChoice& a, const CellChoice& b) {
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
           a.underline == b.underline;
}

std::ostream& operator<<(std::ostream& os, const CellChoice& c) {
    // The one-byte fields go through int, since a stream would print a uint8_t as a character.
    return os << "{glyph " << int(c.glyph) << ", fg " << c.fg << ", bg " << c.bg << ", bold "
              << int(c.bold) << ", underline " << int(c.underline) << "}";
}

namespace fixtures {

CellChoice choice(int glyph, int fg, int bg, int bold, int underline) {
    return CellChoice{uint8_t(glyph), uint16_t(fg), uint16_t(bg), uint8_t(bold),
                      uint8_t(underline)};
}

TempDir::TempDir(const char* tag) {
    // An empty TMPDIR counts as unset, so the folder then goes below /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy
    // of the template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

InFolder::InFolder(const std::string& dir) {
    char buf[4096];
    // If getcwd fails, old_ stays empty; the folder is then not changed at all, and the destructor
    // has nothing to undo.
    if (getcwd(buf, sizeof buf)) old_ = buf;
    if (old_.empty() || chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
}

InFolder::~InFolder() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing file and an empty file both give an empty vector; file_exists tells them apart.
    if (!f) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    struct stat st;
    // stat succeeds for folders as well as files, which suites_dir relies on.
    return stat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    // The xorshift steps below can never leave a state of 0; the added constant keeps seed 0 from
    // starting there.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = uint8_t(x >> 7);
    }
    return out;
}

std::unique_ptr<uint8_t[]> new_copy(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

std::vector<uint8_t> random_rgb(uint32_t w, uint32_t h, uint32_t seed) {
    return random_bytes(size_t(w) * h * 3, seed);
}

static bool write_sheet(const std::string& path, uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> v = random_bytes(size_t(w) * h, seed);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < v.size(); ++i) {
        // Byte values 0 to 99 become 0, 100 to 179 become 255, and 180 to 255 become greys from 0
        // to 225 in steps of 3: 200 gives 60.
        uint8_t b = v[i];
        // Glyph drawings are mostly ink or paper: favour the two ends.
        uint8_t level = b < 100 ? 0 : b < 180 ? 255 : uint8_t((b - 180) * 3);
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = level;
    }
    return save_bmp(rgb.data(), path.c_str(), w, h);
}

bool write_test_font(const std::string& dir, uint32_t gw, uint32_t gh, const GlyphSheetTable& table,
                     uint32_t seed) {
    make_dir(dir + "/font");
    std::vector<uint8_t> under(size_t(gw) * gh * 3, 0);
    // Pixel gw + x lies in the second row: with gw 4 and x 2 it is pixel 6, bytes 18 to 20. An
    // image one pixel high has no such row and stays black.
    if (gh > 1)
        for (uint32_t x = 0; x < gw; ++x) under[3 * (gw + x)] = under[3 * (gw + x) + 1] = under[3 * (gw + x) + 2] = 255;
    bool ok = save_bmp(under.data(), (dir + "/" + underline_path).c_str(), gw, gh);
    // `ok` stands last so that the save still runs after an earlier failure; the same holds for
    // the sheets below.
    ok = save_bmp(under.data(), (dir + "/" + underline_bold_path).c_str(), gw, gh) && ok;
    for (uint32_t r = 0; r < table.row_count; ++r) {
        const GlyphSheetRow& row = table.rows[r];
        // Each sheet of a table gets its own seed: with seed 1, the bold sheet of row 1 uses 31 +
        // 2 + 1 = 34.
        for (uint32_t bold = 0; bold < 2; ++bold)
            ok = write_sheet(dir + "/" + glyph_sheet_path(row, bold != 0), row.count * gw, gh,
                             seed * 31 + r * 2 + bold) &&
                 ok;
    }
    return ok;
}

RunResult run_program(const std::string& program, const std::string& workdir, int threads) {
    return run_program(program, std::vector<std::string>(), workdir, threads);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir, int threads) {
    // Until the child has been waited for, the status is -1, which is also what a failed pipe or
    // fork returns.
    RunResult result;
    std::vector<char*> argv;
    // argv only borrows these strings, so program and args must stay alive until execv; the null
    // pointer added last marks the end for it.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // The folder changes before execv, so a relative program path is looked up from workdir.
        // _exit skips the exit handlers and stream buffers that the child inherited from the test
        // process.
        if (chdir(workdir.c_str()) != 0) _exit(127);
        if (threads > 0) setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        // A sanitizer report ends the program with a status of its own, never
        // with one the program itself gives (such as 1 for a refused input).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            // Options already in the environment are kept, and the exit code is joined to them
            // with a colon: "a=1" becomes "a=1:exitcode=86".
            const char* old = std::getenv(name);
            std::string value = old && *old ? std::string(old) + ":" : std::string();
            value += "exitcode=" + std::to_string(kSanitizerStatus);
            setenv(name, value.c_str(), 1);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must close its own write end, or the read loop would never see end of file.
    close(fds[1]);
    char buf[65536];
    // The pipe is drained before waitpid; a child blocked on a full pipe would otherwise never
    // exit.
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string stdout_of(const std::function<void()>& call) {
    // GoogleTest allows one stdout capture at a time, so `call` must not capture stdout itself.
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

void read_bmp(ReadResult& r, const std::string& path) {
    r.out = stdout_of([&] { r.pixels = load_bmp(path.c_str(), &r.w, &r.h); });
    // Channels and bits are set only after a successful load, so a refused file leaves them at
    // kUntouched.
    if (r.pixels) r.channels = 3, r.bits = 8;
}

void read_bmp_memory(ReadResult& r, const std::vector<uint8_t>& file, const char* name) {
    r.out = stdout_of([&] { r.pixels = load_bmp_memory(file.data(), file.size(), name, &r.w, &r.h); });
    if (r.pixels) r.channels = 3, r.bits = 8;
}

void read_png(ReadResult& r, const std::string& path) {
    r.out = stdout_of([&] { r.pixels = load_png(path.c_str(), &r.w, &r.h, &r.channels, &r.bits); });
}

bool is_decimal(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_duration(const std::string& s) {
    // Without a point, find gives npos and `whole` is the entire string.
    const size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    if (!is_decimal(whole) || (whole.size() > 1 && whole[0] == '0')) return false;
    if (point == std::string::npos) return true;
    const std::string fraction = s.substr(point + 1);
    // is_decimal comes first because it refuses an empty fraction, as in "12.", on which back()
    // would be undefined. "1.5" passes, "1.50" does not.
    return is_decimal(fraction) && fraction.size() <= 2 && fraction.back() != '0';
}

std::string normalised_console(const std::string& out) {
    const std::string threads_head = "Using ", threads_foot = " threads";
    const std::string time_head = "Time taken: ", time_foot = " seconds";
    // `s` is `head`, a part that passes `is_part`, then `foot`.
    auto framed = [](const std::string& s, const std::string& head, const std::string& foot,
                     bool (*is_part)(const std::string&)) {
        // The size check demands a part of at least one character and keeps the subtractions below
        // from wrapping. "Using 8 threads" has 15 characters, 6 of head and 8 of foot, which
        // leaves "8".
        return s.size() > head.size() + foot.size() && s.compare(0, head.size(), head) == 0 &&
               s.compare(s.size() - foot.size(), foot.size(), foot) == 0 &&
               is_part(s.substr(head.size(), s.size() - head.size() - foot.size()));
    };
    std::string result;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        // Progress lines overwrite each other with "\r", so only the text after the last one is
        // examined; what precedes it is kept unchanged.
        const size_t cr = line.rfind('\r');
        const size_t tail_at = cr == std::string::npos ? 0 : cr + 1;
        const std::string tail = line.substr(tail_at);
        const size_t dash = tail.find(" - ");
        // The thread line counts only at the very start of the output and as a whole line.
        if (start == 0 && framed(line, threads_head, threads_foot, is_decimal)) {
            line = threads_head + "#" + threads_foot;
        } else if (framed(tail, time_head, time_foot, is_duration)) {
            line = line.substr(0, tail_at) + time_head + "#" + time_foot;
        } else if (dash != std::string::npos && is_decimal(tail.substr(0, dash)) &&
                   is_duration(tail.substr(dash + 3))) {
            // The frame number stays and only its seconds go: "12 - 0.53" becomes "12 - #".
            line = line.substr(0, tail_at) + tail.substr(0, dash) + " - #";
        }
        result += line;
        // A newline is added only where the output had one, so a missing final newline still shows
        // in a comparison.
        if (end < out.size()) result += '\n';
        start = end + 1;
    }
    return result;
}

std::string suites_dir() {
    std::string dir = TEXTART_SUITES_DIR;
    return file_exists(dir) ? dir : std::string();
}

}  // namespace fixtures
