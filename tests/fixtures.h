// Small helpers shared by the tests: temporary folders, files, synthetic glyph
// sets and pictures, and running the built programs.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cells/glyph_set.h"

// CellChoices compare field by field and print as
// {glyph 3, fg 1, bg 0, bold 1, underline 0} in test messages.
bool operator==(const CellChoice& a, const CellChoice& b);
std::ostream& operator<<(std::ostream& os, const CellChoice& c);

namespace fixtures {

// A CellChoice from its five fields.
CellChoice choice(int glyph, int fg, int bg, int bold, int underline);

// A new empty folder under the system's temporary folder; removed with its
// contents when the object goes out of scope.
class TempDir {
public:
    explicit TempDir(const char* tag = "textart");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Works in `dir` while it lives: the programs and the glyph loading name
// their files relative to the working folder.
class InFolder {
public:
    explicit InFolder(const std::string& dir);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::string old_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);  // empty when missing
bool file_exists(const std::string& path);
void make_dir(const std::string& path);

// True in the build with AddressSanitizer (gcc and clang), whose shadow
// memory and quarantine change what a program costs: tests of memory and of
// large workloads scale themselves by it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Deterministic pseudo-random bytes.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

// A copy of `bytes` in a buffer of its own, as the readers return pictures.
std::unique_ptr<uint8_t[]> new_copy(const std::vector<uint8_t>& bytes);

// A w x h RgbBuffer of pseudo-random pixels.
std::vector<uint8_t> random_rgb(uint32_t w, uint32_t h, uint32_t seed);

// Writes a complete font/ folder below `dir` for `table`: both underline
// images (gw x gh, the underline on mask row 1, 255 there and 0 elsewhere)
// and every sheet (count x gw wide, gh high), glyph pixels pseudo-random with
// plenty of exact 0 and 255 bytes. Returns false when a file cannot be written.
bool write_test_font(const std::string& dir, uint32_t gw, uint32_t gh,
                     const GlyphSheetTable& table, uint32_t seed = 1);

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string out;     // everything written to standard output
};

// The exit status of a program run by run_program that a sanitizer stopped.
constexpr int kSanitizerStatus = 86;

// Runs `program` in `workdir` with OMP_NUM_THREADS=threads (0: left as it is)
// and captures standard output; standard error is passed through.
RunResult run_program(const std::string& program, const std::string& workdir, int threads = 0);

// The same with command-line arguments after the program name.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir, int threads = 0);

// Everything that `call` writes to standard output while it runs.
std::string stdout_of(const std::function<void()>& call);

// What a picture reader gave: the buffer (owned), the out-parameters, which
// keep kUntouched unless the reader wrote them, and its standard output.
constexpr uint32_t kUntouched = 0xDEADBEEF;
struct ReadResult {
    uint8_t* pixels = nullptr;
    uint32_t w = kUntouched, h = kUntouched, channels = kUntouched, bits = kUntouched;
    std::string out;
    ReadResult() = default;
    ReadResult(const ReadResult&) = delete;
    ReadResult& operator=(const ReadResult&) = delete;
    ~ReadResult() { delete[] pixels; }
    size_t size() const { return size_t(w) * h * channels * bits / 8; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(pixels, pixels + size()); }
};

// load_bmp / load_bmp_memory / load_png into `r`; a BMP that loads counts as
// 3 channels of 8 bits.
void read_bmp(ReadResult& r, const std::string& path);
void read_bmp_memory(ReadResult& r, const std::vector<uint8_t>& file, const char* name = "pic.bmp");
void read_png(ReadResult& r, const std::string& path);

// A program's console with what changes from run to run replaced by "#": the
// thread count of the first line ("Using # threads"), the seconds of the time
// line ("Time taken: # seconds") and of each frame line ("12 - #"), which
// stands after the last "\r" of its line. Anything out of form stays as it
// is, so that a comparison with the expected text fails.
std::string normalised_console(const std::string& out);

// A non-empty string of the digits 0-9 only.
bool is_decimal(const std::string& s);

// Seconds in whole hundredths as the programs print them, in the stream's
// default format: 0, 0.5, 0.05, 1.23, 12 (no leading zero of the whole part
// beyond "0", no trailing zero, no trailing point, no sign).
bool is_duration(const std::string& s);

// Path of the shared image suites, or "" when the folder is absent.
std::string suites_dir();

}  // namespace fixtures
