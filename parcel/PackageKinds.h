// The table of package kinds: one row per kind, defined beside its reader. Everything that
// knows kinds (type names, recognition, which reader opens a file) reads it from here.
#pragma once

#include "PackageType.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Parcel {

class CPackage;

struct SPackageKind {
    EPackageType type;
    const char* name; // "VPK"
    // The first bytes of every file of the kind (the signature table, in table order).
    std::string_view signature;
    // Files of the kind that need not start with the signature, known by their path (an
    // archive of a VPK set); null when the signature is the only sign.
    bool (*recognisesPath)(const std::string& path);
    // A new reader; null for kinds that are recognised but not read.
    std::unique_ptr<CPackage> (*create)();
};

// How many first bytes recognition looks at (the longest signature).
constexpr size_t PACKAGE_HEAD_SIZE = 8;

// Every kind, in the order signatures are tried.
std::span<const SPackageKind* const> PackageKinds();
// The row of a kind; null for PACKAGE_NONE or a value without a row.
const SPackageKind* FindPackageKind(EPackageType type);
// The first row whose signature `head` begins with; null when none.
const SPackageKind* PackageKindForHead(std::span<const uint8_t> head);
// The kind of a file from its first bytes and its path. A path recogniser comes first, since
// the files it knows may begin with any bytes; then the signatures.
const SPackageKind* RecognisePackageKind(std::span<const uint8_t> head, const std::string& path);

// The first PACKAGE_HEAD_SIZE bytes (fewer for a shorter file) of a package file. Only a
// regular file is read: it is opened without blocking, so a named pipe is refused at once
// instead of waiting for a writer. False with `reason` (without the path: "is a folder, not
// a package", "cannot be read: Permission denied") otherwise.
bool ReadPackageHead(const std::string& path, std::vector<uint8_t>& head, std::string& reason);

} // namespace Parcel
