/*
 * Resolves one path component at a time against the disk, first by exact spelling and then by a
 * case-blind search of the folder's listing. Listings are kept per folder for the life of the
 * object, so later changes on disk go unseen by that search, while the exact check asks the disk
 * each time.
 */
#include "NCFDataFolder.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace Parcel::SteamCache {
namespace {

// Folds one UTF-8 character starting at `i` to lower case, as a code unit sequence key.
uint32_t FoldedAt(const std::string& text, size_t& i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 'A' && byte <= 'Z') {
        ++i;
        return byte + 32;
    }
    // Latin-1 capitals U+00C0-U+00DE (except U+00D7) are C3 80-9E in UTF-8.
    if (byte == 0xC3 && i + 1 < text.size()) {
        const auto next = static_cast<uint8_t>(text[i + 1]);
        i += 2;
        // Adding 0x20 turns C3 80 into C3 A0, its small letter. The 0xC300 prefix keeps these keys
        // apart from those of single bytes.
        const uint32_t folded = (next >= 0x80 && next <= 0x9E && next != 0x97) ? next + 0x20u : next;
        return 0xC300u | folded;
    }
    ++i;
    return byte;
}

} // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
        if (FoldedAt(a, i) != FoldedAt(b, j)) return false;
    return i == a.size() && j == b.size();
}

std::string DataFolder::Child(const std::string& folder, const std::string& name) {
    // An empty folder means the parent was not found, so everything below it is not found either.
    if (folder.empty()) return {};
    std::string exact = folder + "/" + name;
    struct stat info {};
    if (::lstat(exact.c_str(), &info) == 0) return exact;
    for (const std::string& entry : Listing(folder))
        if (SameNameIgnoringCase(entry, name)) return folder + "/" + entry;
    return {};
}

// A folder that cannot be opened is remembered as empty. The returned reference survives later
// insertions, since unordered_map does not move its elements.
const std::vector<std::string>& DataFolder::Listing(const std::string& folder) {
    auto it = listings_.find(folder);
    if (it != listings_.end()) return it->second;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return listings_.emplace(folder, std::move(names)).first->second;
}

} // namespace Parcel::SteamCache
