// The vl* functions over texture handles and the bound texture.

#include "LibraryState.h"
#include "texturecodec/Error.h"
#include "texturecodec/VLInterface.h"

namespace {

using Texcodex::CVTFFile;
using Texcodex::Library::State;

// Failures in this half of the API come back as a false result, with the reason left in
// LastError() for the caller to read.
void SetError(const char* message) {
    Texcodex::LastError().Set(message);
}

// The bound texture, or none; `report` records "No image bound." when there is none.
CVTFFile* Bound(bool report = false) {
    // The quiet form suits getters and setters, which fall back to a default or do nothing.
    // Creating, loading and saving pass true, so the caller can learn why the call returned
    // vlFalse.
    CVTFFile* image = State().lpImage;
    if (!image && report) SetError("No image bound.");
    return image;
}

// Comes before a use of State().lpImageVector in the functions that hand out or bind handles,
// because that pointer is dereferenced without a null test of its own.
bool RequireInitialized() {
    if (!State().bInitialized) {
        SetError("Texcodex not initialized.");
        return false;
    }
    return true;
}

// A plain cast with no range check or lookup, so the C and C++ format values must agree number for
// number. An out-of-range value passes through unchanged.
Texcodex::tagVTFImageFormat Format(VTFImageFormat format) {
    return static_cast<Texcodex::tagVTFImageFormat>(format);
}

// The C and C++ option structs are separate types, so the fields are carried over one by one. A
// field added to both must also be added here, or the caller's setting is dropped and the C++
// struct's own initial value is used.
Texcodex::SVTFCreateOptions ToCreateOptions(const SVTFCreateOptions& in) {
    Texcodex::SVTFCreateOptions out;
    out.uiVersion[0] = in.uiVersion[0];
    out.uiVersion[1] = in.uiVersion[1];
    out.ImageFormat = Format(in.ImageFormat);
    out.uiFlags = in.uiFlags;
    out.uiStartFrame = in.uiStartFrame;
    out.sBumpScale = in.sBumpScale;
    for (int i = 0; i < 3; ++i)
        out.sReflectivity[i] = in.sReflectivity[i];
    // Comparing with 0 turns each vlBool into a real bool, so a caller passing 2 gets true just as
    // with 1.
    out.bMipmaps = in.bMipmaps != 0;
    // The enum casts here and below keep the number as it is, so both sets of enumerators must
    // stay in the same order with the same values.
    out.MipmapFilter = static_cast<Texcodex::tagVTFMipmapFilter>(in.MipmapFilter);
    out.MipmapSharpenFilter = static_cast<Texcodex::tagVTFSharpenFilter>(in.MipmapSharpenFilter);
    out.bThumbnail = in.bThumbnail != 0;
    out.bReflectivity = in.bReflectivity != 0;
    out.bResize = in.bResize != 0;
    out.ResizeMethod = static_cast<Texcodex::tagVTFResizeMethod>(in.ResizeMethod);
    out.ResizeFilter = static_cast<Texcodex::tagVTFMipmapFilter>(in.ResizeFilter);
    out.ResizeSharpenFilter = static_cast<Texcodex::tagVTFSharpenFilter>(in.ResizeSharpenFilter);
    out.uiResizeWidth = in.uiResizeWidth;
    out.uiResizeHeight = in.uiResizeHeight;
    out.bResizeClamp = in.bResizeClamp != 0;
    out.uiResizeClampWidth = in.uiResizeClampWidth;
    out.uiResizeClampHeight = in.uiResizeClampHeight;
    out.bGammaCorrection = in.bGammaCorrection != 0;
    out.sGammaCorrection = in.sGammaCorrection;
    out.bNormalMap = in.bNormalMap != 0;
    out.KernelFilter = static_cast<Texcodex::tagVTFKernelFilter>(in.KernelFilter);
    out.HeightConversionMethod =
        static_cast<Texcodex::tagVTFHeightConversionMethod>(in.HeightConversionMethod);
    out.NormalAlphaResult = static_cast<Texcodex::tagVTFNormalAlphaResult>(in.NormalAlphaResult);
    out.bNormalMinimumZ = in.bNormalMinimumZ != 0;
    out.sNormalScale = in.sNormalScale;
    out.bNormalWrap = in.bNormalWrap != 0;
    out.bNormalInvertX = in.bNormalInvertX != 0;
    out.bNormalInvertY = in.bNormalInvertY != 0;
    out.bNormalInvertZ = in.bNormalInvertZ != 0;
    out.bSphereMap = in.bSphereMap != 0;
    return out;
}

} // namespace

extern "C" {

// vlFalse can mean either "not initialized" or "nothing bound". Only the first records an error,
// since asking the question with no image bound is a normal use.
vlBool vlImageIsBound(void) {
    if (!RequireInitialized()) return vlFalse;
    return State().lpImage != nullptr;
}

// A handle is an index into lpImageVector, and a null slot marks a deleted image. With three
// slots, handle 3 fails the size test, and handle 1 fails the null test once it has been deleted.
// On failure the earlier binding stays in place.
vlBool vlBindImage(vlUInt image) {
    if (!RequireInitialized()) return vlFalse;
    auto& images = *State().lpImageVector;
    if (image >= images.size() || !images[image]) {
        SetError("Invalid image.");
        return vlFalse;
    }
    // Only the raw pointer is copied. The object still belongs to the vector slot, which is why
    // vlDeleteImage has to clear this binding itself.
    State().lpImage = images[image];
    return vlTrue;
}

// The new image is not bound; the caller passes the returned handle to vlBindImage before using
// the functions that work on the bound image.
vlBool vlCreateImage(vlUInt* image) {
    if (!RequireInitialized()) return vlFalse;
    auto& images = *State().lpImageVector;
    images.push_back(new CVTFFile());
    // The handle is the index of the slot just added, so the first image gets 0 and 0 is a valid
    // handle. Slots emptied by vlDeleteImage are not filled again here, so an old handle does not
    // come to mean a new image.
    if (image) *image = static_cast<vlUInt>(images.size() - 1);
    return vlTrue;
}

// An unknown or already deleted handle is ignored without recording an error, so deleting the same
// handle twice does nothing the second time.
vlVoid vlDeleteImage(vlUInt image) {
    if (!State().bInitialized) return;
    auto& images = *State().lpImageVector;
    if (image >= images.size() || !images[image]) return;
    // Must happen while the pointer can still be compared, before the delete. Otherwise Bound()
    // would go on returning a freed object.
    if (State().lpImage == images[image]) State().lpImage = nullptr;
    delete images[image];
    // The slot is emptied, not erased, because erasing would shift later handles. After deleting
    // handle 1 of 0, 1 and 2, handle 2 still names the same image.
    images[image] = nullptr;
}

// Needs neither initialization nor a bound image, as it writes only to the caller's struct.
// Callers can start from these values and change just the fields they care about before calling
// vlImageCreateSingle or vlImageCreateMultiple.
vlVoid vlImageCreateDefaultCreateStructure(SVTFCreateOptions* o) {
    if (!o) return;
    *o = SVTFCreateOptions{};
    // The whole struct has just been value-initialized, so a field not named below holds a defined
    // value and not leftover memory.
    o->uiVersion[0] = 7;
    o->uiVersion[1] = 4;
    // The C++ enumerator is assigned without a cast, which works because VTFImageFormat is an
    // integer type on the C side. The format getters rely on the same thing to return -1.
    o->ImageFormat = Texcodex::IMAGE_FORMAT_RGBA8888;
    o->uiFlags = 0;
    o->uiStartFrame = 0;
    o->sBumpScale = 1.0f;
    o->sReflectivity[0] = o->sReflectivity[1] = o->sReflectivity[2] = 1.0f;
    o->bMipmaps = vlTrue;
    o->MipmapFilter = MIPMAP_FILTER_BOX;
    o->MipmapSharpenFilter = SHARPEN_FILTER_NONE;
    o->bThumbnail = vlTrue;
    o->bReflectivity = vlTrue;
    // Resizing starts off, yet the method, filter and clamp values that go with it are still
    // filled in, so a caller can switch it on without leaving them unset.
    o->bResize = vlFalse;
    o->ResizeMethod = RESIZE_NEAREST_POWER2;
    o->ResizeFilter = MIPMAP_FILTER_TRIANGLE;
    o->ResizeSharpenFilter = SHARPEN_FILTER_NONE;
    o->uiResizeWidth = 0;
    o->uiResizeHeight = 0;
    o->bResizeClamp = vlTrue;
    o->uiResizeClampWidth = 4096;
    o->uiResizeClampHeight = 4096;
    o->bGammaCorrection = vlFalse;
    o->sGammaCorrection = 2.0f;
    o->bNormalMap = vlFalse;
    o->KernelFilter = KERNEL_FILTER_4X;
    o->HeightConversionMethod = HEIGHT_CONVERSION_METHOD_AVERAGE_RGB;
    o->NormalAlphaResult = NORMAL_ALPHA_RESULT_NOCHANGE;
    o->bNormalMinimumZ = vlFalse;
    o->sNormalScale = 2.0f;
    o->bNormalWrap = vlFalse;
    o->bNormalInvertX = vlFalse;
    o->bNormalInvertY = vlFalse;
    o->bNormalInvertZ = vlFalse;
    o->bSphereMap = vlTrue;
}

vlBool vlImageCreate(vlUInt width, vlUInt height, vlUInt frames, vlUInt faces, vlUInt slices,
                     VTFImageFormat format, vlBool thumbnail, vlBool mipmaps, vlBool clear) {
    // The && stops at a null image, so Create runs only on a bound object, and its result becomes
    // the return value.
    CVTFFile* image = Bound(true);
    return image && image->Create(width, height, frames, faces, slices, Format(format), thumbnail != 0,
                                  mipmaps != 0, clear != 0);
}

vlBool vlImageCreateSingle(vlUInt width, vlUInt height, vlByte* data, SVTFCreateOptions* createOptions) {
    CVTFFile* image = Bound(true);
    // Missing options give vlFalse without an error text from this function, unlike an unbound
    // image, which has already been reported by Bound(true).
    if (!image || !createOptions) return vlFalse;
    return image->Create(width, height, data, ToCreateOptions(*createOptions));
}

vlBool vlImageCreateMultiple(vlUInt width, vlUInt height, vlUInt frames, vlUInt faces, vlUInt slices,
                             vlByte** data, SVTFCreateOptions* createOptions) {
    CVTFFile* image = Bound(true);
    if (!image || !createOptions) return vlFalse;
    // The options are converted into a temporary, so the caller's struct is not changed. The data
    // pointer array goes on to Create untested.
    return image->Create(width, height, frames, faces, slices, data, ToCreateOptions(*createOptions));
}

vlVoid vlImageDestroy(void) {
    // Calls Destroy() on the object but does not delete it. The handle stays valid and bound, so
    // the same image can be created or loaded again; vlDeleteImage is what ends the handle.
    if (CVTFFile* image = Bound()) image->Destroy();
}

vlBool vlImageIsLoaded(void) {
    CVTFFile* image = Bound(true);
    // An image that is bound but not loaded also gives vlFalse, but without an error from here.
    return image && image->IsLoaded();
}

vlBool vlImageLoad(const vlChar* fileName, vlBool headerOnly) {
    CVTFFile* image = Bound(true);
    // The argument types pick the Load overload: a character pointer means a file name, while the
    // lump and user data versions pass void pointers.
    return image && image->Load(fileName, headerOnly != 0);
}

vlBool vlImageLoadLump(const vlVoid* data, vlUInt size, vlBool headerOnly) {
    CVTFFile* image = Bound(true);
    return image && image->Load(data, size, headerOnly != 0);
}

vlBool vlImageLoadProc(vlVoid* userData, vlBool headerOnly) {
    CVTFFile* image = Bound(true);
    // userData must stay a void pointer. Cast to a character pointer, it would select the file
    // name overload instead.
    return image && image->Load(userData, headerOnly != 0);
}

vlBool vlImageSave(const vlChar* fileName) {
    CVTFFile* image = Bound(true);
    return image && image->Save(fileName);
}

vlBool vlImageSaveLump(vlVoid* data, vlUInt capacity, vlUInt* size) {
    CVTFFile* image = Bound(true);
    if (!image) return vlFalse;
    // Starts at 0 so that *size is defined even if Save fails before setting it. The count is
    // copied out on failure as well, so callers must test the result and not the size. With no
    // image bound, *size is left untouched.
    vlUInt written = 0;
    bool saved = image->Save(data, capacity, written);
    if (size) *size = written;
    return saved;
}

vlBool vlImageSaveProc(vlVoid* userData) {
    CVTFFile* image = Bound(true);
    return image && image->Save(userData);
}

// Each use expands to a function without parameters that calls one method on the bound image, or
// returns the last argument when nothing is bound. No error is recorded, so a caller who must tell
// an unbound image from a real 0 has to ask vlImageIsBound first.
#define TW_BOUND_GETTER(type, name, call, none)                                                              \
    type name(void) {                                                                                        \
        CVTFFile* image = Bound();                                                                           \
        return image ? static_cast<type>(image->call()) : (none);                                            \
    }

// The two format entries use -1 as their unbound result, where the other numeric ones use 0. The
// last three entries fit the same shape but start work on the image, so they are not plain reads.
TW_BOUND_GETTER(vlBool, vlImageGetHasImage, GetHasImage, vlFalse)
TW_BOUND_GETTER(vlUInt, vlImageGetMajorVersion, GetMajorVersion, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetMinorVersion, GetMinorVersion, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetSize, GetSize, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetWidth, GetWidth, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetHeight, GetHeight, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetDepth, GetDepth, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetFrameCount, GetFrameCount, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetFaceCount, GetFaceCount, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetMipmapCount, GetMipmapCount, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetStartFrame, GetStartFrame, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetFlags, GetFlags, 0)
TW_BOUND_GETTER(vlSingle, vlImageGetBumpmapScale, GetBumpmapScale, 0.0f)
TW_BOUND_GETTER(VTFImageFormat, vlImageGetFormat, GetFormat, -1)
TW_BOUND_GETTER(vlBool, vlImageGetHasThumbnail, GetHasThumbnail, vlFalse)
TW_BOUND_GETTER(vlUInt, vlImageGetThumbnailWidth, GetThumbnailWidth, 0)
TW_BOUND_GETTER(vlUInt, vlImageGetThumbnailHeight, GetThumbnailHeight, 0)
TW_BOUND_GETTER(VTFImageFormat, vlImageGetThumbnailFormat, GetThumbnailFormat, -1)
TW_BOUND_GETTER(vlBool, vlImageGetSupportsResources, GetSupportsResources, vlFalse)
TW_BOUND_GETTER(vlUInt, vlImageGetResourceCount, GetResourceCount, 0)
TW_BOUND_GETTER(vlBool, vlImageGenerateThumbnail, GenerateThumbnail, vlFalse)
TW_BOUND_GETTER(vlBool, vlImageGenerateSphereMap, GenerateSphereMap, vlFalse)
TW_BOUND_GETTER(vlBool, vlImageComputeReflectivity, ComputeReflectivity, vlFalse)
#undef TW_BOUND_GETTER

vlVoid vlImageSetStartFrame(vlUInt startFrame) {
    // With nothing bound the setters drop the value silently, and being void they give the caller
    // no sign of it.
    if (CVTFFile* image = Bound()) image->SetStartFrame(startFrame);
}

vlVoid vlImageSetFlags(vlUInt flags) {
    if (CVTFFile* image = Bound()) image->SetFlags(flags);
}

vlBool vlImageGetFlag(VTFImageFlag flag) {
    CVTFFile* image = Bound();
    // A cleared flag and an unbound image both read as vlFalse.
    return image && image->GetFlag(static_cast<Texcodex::tagVTFImageFlag>(flag));
}

vlVoid vlImageSetFlag(VTFImageFlag flag, vlBool state) {
    if (CVTFFile* image = Bound()) image->SetFlag(static_cast<Texcodex::tagVTFImageFlag>(flag), state != 0);
}

vlVoid vlImageSetBumpmapScale(vlSingle bumpmapScale) {
    if (CVTFFile* image = Bound()) image->SetBumpmapScale(bumpmapScale);
}

vlVoid vlImageGetReflectivity(vlSingle* red, vlSingle* green, vlSingle* blue) {
    // Zeros are set first so that an unbound image yields 0, 0, 0 instead of uninitialized values.
    // GetReflectivity fills these locals, which lets each output pointer be null on its own when
    // the caller wants only some channels.
    float r = 0, g = 0, b = 0;
    if (CVTFFile* image = Bound()) image->GetReflectivity(r, g, b);
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

vlVoid vlImageSetReflectivity(vlSingle red, vlSingle green, vlSingle blue) {
    if (CVTFFile* image = Bound()) image->SetReflectivity(red, green, blue);
}

vlByte* vlImageGetData(vlUInt frame, vlUInt face, vlUInt slice, vlUInt mipmapLevel) {
    CVTFFile* image = Bound();
    // Hands on the pointer from GetData as it is, without making a copy here. The indexes are not
    // checked at this level.
    return image ? image->GetData(frame, face, slice, mipmapLevel) : nullptr;
}

vlVoid vlImageSetData(vlUInt frame, vlUInt face, vlUInt slice, vlUInt mipmapLevel, vlByte* data) {
    if (CVTFFile* image = Bound()) image->SetData(frame, face, slice, mipmapLevel, data);
}

vlByte* vlImageGetThumbnailData(void) {
    CVTFFile* image = Bound();
    return image ? image->GetThumbnailData() : nullptr;
}

vlVoid vlImageSetThumbnailData(vlByte* data) {
    if (CVTFFile* image = Bound()) image->SetThumbnailData(data);
}

vlUInt vlImageGetResourceType(vlUInt index) {
    CVTFFile* image = Bound();
    // 0 stands for "nothing bound"; the index itself is passed on unchecked.
    return image ? image->GetResourceType(index) : 0;
}

vlBool vlImageGetHasResource(vlUInt type) {
    CVTFFile* image = Bound();
    return image && image->GetHasResource(type);
}

vlVoid* vlImageGetResourceData(vlUInt type, vlUInt* size) {
    CVTFFile* image = Bound();
    // Preset so that an unbound image reports a null pointer together with size 0. The size
    // pointer may be null if the caller wants only the data.
    vlUInt found = 0;
    vlVoid* data = image ? image->GetResourceData(type, found) : nullptr;
    if (size) *size = found;
    return data;
}

vlVoid* vlImageSetResourceData(vlUInt type, vlUInt size, vlVoid* data) {
    CVTFFile* image = Bound();
    return image ? image->SetResourceData(type, size, data) : nullptr;
}

vlBool vlImageGenerateMipmaps(vlUInt frame, vlUInt face, VTFMipmapFilter mipmapFilter,
                              VTFSharpenFilter sharpenFilter) {
    CVTFFile* image = Bound();
    // Works on the one frame and face given. vlImageGenerateAllMipmaps reaches the overload
    // without those two arguments, so the argument count alone decides which one runs.
    return image &&
           image->GenerateMipmaps(frame, face, static_cast<Texcodex::tagVTFMipmapFilter>(mipmapFilter),
                                  static_cast<Texcodex::tagVTFSharpenFilter>(sharpenFilter));
}

vlBool vlImageGenerateAllMipmaps(VTFMipmapFilter mipmapFilter, VTFSharpenFilter sharpenFilter) {
    CVTFFile* image = Bound();
    return image && image->GenerateMipmaps(static_cast<Texcodex::tagVTFMipmapFilter>(mipmapFilter),
                                           static_cast<Texcodex::tagVTFSharpenFilter>(sharpenFilter));
}

vlBool vlImageGenerateNormalMap(vlUInt frame, VTFKernelFilter kernelFilter,
                                VTFHeightConversionMethod heightConversionMethod,
                                VTFNormalAlphaResult normalAlphaResult) {
    CVTFFile* image = Bound();
    // The leading frame argument selects the single-frame overload; vlImageGenerateAllNormalMaps
    // leaves it out. Neither records an error here when no image is bound.
    return image && image->GenerateNormalMap(
                        frame, static_cast<Texcodex::tagVTFKernelFilter>(kernelFilter),
                        static_cast<Texcodex::tagVTFHeightConversionMethod>(heightConversionMethod),
                        static_cast<Texcodex::tagVTFNormalAlphaResult>(normalAlphaResult));
}

vlBool vlImageGenerateAllNormalMaps(VTFKernelFilter kernelFilter,
                                    VTFHeightConversionMethod heightConversionMethod,
                                    VTFNormalAlphaResult normalAlphaResult) {
    CVTFFile* image = Bound();
    return image && image->GenerateNormalMap(
                        static_cast<Texcodex::tagVTFKernelFilter>(kernelFilter),
                        static_cast<Texcodex::tagVTFHeightConversionMethod>(heightConversionMethod),
                        static_cast<Texcodex::tagVTFNormalAlphaResult>(normalAlphaResult));
}

} // extern "C"
