// Replays the fuzz seed corpus and every input a fuzzer once failed on
// (tests/fuzz/corpus/<Module>/ and tests/fuzz/regressions/<Module>/) through
// the same unit the fuzz targets run.
#include "tests/fuzz/unit.h"
#include "tools/fxhost/suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Collects the regular files of both sets for one module and skips a missing directory. Sorting
// makes the replay order independent of the directory listing.
std::vector<fs::path> inputsOf(const std::string& plugin)
{
    std::vector<fs::path> files;
    for (const char* set : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(FX_FUZZ_DIR) / set / plugin;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, EveryKeptInputHoldsTheContract)
{
    const auto files = inputsOf(GetParam());
    EXPECT_FALSE(files.empty()) << "no seed corpus for " << GetParam();
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // Each file runs as one whole fuzz input, and a failure prints the file's path beside what
        // broke.
        EXPECT_EQ(fxfuzz::runUnit(GetParam(), bytes.data(), bytes.size()), "") << f;
    }
}

// One test per built module, named after the module.
INSTANTIATE_TEST_SUITE_P(Modules, FuzzReplay, ::testing::ValuesIn(fxhost::builtPlugins()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
