#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace Parcel::SteamCache {

// Finds the on-disk files of a non-cache file's items. The names come from Windows, so when
// a name is not present with its exact spelling, a name that differs only in letter case is
// taken (the first in byte order when there are several).
class DataFolder {
public:
    // The path of `name` inside the folder at `folder`, or empty when there is none.
    std::string Child(const std::string& folder, const std::string& name);

private:
    const std::vector<std::string>& Listing(const std::string& folder);
    std::unordered_map<std::string, std::vector<std::string>> listings_;
};

// ASCII and Latin-1 letters compared without case; other bytes must be equal.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

} // namespace Parcel::SteamCache
