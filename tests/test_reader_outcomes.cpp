// Every file of the image suites and of the bad inputs in tests/data against
// the checked-in table
// tests/data/reader-outcomes.tsv of what the readers make of it: the line
// printed for a refused file, or the width, height, channels, sample depth and
// a hash of the buffer. A change to a reader that changes any outcome shows
// as a difference here and has to be carried into the table on purpose:
//   TEXTART_WRITE_OUTCOMES=tests/data/reader-outcomes.tsv build/release/tests/test_reader_outcomes
// writes the table afresh (see tests/data/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string data_dir = std::string(TEXTART_SOURCE_DIR) + "/tests/data";
const std::string table_path = data_dir + "/reader-outcomes.tsv";

// 64-bit FNV-1a, written as 16 hex digits.
std::string hash_text(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// One table line without its file name: "read <w> <h> <channels> <bits>
// <hash>" or "refused <the line without its line end>", in which the path of
// tests/data is left out, so that the table holds wherever the tree is.
std::string outcome(const fixtures::ReadResult& r) {
    if (!r.pixels) {
        std::string line = r.out;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        for (size_t at; (at = line.find(data_dir + "/")) != std::string::npos;)
            line.erase(at, data_dir.size() + 1);
        for (char& c : line)
            if (c == '\n' || c == '\t') c = ' ';
        return "refused\t" + line;
    }
    std::ostringstream s;
    s << "read\t" << r.w << '\t' << r.h << '\t' << r.channels << '\t' << r.bits << '\t'
      << hash_text(r.pixels, r.size());
    if (!r.out.empty()) s << "\tprinted: " << r.out;
    return s.str();
}

// Every .png and .bmp file below the suite folders, relative to tests/data,
// sorted; each through its own reader.
std::map<std::string, std::string> current_outcomes() {
    std::vector<std::string> names;
    for (const char* suite : {"bad", "bmpsuite", "png-extra", "pngsuite"})
        for (const auto& e : fs::recursive_directory_iterator(data_dir + "/" + suite)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".png" || ext == ".bmp"))
                names.push_back(fs::relative(e.path(), data_dir).generic_string());
        }
    std::map<std::string, std::string> out;
    for (const std::string& name : names) {
        fixtures::ReadResult r;
        const std::string path = data_dir + "/" + name;
        if (fs::path(name).extension() == ".png")
            fixtures::read_png(r, path);
        else
            fixtures::read_bmp(r, path);
        out[name] = outcome(r);
    }
    return out;
}

std::map<std::string, std::string> table_outcomes() {
    std::map<std::string, std::string> out;
    std::ifstream in(table_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

}  // namespace

TEST(ReaderOutcomes, EverySuiteFileGivesTheOutcomeInTheTable) {
    const std::map<std::string, std::string> now = current_outcomes();
    ASSERT_GT(now.size(), 450u) << "the suite folders in " << data_dir << " are incomplete";

    if (const char* target = std::getenv("TEXTART_WRITE_OUTCOMES")) {
        std::ofstream out(target);
        out << "# What the BMP reader (.bmp) and the PNG reader (.png) make of every file of the\n"
               "# suites: file, then \"read\", width, height, channels, bits per sample and the\n"
               "# FNV-1a hash of the buffer, or \"refused\" and the line printed. Written by\n"
               "# test_reader_outcomes with TEXTART_WRITE_OUTCOMES set (tests/data/README.md).\n";
        for (const auto& [name, what] : now) out << name << '\t' << what << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << target;
        GTEST_SKIP() << "table written to " << target;
    }

    const std::map<std::string, std::string> table = table_outcomes();
    for (const auto& [name, what] : now) {
        const auto it = table.find(name);
        if (it == table.end())
            ADD_FAILURE() << name << " is not in the table: " << what;
        else
            EXPECT_EQ(what, it->second) << name;
    }
    for (const auto& [name, what] : table)
        if (!now.count(name)) ADD_FAILURE() << name << " is in the table but not in " << data_dir;
}
