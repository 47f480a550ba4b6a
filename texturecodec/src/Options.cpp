#include "texturecodec/Options.h"

namespace Texcodex {

SLibraryOptions& LibraryOptions() {
    static SLibraryOptions options;
    return options;
}

} // namespace Texcodex
