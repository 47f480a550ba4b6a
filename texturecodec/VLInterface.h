/*
 * Declares a C interface in which textures and materials are numbered handles, and most calls act
 * on whichever one is bound. The usual path is to create a handle, bind it, then load or create
 * its content, query or change it, and save. Binding and the stream procedures are shared library
 * state, so threads that use them must take turns over the whole sequence from bind to last use.
 * Options set here are read by later conversions, compressions and material parsing. C linkage
 * rules out overloads, which is why variants have names of their own.
 */
#ifndef TEXCODEX_VLINTERFACE_H
#define TEXCODEX_VLINTERFACE_H

/* The codec's plain function interface: texture and material handles over one library-wide
 * state, the options that conversion, compression and material parsing read, the
 * application's stream procedures and the last error. Usable from C and C++. */

#ifdef __cplusplus
extern "C" {
#endif

/* One byte wide, so converting an int keeps only its low eight bits: flags & 0x100 turns into 0
   when passed as a vlBool. Compare with zero first, and test results for non-zero rather than for
   equality with vlTrue. */
typedef unsigned char vlBool;
typedef char vlChar;
typedef unsigned char vlByte;
typedef signed short vlShort;
typedef unsigned short vlUShort;
typedef signed int vlInt;
typedef unsigned int vlUInt;
typedef signed long long vlLong;
typedef float vlSingle;
typedef double vlDouble;
typedef void vlVoid;

#define vlFalse 0
#define vlTrue 1

/* Image formats are the codec's format numbers (0 to 38, -1 for none). The RANGE enumerators
 * below only widen each enumeration so that any number passed in is one of its values. */
typedef vlInt VTFImageFormat;
typedef vlUInt VTFImageFlag;

/* The numbers run from 0 to 18 in the order of the fields of SLibraryOptions. Callers compile them
   in, so a new option belongs after VL_VMT_PARSE_MODE; inserting one earlier would renumber those
   behind it. */
typedef enum tagVLOption {
    VL_DXT_QUALITY = 0,
    VL_LUMINANCE_WEIGHT_R,
    VL_LUMINANCE_WEIGHT_G,
    VL_LUMINANCE_WEIGHT_B,
    VL_BLUESCREEN_MASK_R,
    VL_BLUESCREEN_MASK_G,
    VL_BLUESCREEN_MASK_B,
    VL_BLUESCREEN_CLEAR_R,
    VL_BLUESCREEN_CLEAR_G,
    VL_BLUESCREEN_CLEAR_B,
    VL_FP16_HDR_KEY,
    VL_FP16_HDR_SHIFT,
    VL_FP16_HDR_GAMMA,
    VL_UNSHARPEN_RADIUS,
    VL_UNSHARPEN_AMOUNT,
    VL_UNSHARPEN_THRESHOLD,
    VL_XSHARPEN_STRENGTH,
    VL_XSHARPEN_THRESHOLD,
    VL_VMT_PARSE_MODE,
    /* Written as a subtraction because 2147483648 does not fit an int, so a plain negated literal
       would have a wider type. */
    VL_OPTION_RANGE_MIN = -2147483647 - 1,
    VL_OPTION_RANGE_MAX = 2147483647
} VLOption;

/* Slot numbers for vlSetProc and vlGetProc. The write half is not the read half plus 6: reading
   has TELL 4 and SIZE 5, while writing has SIZE 10 and TELL 11. */
typedef enum tagVLProc {
    PROC_READ_CLOSE = 0,
    PROC_READ_OPEN,
    PROC_READ_READ,
    PROC_READ_SEEK,
    PROC_READ_TELL,
    PROC_READ_SIZE,
    PROC_WRITE_CLOSE,
    PROC_WRITE_OPEN,
    PROC_WRITE_WRITE,
    PROC_WRITE_SEEK,
    PROC_WRITE_SIZE,
    PROC_WRITE_TELL,
    /* Equals 12, the number of slots, and is not itself a procedure. */
    PROC_COUNT,
    PROC_RANGE_MIN = -2147483647 - 1,
    PROC_RANGE_MAX = 2147483647
} VLProc;

typedef enum tagVLSeekMode {
    SEEK_MODE_BEGIN = 0,
    SEEK_MODE_CURRENT,
    SEEK_MODE_END,
    SEEK_MODE_RANGE_MIN = -2147483647 - 1,
    SEEK_MODE_RANGE_MAX = 2147483647
} VLSeekMode;

/* Signatures for the slots of VLProc. The userData argument is the pointer given to the load or
   save call, which lets one set of procedures serve several streams. */
typedef vlVoid (*PReadCloseProc)(vlVoid* userData);
typedef vlBool (*PReadOpenProc)(vlVoid* userData);
typedef vlUInt (*PReadReadProc)(vlVoid* buffer, vlUInt count, vlVoid* userData);
/* The offset is signed and 64-bit, but the returned position is an unsigned 32-bit number, so a
   stream cannot report positions of 4 GiB or more. */
typedef vlUInt (*PReadSeekProc)(vlLong offset, VLSeekMode mode, vlVoid* userData);
typedef vlUInt (*PReadTellProc)(vlVoid* userData);
typedef vlUInt (*PReadSizeProc)(vlVoid* userData);
typedef vlVoid (*PWriteCloseProc)(vlVoid* userData);
typedef vlBool (*PWriteOpenProc)(vlVoid* userData);
typedef vlUInt (*PWriteWriteProc)(const vlVoid* buffer, vlUInt count, vlVoid* userData);
typedef vlUInt (*PWriteSeekProc)(vlLong offset, VLSeekMode mode, vlVoid* userData);
typedef vlUInt (*PWriteSizeProc)(vlVoid* userData);
typedef vlUInt (*PWriteTellProc)(vlVoid* userData);

/* Mipmap filters are the compressor's: 0 box, 1 triangle, 2 Kaiser. */
typedef enum tagVTFMipmapFilter {
    MIPMAP_FILTER_BOX = 0,
    MIPMAP_FILTER_TRIANGLE,
    MIPMAP_FILTER_KAISER,
    MIPMAP_FILTER_COUNT,
    MIPMAP_FILTER_RANGE_MAX = 2147483647
} VTFMipmapFilter;
typedef enum tagVTFSharpenFilter {
    SHARPEN_FILTER_NONE = 0,
    SHARPEN_FILTER_COUNT,
    SHARPEN_FILTER_RANGE_MAX = 2147483647
} VTFSharpenFilter;
typedef enum tagVTFKernelFilter {
    KERNEL_FILTER_4X = 0,
    KERNEL_FILTER_3X3,
    KERNEL_FILTER_5X5,
    KERNEL_FILTER_7X7,
    KERNEL_FILTER_COUNT,
    KERNEL_FILTER_RANGE_MAX = 2147483647
} VTFKernelFilter;
typedef enum tagVTFHeightConversionMethod {
    HEIGHT_CONVERSION_METHOD_ALPHA = 0,
    HEIGHT_CONVERSION_METHOD_AVERAGE_RGB,
    HEIGHT_CONVERSION_METHOD_COUNT,
    HEIGHT_CONVERSION_METHOD_RANGE_MAX = 2147483647
} VTFHeightConversionMethod;
typedef enum tagVTFNormalAlphaResult {
    NORMAL_ALPHA_RESULT_NOCHANGE = 0,
    NORMAL_ALPHA_RESULT_COUNT,
    NORMAL_ALPHA_RESULT_RANGE_MAX = 2147483647
} VTFNormalAlphaResult;
typedef enum tagVTFResizeMethod {
    RESIZE_NEAREST_POWER2 = 0,
    RESIZE_BIGGEST_POWER2,
    RESIZE_SMALLEST_POWER2,
    RESIZE_SET,
    RESIZE_COUNT,
    RESIZE_RANGE_MAX = 2147483647
} VTFResizeMethod;

/* Creation options; vlImageCreateDefaultCreateStructure writes the start values. */
#pragma pack(push, 1)
typedef struct tagSVLCreateOptions {
    /* Packing removes the padding, so the fields after a vlBool can be unaligned: bMipmaps is at
       byte 36 and MipmapFilter at 37, and the whole structure takes 105 bytes. Bindings in other
       languages must use the same packing, and code should copy such a field rather than take a
       pointer to it. */
    vlUInt uiVersion[2];
    VTFImageFormat ImageFormat;
    vlUInt uiFlags;
    vlUInt uiStartFrame;
    vlSingle sBumpScale;
    vlSingle sReflectivity[3];
    vlBool bMipmaps;
    /* Filters and methods are stored as plain 32-bit integers instead of enumerations, which keeps
       the layout independent of the size a compiler picks for an enum. */
    vlUInt MipmapFilter;
    vlUInt MipmapSharpenFilter;
    vlBool bThumbnail;
    vlBool bReflectivity;
    vlBool bResize;
    vlInt ResizeMethod;
    vlUInt ResizeFilter;
    vlUInt ResizeSharpenFilter;
    vlUInt uiResizeWidth;
    vlUInt uiResizeHeight;
    vlBool bResizeClamp;
    vlUInt uiResizeClampWidth;
    vlUInt uiResizeClampHeight;
    vlBool bGammaCorrection;
    vlSingle sGammaCorrection;
    vlBool bNormalMap;
    vlUInt KernelFilter;
    vlUInt HeightConversionMethod;
    vlUInt NormalAlphaResult;
    vlBool bNormalMinimumZ;
    vlSingle sNormalScale;
    vlBool bNormalWrap;
    vlBool bNormalInvertX;
    vlBool bNormalInvertY;
    vlBool bNormalInvertZ;
    vlBool bSphereMap;
} SVTFCreateOptions;

/* One row of the format description table. */
typedef struct tagSVLImageFormatInfo {
    /* The pointer makes the row's size depend on the platform: 34 bytes with 64-bit pointers, 30
       with 32-bit ones. */
    const vlChar* lpName;
    vlUInt uiBitsPerPixel;
    vlUInt uiBytesPerPixel;
    vlUInt uiRedBitsPerPixel;
    vlUInt uiGreenBitsPerPixel;
    vlUInt uiBlueBitsPerPixel;
    vlUInt uiAlphaBitsPerPixel;
    vlBool bIsCompressed;
    vlBool bIsSupported;
} SVTFImageFormatInfo;
#pragma pack(pop)

/* Material cursor node types. */
typedef enum tagVMTNodeTypeC {
    /* A group has separate types for its start and its end, so a switch over node types has to
       handle both. There are no range enumerators here because this type is only returned, not
       passed in. */
    VL_NODE_TYPE_GROUP = 0,
    VL_NODE_TYPE_GROUP_END,
    VL_NODE_TYPE_STRING,
    VL_NODE_TYPE_INTEGER,
    VL_NODE_TYPE_SINGLE,
    VL_NODE_TYPE_COUNT
} VMTNodeType;

/* Library. */
vlUInt vlGetVersion(void);
const vlChar* vlGetVersionString(void);
/* The codec keeps its message per thread and the next failure there replaces it, so ask on the
   thread that failed, before making further calls. */
const vlChar* vlGetLastError(void);
vlBool vlInitialize(void);
vlVoid vlShutdown(void);

/* Three pairs of accessors share one option enumeration, and the compiler cannot check the
   pairing. Choose by the type of the setting: VL_DXT_QUALITY is an integer, VL_FP16_HDR_KEY a
   float. */
vlBool vlGetBoolean(VLOption option);
vlVoid vlSetBoolean(VLOption option, vlBool value);
vlInt vlGetInteger(VLOption option);
vlVoid vlSetInteger(VLOption option, vlInt value);
vlSingle vlGetFloat(VLOption option);
vlVoid vlSetFloat(VLOption option, vlSingle value);

/* The procedure travels as an untyped pointer, so nothing checks its signature. It must match the
   typedef for the slot, such as PReadSeekProc for PROC_READ_SEEK; a mismatch shows only when it is
   called. */
vlVoid vlSetProc(VLProc proc, vlVoid* function);
vlVoid* vlGetProc(VLProc proc);

/* Texture handles. */
vlBool vlImageIsBound(void);
/* Selects the texture that the calls without a handle parameter work on. */
vlBool vlBindImage(vlUInt image);
vlBool vlCreateImage(vlUInt* image);
vlVoid vlDeleteImage(vlUInt image);

/* Bound texture. */
vlVoid vlImageCreateDefaultCreateStructure(SVTFCreateOptions* createOptions);
vlBool vlImageCreate(vlUInt width, vlUInt height, vlUInt frames, vlUInt faces, vlUInt slices,
                     VTFImageFormat format, vlBool thumbnail, vlBool mipmaps, vlBool clear);
vlBool vlImageCreateSingle(vlUInt width, vlUInt height, vlByte* data, SVTFCreateOptions* createOptions);
/* Takes an array of buffer pointers. Neither the length of the array nor the size of a buffer is
   passed, so the caller must make both agree with the counts and dimensions given. */
vlBool vlImageCreateMultiple(vlUInt width, vlUInt height, vlUInt frames, vlUInt faces, vlUInt slices,
                             vlByte** data, SVTFCreateOptions* createOptions);
vlVoid vlImageDestroy(void);
vlBool vlImageIsLoaded(void);
vlBool vlImageLoad(const vlChar* fileName, vlBool headerOnly);
vlBool vlImageLoadLump(const vlVoid* data, vlUInt size, vlBool headerOnly);
/* Set the PROC_READ slots before this call; saving through procedures uses the PROC_WRITE ones. */
vlBool vlImageLoadProc(vlVoid* userData, vlBool headerOnly);
vlBool vlImageSave(const vlChar* fileName);
vlBool vlImageSaveLump(vlVoid* data, vlUInt capacity, vlUInt* size);
vlBool vlImageSaveProc(vlVoid* userData);

vlBool vlImageGetHasImage(void);
vlUInt vlImageGetMajorVersion(void);
vlUInt vlImageGetMinorVersion(void);
vlUInt vlImageGetSize(void);
vlUInt vlImageGetWidth(void);
vlUInt vlImageGetHeight(void);
vlUInt vlImageGetDepth(void);
vlUInt vlImageGetFrameCount(void);
vlUInt vlImageGetFaceCount(void);
vlUInt vlImageGetMipmapCount(void);
vlUInt vlImageGetStartFrame(void);
vlVoid vlImageSetStartFrame(vlUInt startFrame);
vlUInt vlImageGetFlags(void);
vlVoid vlImageSetFlags(vlUInt flags);
vlBool vlImageGetFlag(VTFImageFlag flag);
vlVoid vlImageSetFlag(VTFImageFlag flag, vlBool state);
vlSingle vlImageGetBumpmapScale(void);
vlVoid vlImageSetBumpmapScale(vlSingle bumpmapScale);
vlVoid vlImageGetReflectivity(vlSingle* red, vlSingle* green, vlSingle* blue);
vlVoid vlImageSetReflectivity(vlSingle red, vlSingle green, vlSingle blue);
VTFImageFormat vlImageGetFormat(void);
/* Returns no length; vlImageComputeMipmapSize gives the size of a level from its dimensions and
   format. */
vlByte* vlImageGetData(vlUInt frame, vlUInt face, vlUInt slice, vlUInt mipmapLevel);
vlVoid vlImageSetData(vlUInt frame, vlUInt face, vlUInt slice, vlUInt mipmapLevel, vlByte* data);

vlBool vlImageGetHasThumbnail(void);
vlUInt vlImageGetThumbnailWidth(void);
vlUInt vlImageGetThumbnailHeight(void);
VTFImageFormat vlImageGetThumbnailFormat(void);
vlByte* vlImageGetThumbnailData(void);
vlVoid vlImageSetThumbnailData(vlByte* data);

vlBool vlImageGetSupportsResources(void);
vlUInt vlImageGetResourceCount(void);
vlUInt vlImageGetResourceType(vlUInt index);
vlBool vlImageGetHasResource(vlUInt type);
vlVoid* vlImageGetResourceData(vlUInt type, vlUInt* size);
vlVoid* vlImageSetResourceData(vlUInt type, vlUInt size, vlVoid* data);

vlBool vlImageGenerateMipmaps(vlUInt frame, vlUInt face, VTFMipmapFilter mipmapFilter,
                              VTFSharpenFilter sharpenFilter);
vlBool vlImageGenerateAllMipmaps(VTFMipmapFilter mipmapFilter, VTFSharpenFilter sharpenFilter);
vlBool vlImageGenerateThumbnail(void);
vlBool vlImageGenerateNormalMap(vlUInt frame, VTFKernelFilter kernelFilter,
                                VTFHeightConversionMethod heightConversionMethod,
                                VTFNormalAlphaResult normalAlphaResult);
vlBool vlImageGenerateAllNormalMaps(VTFKernelFilter kernelFilter,
                                    VTFHeightConversionMethod heightConversionMethod,
                                    VTFNormalAlphaResult normalAlphaResult);
vlBool vlImageGenerateSphereMap(void);
vlBool vlImageComputeReflectivity(void);

/* Static helpers: no bound texture needed. */
SVTFImageFormatInfo const* vlImageGetImageFormatInfo(VTFImageFormat format);
vlBool vlImageGetImageFormatInfoEx(VTFImageFormat format, SVTFImageFormatInfo* info);
/* Sizes come back as 32-bit numbers, which cannot express 4 GiB: 32768 x 32768 in RGBA8888 would
   be exactly 2^32 bytes. */
vlUInt vlImageComputeImageSize(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmaps,
                               VTFImageFormat format);
vlUInt vlImageComputeMipmapCount(vlUInt width, vlUInt height, vlUInt depth);
vlVoid vlImageComputeMipmapDimensions(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmapLevel,
                                      vlUInt* mipmapWidth, vlUInt* mipmapHeight, vlUInt* mipmapDepth);
vlUInt vlImageComputeMipmapSize(vlUInt width, vlUInt height, vlUInt depth, vlUInt mipmapLevel,
                                VTFImageFormat format);
vlBool vlImageConvert(vlByte* source, vlByte* dest, vlUInt width, vlUInt height, VTFImageFormat sourceFormat,
                      VTFImageFormat destFormat);
/* The destination takes four bytes a pixel, so 256 x 256 needs 262144 bytes. No capacity is passed
   to check against. */
vlBool vlImageConvertToRGBA8888(vlByte* source, vlByte* dest, vlUInt width, vlUInt height,
                                VTFImageFormat sourceFormat);
vlBool vlImageConvertFromRGBA8888(vlByte* source, vlByte* dest, vlUInt width, vlUInt height,
                                  VTFImageFormat destFormat);
vlBool vlImageConvertToNormalMap(vlByte* sourceRGBA8888, vlByte* destRGBA8888, vlUInt width, vlUInt height,
                                 VTFKernelFilter kernelFilter,
                                 VTFHeightConversionMethod heightConversionMethod,
                                 VTFNormalAlphaResult normalAlphaResult, vlBool minimumZ, vlSingle scale,
                                 vlBool wrap, vlBool invertX, vlBool invertY, vlBool invertZ);
/* The destination is sized by the new dimensions, not the old: enlarging to 512 x 256 needs 512 *
   256 * 4 = 524288 bytes. */
vlBool vlImageResize(vlByte* sourceRGBA8888, vlByte* destRGBA8888, vlUInt width, vlUInt height,
                     vlUInt newWidth, vlUInt newHeight, VTFMipmapFilter resizeFilter,
                     VTFSharpenFilter sharpenFilter);
vlVoid vlImageCorrectImageGamma(vlByte* dataRGBA8888, vlUInt width, vlUInt height, vlSingle gamma);
vlVoid vlImageComputeImageReflectivity(vlByte* dataRGBA8888, vlUInt width, vlUInt height, vlSingle* red,
                                       vlSingle* green, vlSingle* blue);
/* There is no destination parameter, so the picture is changed in place; copy it first if the
   original is still needed. */
vlVoid vlImageFlipImage(vlByte* dataRGBA8888, vlUInt width, vlUInt height);
vlVoid vlImageMirrorImage(vlByte* dataRGBA8888, vlUInt width, vlUInt height);

/* Material handles. */
vlBool vlMaterialIsBound(void);
vlBool vlBindMaterial(vlUInt material);
vlBool vlCreateMaterial(vlUInt* material);
vlVoid vlDeleteMaterial(vlUInt material);

/* Bound material. */
vlBool vlMaterialCreate(const vlChar* root);
vlVoid vlMaterialDestroy(void);
vlBool vlMaterialIsLoaded(void);
vlBool vlMaterialLoad(const vlChar* fileName);
vlBool vlMaterialLoadLump(const vlVoid* data, vlUInt size);
vlBool vlMaterialLoadProc(vlVoid* userData);
vlBool vlMaterialSave(const vlChar* fileName);
vlBool vlMaterialSaveLump(vlVoid* data, vlUInt capacity, vlUInt* size);
vlBool vlMaterialSaveProc(vlVoid* userData);

/* Cursor over the bound material's tree. */
vlBool vlMaterialGetFirstNode(void);
/* The cursor's position is hidden state of the interface: the moving calls return only whether
   they succeeded, and the node calls below take no node argument. Check the result of a move
   before reading or changing a node. */
vlBool vlMaterialGetLastNode(void);
vlBool vlMaterialGetNextNode(void);
vlBool vlMaterialGetPreviousNode(void);
vlBool vlMaterialGetParentNode(void);
vlBool vlMaterialGetChildNode(const vlChar* childName);
const vlChar* vlMaterialGetNodeName(void);
vlVoid vlMaterialSetNodeName(const vlChar* name);
/* Ask for the type first, then use the string, integer or single accessor that matches it. */
VMTNodeType vlMaterialGetNodeType(void);
const vlChar* vlMaterialGetNodeString(void);
vlVoid vlMaterialSetNodeString(const vlChar* value);
vlInt vlMaterialGetNodeInteger(void);
vlVoid vlMaterialSetNodeInteger(vlInt value);
vlSingle vlMaterialGetNodeSingle(void);
vlVoid vlMaterialSetNodeSingle(vlSingle value);
/* The four adding calls return nothing, neither a status nor the new node. */
vlVoid vlMaterialAddNodeString(const vlChar* name, const vlChar* value);
vlVoid vlMaterialAddNodeInteger(const vlChar* name, vlInt value);
vlVoid vlMaterialAddNodeSingle(const vlChar* name, vlSingle value);
vlVoid vlMaterialAddNodeGroup(const vlChar* name);

#ifdef __cplusplus
}
#endif

#endif
