#pragma once

// Library-wide settings read by conversion, compression and material parsing. The option
// setters of the function interface write them; every operation reads one copy at its start,
// so settings changed on one thread never mix into an operation running on another.

#include <cstdint>
#include <functional>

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

// A copy of the process-wide settings (start values above). Thread-safe.
SLibraryOptions GetLibraryOptions();
// Replaces all settings at once. Thread-safe.
void SetLibraryOptions(const SLibraryOptions& options);
// Changes some settings as one step (no other change can come between reading and writing).
void ChangeLibraryOptions(const std::function<void(SLibraryOptions&)>& change);

// The largest picture, in pixels, that the codec decodes or loads the data of: 16384x16384 by
// default, so a header that claims an enormous size cannot make a reader exhaust memory.
// Callers that decode pictures themselves use the same limit. Thread-safe.
constexpr uint64_t DefaultMaxDecodedPixels = uint64_t{16384} * 16384;
uint64_t MaxDecodedPixels();
// 0 restores the default.
void SetMaxDecodedPixels(uint64_t pixels);
// Whether a width x height (x depth) picture fits the limit; a zero side always fits.
bool FitsDecodedPixelLimit(uint64_t width, uint64_t height, uint64_t depth = 1);

} // namespace Texcodex
