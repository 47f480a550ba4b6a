// Integrity checks of a package: every record the format keeps about its own bytes (VPK
// version 2 hash sections, each entry's CRC-32 where the format stores one, libzip's CRC check
// of ZIP entries), and every entry read to its end.
#pragma once

#include "Package.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Parcel {

struct SVerifyProblem {
    std::string where; // an entry's path ("maps/a.bsp") or a part of the file ("tree MD5")
    std::string what;
};

struct SVerifyReport {
    uint64_t entriesChecked = 0;
    uint64_t bytesChecked = 0;
    uint64_t recordsChecked = 0; // hashes of the package's own parts
    std::vector<SVerifyProblem> problems;
    bool Passed() const { return problems.empty(); }
};

// A check of one entry's bytes against what the package keeps about them (a cache's chunk
// checksums), fed the bytes in order.
class IEntryCheck {
public:
    virtual ~IEntryCheck() = default;
    virtual void Add(const uint8_t* data, size_t size) = 0;
    // What did not match, or "" when everything did.
    virtual std::string Finish() = 0;
};

// Checks an opened package. Reads every entry, so it takes as long as extracting it; run it
// while no other thread creates streams of the same package.
SVerifyReport VerifyPackage(CPackage& package);

} // namespace Parcel
