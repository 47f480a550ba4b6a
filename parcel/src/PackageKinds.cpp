/*
 * Finds out which kind of package a file is, from a fixed table of the supported kinds.
 * ReadPackageHead fetches the first bytes, and RecognisePackageKind asks each kind about the path
 * before comparing signatures with those bytes. Lookups return pointers to the kinds' own
 * descriptions, or null when none fits.
 */
#include "../PackageKinds.h"

#include "../MappedFile.h"
#include "../Package.h"
#include "../packages/BSPFile.h"
#include "../packages/GCFFile.h"
#include "../packages/NCFFile.h"
#include "../packages/PAKFile.h"
#include "../packages/VBSPFile.h"
#include "../packages/VPKFile.h"
#include "../packages/WADFile.h"
#include "../packages/XZPFile.h"
#include "../packages/ZIPFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Parcel {
namespace {

// Signatures are tried in this order, the first match winning; "PK", the shortest and the
// likeliest to begin other data, comes last.
const SPackageKind* const KINDS[] = {
    &BSPPackageKind, &GCFPackageKind, &NCFPackageKind, &PAKPackageKind, &VBSPPackageKind,
    &VPKPackageKind, &WADPackageKind, &XZPPackageKind, &ZIPPackageKind,
};

} // namespace

std::span<const SPackageKind* const> PackageKinds() {
    return KINDS;
}

const SPackageKind* FindPackageKind(EPackageType type) {
    for (const SPackageKind* kind : KINDS)
        if (kind->type == type) return kind;
    return nullptr;
}

const SPackageKind* PackageKindForHead(std::span<const uint8_t> head) {
    for (const SPackageKind* kind : KINDS) {
        const std::string_view signature = kind->signature;
        // A kind without a signature is passed over, since an empty one would match every file.
        // The bytes are compared as unsigned, because a signed char of 0x80 or more would never
        // equal its uint8_t.
        if (!signature.empty() && head.size() >= signature.size() &&
            std::equal(signature.begin(), signature.end(), head.begin(),
                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
            return kind;
    }
    return nullptr;
}

const SPackageKind* RecognisePackageKind(std::span<const uint8_t> head, const std::string& path) {
    // The path wins over the contents: a kind that accepts it is returned even if the head carries
    // another kind's signature.
    for (const SPackageKind* kind : KINDS)
        if (kind->recognisesPath != nullptr && kind->recognisesPath(path)) return kind;
    return PackageKindForHead(head);
}

// A file shorter than PACKAGE_HEAD_SIZE is no failure: `head` then holds what there is, possibly
// nothing, and the result is true.
bool ReadPackageHead(const std::string& path, std::vector<uint8_t>& head, std::string& reason) {
    head.clear();
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) return false;
    head.resize(PACKAGE_HEAD_SIZE);
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is made before the close, which could change errno.
            reason = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            head.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    ::close(fd);
    return true;
}

} // namespace Parcel
