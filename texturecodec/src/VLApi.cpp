// The vl* library functions: initialisation, version, last error, options and procedures,
// and the static helpers that need no bound texture.

#include "LibraryState.h"
#include "texturecodec/Error.h"
#include "texturecodec/Options.h"
#include "texturecodec/VLInterface.h"

#include <algorithm>

namespace {

using Texcodex::CVTFFile;
using Texcodex::Library::Procedures;
using Texcodex::Library::State;

// Casts by number and checks nothing, so the C and C++ format enums must keep equal values.
Texcodex::tagVTFImageFormat Format(VTFImageFormat format) {
    return static_cast<Texcodex::tagVTFImageFormat>(format);
}

// Rejects negative values as well, since the C enum may arrive holding any number. Functions that
// look up or convert a format call this before casting.
bool ValidFormat(VTFImageFormat format) {
    return format >= 0 && format < Texcodex::IMAGE_FORMAT_COUNT;
}

} // namespace

extern "C" {

// The digits of the version packed into one number: 131 goes with "1.3.1" below, and both must be
// changed together.
vlUInt vlGetVersion(void) {
    return 131;
}

const vlChar* vlGetVersionString(void) {
    return "1.3.1";
}

// Passes on the pointer held by the LastError() object; no copy is made here for the caller.
const vlChar* vlGetLastError(void) {
    return Texcodex::LastError().Get();
}

// Creates the empty lists that own images and materials. A second call without vlShutdown in
// between fails and leaves the existing lists alone, which would otherwise leak.
vlBool vlInitialize(void) {
    auto& state = State();
    if (state.bInitialized) {
        Texcodex::LastError().Set("Texcodex already initialized.");
        return vlFalse;
    }
    state.lpImageVector = new std::vector<CVTFFile*>();
    state.lpMaterialVector = new std::vector<Texcodex::CVMTFile*>();
    state.bInitialized = true;
    return vlTrue;
}

// Destroys every image and material still in the lists, so pointers an application kept to them
// become invalid. Without a prior vlInitialize it does nothing. Options and registered procedures
// are not reset, and vlInitialize may be called again afterwards.
vlVoid vlShutdown(void) {
    auto& state = State();
    if (!state.bInitialized) return;
    // The bound image and material are cleared before the lists are emptied, so that nothing in
    // the state points at deleted objects.
    state.lpImage = nullptr;
    state.lpMaterial = nullptr;
    state.cursor.Reset();
    for (CVTFFile* image : *state.lpImageVector)
        delete image;
    for (Texcodex::CVMTFile* material : *state.lpMaterialVector)
        delete material;
    delete state.lpImageVector;
    delete state.lpMaterialVector;
    // Clearing the list pointers leaves the state as vlInitialize expects to find it, with no
    // reference to the freed vectors.
    state.lpImageVector = nullptr;
    state.lpMaterialVector = nullptr;
    state.bInitialized = false;
}

// No option is handled as a boolean: reading gives vlFalse for whatever is asked, and the setter
// below ignores its arguments.
vlBool vlGetBoolean(VLOption) {
    return vlFalse;
}

vlVoid vlSetBoolean(VLOption, vlBool) {}

// Reads from a snapshot of the options, so the lock is not held during the switch. The 16-bit
// colours fit into vlInt without loss.
vlInt vlGetInteger(VLOption option) {
    const Texcodex::SLibraryOptions options = Texcodex::GetLibraryOptions();
    switch (option) {
    case VL_DXT_QUALITY:
        return static_cast<vlInt>(options.uiDXTQuality);
    case VL_BLUESCREEN_MASK_R:
        return options.uiBlueScreenMaskR;
    case VL_BLUESCREEN_MASK_G:
        return options.uiBlueScreenMaskG;
    case VL_BLUESCREEN_MASK_B:
        return options.uiBlueScreenMaskB;
    case VL_BLUESCREEN_CLEAR_R:
        return options.uiBlueScreenClearR;
    case VL_BLUESCREEN_CLEAR_G:
        return options.uiBlueScreenClearG;
    case VL_BLUESCREEN_CLEAR_B:
        return options.uiBlueScreenClearB;
    case VL_VMT_PARSE_MODE:
        return static_cast<vlInt>(options.uiVMTParseMode);
    // Float options and unknown ones land here. The 0 cannot be told apart from an option that is
    // really 0.
    default:
        return 0;
    }
}

// The change runs inside ChangeLibraryOptions, under the options lock, so two threads setting
// different options do not undo each other's work. Copying the whole structure out and back would
// allow that.
vlVoid vlSetInteger(VLOption option, vlInt value) {
    // Colours are limited to the 16-bit channel range before the cast: 70000 becomes 65535 and -5
    // becomes 0 instead of wrapping.
    auto colour = [value] { return static_cast<uint16_t>(std::clamp(value, 0, 65535)); };
    Texcodex::ChangeLibraryOptions([&](Texcodex::SLibraryOptions& options) {
        switch (option) {
        case VL_DXT_QUALITY:
            // Unlike the colours, a value outside 0 to 3 is dropped and the old quality stays,
            // with no error reported.
            if (value >= 0 && value <= 3) options.uiDXTQuality = static_cast<uint32_t>(value);
            break;
        case VL_BLUESCREEN_MASK_R:
            options.uiBlueScreenMaskR = colour();
            break;
        case VL_BLUESCREEN_MASK_G:
            options.uiBlueScreenMaskG = colour();
            break;
        case VL_BLUESCREEN_MASK_B:
            options.uiBlueScreenMaskB = colour();
            break;
        case VL_BLUESCREEN_CLEAR_R:
            options.uiBlueScreenClearR = colour();
            break;
        case VL_BLUESCREEN_CLEAR_G:
            options.uiBlueScreenClearG = colour();
            break;
        case VL_BLUESCREEN_CLEAR_B:
            options.uiBlueScreenClearB = colour();
            break;
        case VL_VMT_PARSE_MODE:
            // Only 0 and 1 are accepted; other values leave the current mode in place.
            if (value == 0 || value == 1) options.uiVMTParseMode = static_cast<uint32_t>(value);
            break;
        default:
            break;
        }
    });
}

// Counterpart of vlGetInteger for the float options, also working on a snapshot. Options that are
// not floats give 0.
vlSingle vlGetFloat(VLOption option) {
    const Texcodex::SLibraryOptions options = Texcodex::GetLibraryOptions();
    switch (option) {
    case VL_LUMINANCE_WEIGHT_R:
        return options.sLuminanceWeightR;
    case VL_LUMINANCE_WEIGHT_G:
        return options.sLuminanceWeightG;
    case VL_LUMINANCE_WEIGHT_B:
        return options.sLuminanceWeightB;
    case VL_FP16_HDR_KEY:
        return options.sFP16HDRKey;
    case VL_FP16_HDR_SHIFT:
        return options.sFP16HDRShift;
    case VL_FP16_HDR_GAMMA:
        return options.sFP16HDRGamma;
    case VL_UNSHARPEN_RADIUS:
        return options.sUnsharpenRadius;
    case VL_UNSHARPEN_AMOUNT:
        return options.sUnsharpenAmount;
    case VL_UNSHARPEN_THRESHOLD:
        return options.sUnsharpenThreshold;
    case VL_XSHARPEN_STRENGTH:
        return options.sXSharpenStrength;
    case VL_XSHARPEN_THRESHOLD:
        return options.sXSharpenThreshold;
    default:
        return 0.0f;
    }
}

// Works under the options lock like vlSetInteger. What happens to an out-of-range value depends on
// the option: it is limited, replaced by a default or stored as given.
vlVoid vlSetFloat(VLOption option, vlSingle value) {
    Texcodex::ChangeLibraryOptions([&](Texcodex::SLibraryOptions& options) {
        switch (option) {
        case VL_LUMINANCE_WEIGHT_R:
            // Negative weights are raised to 0. There is no upper limit here, which is why
            // ToLuminance clamps its sum.
            options.sLuminanceWeightR = std::max(value, 0.0f);
            break;
        case VL_LUMINANCE_WEIGHT_G:
            options.sLuminanceWeightG = std::max(value, 0.0f);
            break;
        case VL_LUMINANCE_WEIGHT_B:
            options.sLuminanceWeightB = std::max(value, 0.0f);
            break;
        case VL_FP16_HDR_KEY:
            // The three HDR values are stored as given and are used by FromHDR when half-float
            // pixels are mapped to ordinary channels.
            options.sFP16HDRKey = value;
            break;
        case VL_FP16_HDR_SHIFT:
            options.sFP16HDRShift = value;
            break;
        case VL_FP16_HDR_GAMMA:
            options.sFP16HDRGamma = value;
            break;
        case VL_UNSHARPEN_RADIUS:
            // Zero, negative and NaN values all fail the comparison and select the default radius
            // of 2, so the stored radius is above zero. The amount below works the same way with
            // 0.5.
            options.sUnsharpenRadius = value > 0.0f ? value : 2.0f;
            break;
        case VL_UNSHARPEN_AMOUNT:
            options.sUnsharpenAmount = value > 0.0f ? value : 0.5f;
            break;
        case VL_UNSHARPEN_THRESHOLD:
            options.sUnsharpenThreshold = std::max(value, 0.0f);
            break;
        case VL_XSHARPEN_STRENGTH:
            // Limited to the range of an 8-bit channel, as is the threshold below.
            options.sXSharpenStrength = std::clamp(value, 0.0f, 255.0f);
            break;
        case VL_XSHARPEN_THRESHOLD:
            options.sXSharpenThreshold = std::clamp(value, 0.0f, 255.0f);
            break;
        default:
            break;
        }
    });
}

// Stores an untyped pointer as the callback for one stream operation. The cast cannot check the
// signature, so the caller must pass a function of the matching type. A null pointer unregisters
// the callback, after which CProcReader and CProcWriter report it as not set, except for the close
// callbacks, which they treat as optional.
vlVoid vlSetProc(VLProc proc, vlVoid* function) {
    auto& p = Procedures();
    switch (proc) {
    case PROC_READ_CLOSE:
        p.pReadCloseProc = reinterpret_cast<PReadCloseProc>(function);
        break;
    case PROC_READ_OPEN:
        p.pReadOpenProc = reinterpret_cast<PReadOpenProc>(function);
        break;
    case PROC_READ_READ:
        p.pReadReadProc = reinterpret_cast<PReadReadProc>(function);
        break;
    case PROC_READ_SEEK:
        p.pReadSeekProc = reinterpret_cast<PReadSeekProc>(function);
        break;
    case PROC_READ_TELL:
        p.pReadTellProc = reinterpret_cast<PReadTellProc>(function);
        break;
    case PROC_READ_SIZE:
        p.pReadSizeProc = reinterpret_cast<PReadSizeProc>(function);
        break;
    case PROC_WRITE_CLOSE:
        p.pWriteCloseProc = reinterpret_cast<PWriteCloseProc>(function);
        break;
    case PROC_WRITE_OPEN:
        p.pWriteOpenProc = reinterpret_cast<PWriteOpenProc>(function);
        break;
    case PROC_WRITE_WRITE:
        p.pWriteWriteProc = reinterpret_cast<PWriteWriteProc>(function);
        break;
    case PROC_WRITE_SEEK:
        p.pWriteSeekProc = reinterpret_cast<PWriteSeekProc>(function);
        break;
    case PROC_WRITE_SIZE:
        p.pWriteSizeProc = reinterpret_cast<PWriteSizeProc>(function);
        break;
    case PROC_WRITE_TELL:
        p.pWriteTellProc = reinterpret_cast<PWriteTellProc>(function);
        break;
    // Unknown procedure numbers are ignored and leave the table unchanged.
    default:
        break;
    }
}

// Gives back the pointer as vlSetProc stored it. A null result means either that nothing is
// registered or that the number is unknown.
vlVoid* vlGetProc(VLProc proc) {
    auto& p = Procedures();
    switch (proc) {
    case PROC_READ_CLOSE:
        return reinterpret_cast<vlVoid*>(p.pReadCloseProc);
    case PROC_READ_OPEN:
        return reinterpret_cast<vlVoid*>(p.pReadOpenProc);
    case PROC_READ_READ:
        return reinterpret_cast<vlVoid*>(p.pReadReadProc);
    case PROC_READ_SEEK:
        return reinterpret_cast<vlVoid*>(p.pReadSeekProc);
    case PROC_READ_TELL:
        return reinterpret_cast<vlVoid*>(p.pReadTellProc);
    case PROC_READ_SIZE:
        return reinterpret_cast<vlVoid*>(p.pReadSizeProc);
    case PROC_WRITE_CLOSE:
        return reinterpret_cast<vlVoid*>(p.pWriteCloseProc);
    case PROC_WRITE_OPEN:
        return reinterpret_cast<vlVoid*>(p.pWriteOpenProc);
    case PROC_WRITE_WRITE:
        return reinterpret_cast<vlVoid*>(p.pWriteWriteProc);
    case PROC_WRITE_SEEK:
        return reinterpret_cast<vlVoid*>(p.pWriteSeekProc);
    case PROC_WRITE_SIZE:
        return reinterpret_cast<vlVoid*>(p.pWriteSizeProc);
    case PROC_WRITE_TELL:
        return reinterpret_cast<vlVoid*>(p.pWriteTellProc);
    default:
        return nullptr;
    }
}

// Returns a pointer to the codec's own record, which the caller must not free, or null for a
// format out of range. The range check comes first because the lookup takes the number as it is.
SVTFImageFormatInfo const* vlImageGetImageFormatInfo(VTFImageFormat format) {
    if (!ValidFormat(format)) return nullptr;
    // The C record has the same layout as the codec's description row.
    static_assert(sizeof(SVTFImageFormatInfo) == sizeof(Texcodex::SVTFImageFormatInfo));
    // The assertion above compares sizes only, so a reordering of fields in one of the two
    // structures would still compile; their order has to be kept equal by hand.
    return reinterpret_cast<SVTFImageFormatInfo const*>(&CVTFFile::GetImageFormatInfo(Format(format)));
}

// Copies the record into the caller's structure. The checks come before the copy because the
// lookup returns null for a bad format. On failure info is not written.
vlBool vlImageGetImageFormatInfoEx(VTFImageFormat format, SVTFImageFormatInfo* info) {
    if (!ValidFormat(format) || !info) return vlFalse;
    *info = *vlImageGetImageFormatInfo(format);
    return vlTrue;
}

vlUInt vlImageComputeImageSize(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmaps,
                               VTFImageFormat format) {
    return CVTFFile::ComputeImageSize(width, height, depth, mipmaps, Format(format));
}

vlUInt vlImageComputeMipmapCount(vlUInt width, vlUInt height, vlUInt depth) {
    return CVTFFile::ComputeMipmapCount(width, height, depth);
}

// The three outputs are optional, so a caller interested only in the width can pass null for the
// others.
vlVoid vlImageComputeMipmapDimensions(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmapLevel,
                                      vlUInt* mipmapWidth, vlUInt* mipmapHeight, vlUInt* mipmapDepth) {
    // The C++ function takes references, which cannot be null, so it fills these locals and they
    // are copied out where wanted.
    vlUInt w = 0, h = 0, d = 0;
    CVTFFile::ComputeMipmapDimensions(width, height, depth, mipmapLevel, w, h, d);
    if (mipmapWidth) *mipmapWidth = w;
    if (mipmapHeight) *mipmapHeight = h;
    if (mipmapDepth) *mipmapDepth = d;
}

vlUInt vlImageComputeMipmapSize(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmapLevel,
                                VTFImageFormat format) {
    return CVTFFile::ComputeMipmapSize(width, height, depth, mipmapLevel, Format(format));
}

// Checks both formats before the cast and returns vlFalse if either is out of range, leaving the
// last error as it was. The two functions below go through here with one side fixed to RGBA8888,
// so they share this check.
vlBool vlImageConvert(vlByte* source, vlByte* dest, vlUInt width, vlUInt height, VTFImageFormat sourceFormat,
                      VTFImageFormat destFormat) {
    if (!ValidFormat(sourceFormat) || !ValidFormat(destFormat)) return vlFalse;
    return CVTFFile::Convert(source, dest, width, height, Format(sourceFormat), Format(destFormat));
}

vlBool vlImageConvertToRGBA8888(vlByte* source, vlByte* dest, vlUInt width, vlUInt height,
                                VTFImageFormat sourceFormat) {
    return vlImageConvert(source, dest, width, height, sourceFormat, Texcodex::IMAGE_FORMAT_RGBA8888);
}

vlBool vlImageConvertFromRGBA8888(vlByte* source, vlByte* dest, vlUInt width, vlUInt height,
                                  VTFImageFormat destFormat) {
    return vlImageConvert(source, dest, width, height, Texcodex::IMAGE_FORMAT_RGBA8888, destFormat);
}

// Translates C arguments to C++ ones: enums by number, flags by comparing with 0 so that any
// non-zero value counts as true. Enum ranges are checked in CVTFFile::ConvertToNormalMap, and a
// null destRGBA8888 makes it overwrite the source.
vlBool vlImageConvertToNormalMap(vlByte* sourceRGBA8888, vlByte* destRGBA8888, vlUInt width, vlUInt height,
                                 VTFKernelFilter kernelFilter,
                                 VTFHeightConversionMethod heightConversionMethod,
                                 VTFNormalAlphaResult normalAlphaResult, vlBool minimumZ, vlSingle scale,
                                 vlBool wrap, vlBool invertX, vlBool invertY, vlBool invertZ) {
    return CVTFFile::ConvertToNormalMap(
        sourceRGBA8888, destRGBA8888, width, height, static_cast<Texcodex::tagVTFKernelFilter>(kernelFilter),
        static_cast<Texcodex::tagVTFHeightConversionMethod>(heightConversionMethod),
        static_cast<Texcodex::tagVTFNormalAlphaResult>(normalAlphaResult), minimumZ != 0, scale, wrap != 0,
        invertX != 0, invertY != 0, invertZ != 0);
}

// Filter ranges and target sizes are checked in CVTFFile::Resize, which accepts only power-of-two
// targets up to 32768 and sets the last error otherwise. The caller supplies a destination large
// enough for the new size.
vlBool vlImageResize(vlByte* sourceRGBA8888, vlByte* destRGBA8888, vlUInt width, vlUInt height,
                     vlUInt newWidth, vlUInt newHeight, VTFMipmapFilter resizeFilter,
                     VTFSharpenFilter sharpenFilter) {
    return CVTFFile::Resize(sourceRGBA8888, destRGBA8888, width, height, newWidth, newHeight,
                            static_cast<Texcodex::tagVTFMipmapFilter>(resizeFilter),
                            static_cast<Texcodex::tagVTFSharpenFilter>(sharpenFilter));
}

// Changes the caller's buffer in place; a gamma of 1 leaves it untouched.
vlVoid vlImageCorrectImageGamma(vlByte* dataRGBA8888, vlUInt width, vlUInt height, vlSingle gamma) {
    if (dataRGBA8888) CVTFFile::CorrectImageGamma(dataRGBA8888, width, height, gamma);
}

vlVoid vlImageComputeImageReflectivity(vlByte* dataRGBA8888, vlUInt width, vlUInt height, vlSingle* red,
                                       vlSingle* green, vlSingle* blue) {
    // Starting from 0 gives defined results when there is no image: the outputs are then set to
    // black. Each output pointer may be null.
    float r = 0, g = 0, b = 0;
    if (dataRGBA8888) CVTFFile::ComputeImageReflectivity(dataRGBA8888, width, height, r, g, b);
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

// Reverses the order of the rows in the caller's buffer, so calling it twice restores the image.
vlVoid vlImageFlipImage(vlByte* dataRGBA8888, vlUInt width, vlUInt height) {
    if (dataRGBA8888) CVTFFile::FlipImage(dataRGBA8888, width, height);
}

// Reverses the pixels within each row; the order of the rows stays the same.
vlVoid vlImageMirrorImage(vlByte* dataRGBA8888, vlUInt width, vlUInt height) {
    if (dataRGBA8888) CVTFFile::MirrorImage(dataRGBA8888, width, height);
}

} // extern "C"
