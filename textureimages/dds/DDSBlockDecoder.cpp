#include "DDSBlockDecoder.h"

#include "texturecodec/VTFFile.h"

namespace Pixmora::DDS {

bool decodeBlocks(Encoding encoding, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height) {
    using Texcodex::CVTFFile;
    switch (encoding) {
    case Encoding::DXT1: return CVTFFile::DecompressDXT1(blocks, rgba, width, height);
    case Encoding::DXT3: return CVTFFile::DecompressDXT3(blocks, rgba, width, height);
    case Encoding::DXT5: return CVTFFile::DecompressDXT5(blocks, rgba, width, height);
    case Encoding::ATI1: return CVTFFile::DecompressATI1N(blocks, rgba, width, height);
    case Encoding::ATI2: return CVTFFile::DecompressATI2N(blocks, rgba, width, height);
    case Encoding::Masks:
    case Encoding::Unknown: break;
    }
    return false;
}

} // namespace Pixmora::DDS
