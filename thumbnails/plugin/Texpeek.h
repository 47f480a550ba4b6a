#pragma once

/* Texpeek: the thumbnail and preview generator for VTF and DDS files, as a plug-in library.
 * A host finds QuickLookGeneratorPluginFactory by name, makes an instance for the generator
 * type, queries it for the callbacks interface and releases it when done. */

#include "thumbnails/host/TWQuickLook.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TEXPEEK_EXPORT __attribute__((visibility("default")))

/* E512A648-A191-48BE-9C71-69C1CE55CB6B: this generator's factory. */
static const TWUUIDBytes kTexpeekFactoryID = {
    {0xE5, 0x12, 0xA6, 0x48, 0xA1, 0x91, 0x48, 0xBE, 0x9C, 0x71, 0x69, 0xC1, 0xCE, 0x55, 0xCB, 0x6B}};

/* One instance: its own copy of the interface table, the factory it came from and its count. */
typedef struct QuickLookGeneratorPluginType {
    TWQLGeneratorInterfaceStruct* conduitInterface;
    TWUUIDBytes factoryID;
    uint32_t refCount;
} QuickLookGeneratorPluginType;

TEXPEEK_EXPORT void* QuickLookGeneratorPluginFactory(const void* allocator, TWUUIDBytes typeID);
TEXPEEK_EXPORT QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(TWUUIDBytes inFactoryID);
TEXPEEK_EXPORT void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance);
TEXPEEK_EXPORT TWHRESULT QuickLookGeneratorQueryInterface(void* thisInstance, TWUUIDBytes iid, void** ppv);
TEXPEEK_EXPORT TWULONG QuickLookGeneratorPluginAddRef(void* thisInstance);
TEXPEEK_EXPORT TWULONG QuickLookGeneratorPluginRelease(void* thisInstance);

TEXPEEK_EXPORT TWOSStatus GenerateThumbnailForURL(void* thisInterface, TWQLThumbnailRequestRef thumbnail,
                                                  TWURLRef url, const char* contentTypeUTI,
                                                  TWQLOptionsRef options, TWCGSize maxSize);
TEXPEEK_EXPORT void CancelThumbnailGeneration(void* thisInterface, TWQLThumbnailRequestRef thumbnail);
TEXPEEK_EXPORT TWOSStatus GeneratePreviewForURL(void* thisInterface, TWQLPreviewRequestRef preview,
                                                TWURLRef url, const char* contentTypeUTI,
                                                TWQLOptionsRef options);
TEXPEEK_EXPORT void CancelPreviewGeneration(void* thisInterface, TWQLPreviewRequestRef preview);

/* A copy of the image drawn at the new size (sides truncated to whole pixels), or NULL. */
TEXPEEK_EXPORT TWCGImageRef TWCGImageCreateCopyWithSize(TWCGImageRef image, TWCGFloat newWidth,
                                                        TWCGFloat newHeight);

/* The library's record of live instances per factory: an instance is added when it is made
 * and removed when it is freed, so a host may unload the library once the count is 0. */
TEXPEEK_EXPORT void TWPlugInAddInstanceForFactory(TWUUIDBytes factoryID);
TEXPEEK_EXPORT void TWPlugInRemoveInstanceForFactory(TWUUIDBytes factoryID);
TEXPEEK_EXPORT uint32_t TWPlugInInstanceCountForFactory(TWUUIDBytes factoryID);
#define TW_PLUGIN_INSTANCE_COUNT_SYMBOL "TWPlugInInstanceCountForFactory"
typedef uint32_t (*TWPlugInInstanceCountFunction)(TWUUIDBytes factoryID);

#ifdef __cplusplus
}
#endif
