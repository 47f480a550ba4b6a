// How hard PNG output is deflated. Qt's PNG writer takes its compression as 0-100 and maps it
// onto zlib's levels 0-9; the values here are the smallest that reach each level.
#pragma once

#include "PXPixelFormat.h"

#include <QImageWriter>

#include <optional>

namespace Pixmora {

// zlib level 1: most of the saving for a fraction of the default level's time.
inline constexpr int PXPNGFastCompression = 11;

// The writer compression for an asked quality: a higher one asks for a smaller file.
constexpr int PXPNGCompressionForQuality(std::optional<PXDXTCompressionQuality> quality) {
    if (!quality || *quality == PXDXTCompressionLowQuality) return PXPNGFastCompression;
    if (*quality == PXDXTCompressionMediumQuality) return 31; // level 3
    if (*quality == PXDXTCompressionHighQuality) return 61;   // level 6, zlib's default
    return 91;                                                // level 9
}

// Sets `writer` to the compression for `quality` when it writes PNG; other formats are left alone.
inline void PXConfigurePNGWriter(QImageWriter& writer, std::optional<PXDXTCompressionQuality> quality) {
    if (writer.format().compare("png", Qt::CaseInsensitive) == 0)
        writer.setCompression(PXPNGCompressionForQuality(quality));
}

} // namespace Pixmora
