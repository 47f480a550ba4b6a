// Runs one fuzz target over its seed corpus (written at build time), its hand-made seeds and
// the minimized inputs of faults the fuzzer found. Each must run through without a sanitizer
// report. A target without generated seeds fails: its writer is missing or broken.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsIn(const char* folder) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    return inputs;
}

void runEach(const std::vector<std::filesystem::path>& inputs) {
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(path.string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

TEST(FuzzRegression, SeedsAndKeptInputsRunCleanly) {
    const std::vector<std::filesystem::path> seeds = inputsIn(TW_FUZZ_SEEDS);
    ASSERT_FALSE(seeds.empty()) << "no seeds were generated into " << TW_FUZZ_SEEDS
                                << "; the target needs a seed writer in fuzz/seeds/";
    std::vector<std::filesystem::path> kept = inputsIn(TW_FUZZ_REGRESSIONS);
    const std::vector<std::filesystem::path> handmade = inputsIn(TW_FUZZ_HANDMADE);
    kept.insert(kept.end(), handmade.begin(), handmade.end());
    runEach(seeds);
    runEach(kept);
    std::printf("ran %zu generated seeds and %zu kept inputs\n", seeds.size(), kept.size());
}

} // namespace
