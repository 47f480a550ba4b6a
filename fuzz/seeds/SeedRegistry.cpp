/*
 * Keeps the single writer list, built on first use so that registrations in any file can run
 * first.
 */
#include "SeedRegistry.h"

namespace Seeds {

std::vector<Writer>& writers() {
    static std::vector<Writer> all;
    return all;
}

} // namespace Seeds
