// libFuzzer target: glyph-set loading with the frames table from fuzzed
// glyph files. The input is split into the six files (see glyph_input.h),
// which are written into a private folder that is the working folder of the
// whole run; a file without its piece is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "tests/fuzz/glyph_input.h"

namespace {

std::string work_dir;

void remove_work_dir() {
    for (const std::string& name : glyph_input::file_names())
        std::remove((work_dir + "/" + name).c_str());
    rmdir((work_dir + "/font").c_str());
    rmdir(work_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory-backed folder where there is one: every input writes its files.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/fuzz-glyph-set-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    work_dir = buf.data();
    if (mkdir((work_dir + "/font").c_str(), 0700) != 0 || chdir(work_dir.c_str()) != 0) std::abort();
    std::atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = glyph_input::split(data, size);
    const std::vector<std::string> names = glyph_input::file_names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (i >= pieces.size()) {
            std::remove(names[i].c_str());
            continue;
        }
        FILE* f = std::fopen(names[i].c_str(), "wb");
        if (!f) std::abort();
        if (!pieces[i].empty() && std::fwrite(pieces[i].data(), pieces[i].size(), 1, f) != 1) std::abort();
        std::fclose(f);
    }
    GlyphSet set;
    if (load_glyph_set(set, frames_glyph_sheets)) {
        // Every mask and both underline images must hold what the matchers
        // and the renderer will read from them.
        const size_t mask = size_t(set.gw) * set.gh;
        volatile uint8_t sum = 0;
        for (const std::vector<GlyphMask>* list : {&set.normal, &set.bold})
            for (const GlyphMask& m : *list) {
                if (m.size() != mask) std::abort();
                for (uint8_t v : m) sum = sum + v;
            }
        for (size_t i = 0; i < mask * 3; ++i) sum = sum + set.underline[i] + set.underline_bold[i];
        if (set.normal.size() != 190 || set.bold.size() != 190) std::abort();
    }
    return 0;
}
