#pragma once

#include <string>
#include <vector>

namespace Seeds {

// One fuzz target's seed writer; writes files into `folder` and says whether it could.
struct Writer {
    const char* target;
    bool (*write)(const std::string& folder);
};

std::vector<Writer>& writers();

struct Registration {
    Registration(const char* target, bool (*write)(const std::string& folder)) {
        writers().push_back({target, write});
    }
};

} // namespace Seeds
