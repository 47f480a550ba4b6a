#pragma once

#include "Directory.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Parcel {

// A package name as UTF-8: valid UTF-8 is kept byte for byte; a byte that does not belong to
// a valid sequence is read as Windows-1252, which is what older packers wrote.
std::string DecodeName(std::string_view bytes);
// The same into `out` (replacing what it held), so a parser can reuse one buffer.
void DecodeNameInto(std::string_view bytes, std::string& out);
// Appends one Windows-1252 byte as UTF-8 (names that are always Windows-1252, as in caches).
void AppendWindows1252(std::string& out, unsigned char byte);

// Builds a tree from full paths (PAK, VPK, XZP names) in time linear in the number of entries,
// however the entries are ordered: folders are found through one index, not by scanning.
// '/' and '\' both separate components; empty components (leading, trailing or doubled
// separators) are dropped.
class CPathTree {
public:
    explicit CPathTree(CDirectoryFolder& root) : root_(root) {}

    // The folder for `path` (all of it a folder path), created as needed.
    CDirectoryFolder* Folder(std::string_view path);
    // Splits `path` into its folder and its last component; false when no component is left.
    bool AddFile(std::string_view path, uint32_t id, uint64_t size, bool extractable);

    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

private:
    CDirectoryFolder* Child(CDirectoryFolder* parent, std::string_view name);

    CDirectoryFolder& root_;
    struct Step {
        std::string name; // as stored, before decoding
        CDirectoryFolder* folder;
    };
    std::vector<Step> recent_; // the components of the last folder path looked up
    std::string decoded_;      // reused for every name
    // Key: the parent's address then the child's decoded name.
    std::unordered_map<std::string, CDirectoryFolder*> folders_;
};

} // namespace Parcel
