#pragma once

// Writers of Steam non-cache (NCF) fixtures: the .ncf file and, beside it, the data folder
// common/<name>/ holding the files as each one's `disk` setting says.

#include "GCFWriter.h"

#include <string>
#include <vector>

namespace TestSupport {

std::vector<uint8_t> buildNCF(const CacheFixture& fixture, CacheLayout* layout = nullptr);

// Writes <folder>/<name>.ncf and its data folder <folder>/common/<name>/ (unless
// `withDataFolder` is false); returns the .ncf path, or empty on failure.
std::string writeNCFFixture(const std::string& folder, const std::string& name, const CacheFixture& fixture,
                            bool withDataFolder = true);

} // namespace TestSupport
