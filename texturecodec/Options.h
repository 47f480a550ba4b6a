#pragma once

// Library-wide settings read by conversion, compression and material parsing. The option
// setters of the function interface write them; the codec reads them at each use.

#include <cstdint>

namespace Texcodex {

struct SLibraryOptions {
    uint32_t uiDXTQuality = 3;

    float sLuminanceWeightR = 0.299f;
    float sLuminanceWeightG = 0.587f;
    float sLuminanceWeightB = 0.114f;

    uint16_t uiBlueScreenMaskR = 0;
    uint16_t uiBlueScreenMaskG = 0;
    uint16_t uiBlueScreenMaskB = 0xFFFF;

    uint16_t uiBlueScreenClearR = 0;
    uint16_t uiBlueScreenClearG = 0;
    uint16_t uiBlueScreenClearB = 0;

    float sFP16HDRKey = 4.0f;
    float sFP16HDRShift = 0.0f;
    float sFP16HDRGamma = 2.25f;

    float sUnsharpenRadius = 2.0f;
    float sUnsharpenAmount = 0.5f;
    float sUnsharpenThreshold = 0.0f;

    float sXSharpenStrength = 255.0f;
    float sXSharpenThreshold = 255.0f;

    uint32_t uiVMTParseMode = 1;
};

// The process-wide settings (start values above).
SLibraryOptions& LibraryOptions();

} // namespace Texcodex
