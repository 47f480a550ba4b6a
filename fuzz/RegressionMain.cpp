// Runs one fuzz target over the inputs kept for it: minimized inputs of faults the fuzzer
// found, and the hand-made seeds. Each must run through without a sanitizer report.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsIn(const char* folder) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
    return inputs;
}

TEST(FuzzRegression, EveryKeptInputRunsCleanly) {
    std::vector<std::filesystem::path> inputs = inputsIn(TW_FUZZ_REGRESSIONS);
    const std::vector<std::filesystem::path> handmade = inputsIn(TW_FUZZ_HANDMADE);
    inputs.insert(inputs.end(), handmade.begin(), handmade.end());
    if (inputs.empty()) GTEST_SKIP() << "no kept inputs for this target yet";
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(path.string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

} // namespace
