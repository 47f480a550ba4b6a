// fuzz-seeds OUTDIR: writes the starting corpus of every fuzz target into OUTDIR/<target>/.
#include "SeedRegistry.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    int failures = 0;
    for (const Seeds::Writer& writer : Seeds::writers()) {
        const std::filesystem::path folder = root / writer.target;
        // Missing parents are created too, and a folder that already exists is no error, so the
        // tool can run again over the same OUTDIR.
        std::filesystem::create_directories(folder);
        if (!writer.write(folder.string())) {
            std::fprintf(stderr, "fuzz-seeds: seeds for %s failed\n", writer.target);
            // A failure is counted without leaving the loop, so the other targets still get their
            // seeds; the exit status then becomes 1.
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
