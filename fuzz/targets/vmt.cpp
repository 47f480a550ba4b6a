// A material from outside, parsed in the mode the first byte picks (strict or lenient),
// then written back out.
#include "texturecodec/Options.h"
#include "texturecodec/VMTFile.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Texcodex::ChangeLibraryOptions([&](Texcodex::SLibraryOptions& o) { o.uiVMTParseMode = data[0] & 1u; });
    Texcodex::CVMTFile material;
    if (material.Load(data + 1, static_cast<uint32_t>(size - 1))) {
        std::vector<uint8_t> out(size * 4 + 4096);
        uint32_t written = 0;
        (void)material.Save(out.data(), static_cast<uint32_t>(out.size()), written);
    }
    return 0;
}
