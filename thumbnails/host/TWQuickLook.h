#pragma once

/* What a preview host and a thumbnail/preview generator plug-in share: identifiers, result
 * codes, the file location, the thumbnail and preview requests and the generator's interface
 * table. Plain C. The host loads a generator library, calls its factory with the generator
 * type, queries the instance for the callbacks interface and calls the callbacks. */

#include "TWCoreGraphics.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TWHRESULT;
typedef uint32_t TWULONG;
typedef int32_t TWOSStatus;

#define TW_S_OK ((TWHRESULT)0)
#define TW_E_NOINTERFACE ((TWHRESULT)0x80000004)
#define TW_noErr ((TWOSStatus)0)

/* A 16-byte identifier, passed by value like the component model's interface identifiers. */
typedef struct TWUUIDBytes {
    uint8_t byte[16];
} TWUUIDBytes;

static inline int TWUUIDBytesEqual(TWUUIDBytes a, TWUUIDBytes b) {
    return memcmp(a.byte, b.byte, 16) == 0;
}

/* 5E2D9680-5022-40FA-B806-43349622E5B9: the type every generator factory makes. */
static const TWUUIDBytes kTWQLGeneratorTypeID = {
    {0x5E, 0x2D, 0x96, 0x80, 0x50, 0x22, 0x40, 0xFA, 0xB8, 0x06, 0x43, 0x34, 0x96, 0x22, 0xE5, 0xB9}};
/* 865AF5E0-6D30-4345-951B-D37105754F2D: the interface that holds the generator callbacks. */
static const TWUUIDBytes kTWQLGeneratorCallbacksInterfaceID = {
    {0x86, 0x5A, 0xF5, 0xE0, 0x6D, 0x30, 0x43, 0x45, 0x95, 0x1B, 0xD3, 0x71, 0x05, 0x75, 0x4F, 0x2D}};

/* A file location: an absolute path in UTF-8. */
typedef struct TWURL {
    const char* path;
} TWURL;
typedef const TWURL* TWURLRef;

/* Request options and image properties; no keys are defined, so hosts pass NULL. */
typedef struct TWQLOptions TWQLOptions;
typedef const TWQLOptions* TWQLOptionsRef;

/* A thumbnail request: the host sets the maximum size, the generator gives at most one image. */
typedef struct TWQLThumbnailRequest {
    TWCGSize maximumSize;
    TWCGImageRef image; /* owned by the request */
} TWQLThumbnailRequest;
typedef TWQLThumbnailRequest* TWQLThumbnailRequestRef;

TWCGSize TWQLThumbnailRequestGetMaximumSize(TWQLThumbnailRequestRef request);
/* Keeps (retains) the image, replacing any earlier one; NULL clears it. */
void TWQLThumbnailRequestSetImage(TWQLThumbnailRequestRef request, TWCGImageRef image,
                                  TWQLOptionsRef properties);
/* Releases what the request holds (the host calls it when done). */
void TWQLThumbnailRequestDispose(TWQLThumbnailRequestRef request);

/* A preview request: the generator draws into a context the request makes, then flushes it;
 * the flushed picture is the preview. */
typedef struct TWQLPreviewRequest {
    TWCGImageRef image; /* owned by the request */
} TWQLPreviewRequest;
typedef TWQLPreviewRequest* TWQLPreviewRequestRef;

/* A context of the given size, 8-bit RGBA with premultiplied alpha, transparent; NULL when
 * a bitmap context is not asked for (none other exists) or the size is empty. The caller
 * releases it after flushing. */
TWCGContextRef TWQLPreviewRequestCreateContext(TWQLPreviewRequestRef request, TWCGSize size, int isBitmap,
                                               TWQLOptionsRef properties);
/* The context's picture becomes the preview, replacing any earlier one. */
void TWQLPreviewRequestFlushContext(TWQLPreviewRequestRef request, TWCGContextRef context);
void TWQLPreviewRequestDispose(TWQLPreviewRequestRef request);

/* The generator's interface table, slot order fixed: the component model's three, then the
 * generator callbacks. Every function takes the instance as its first argument. */
typedef struct TWQLGeneratorInterfaceStruct {
    void* _reserved;
    TWHRESULT (*QueryInterface)(void* thisInstance, TWUUIDBytes iid, void** ppv);
    TWULONG (*AddRef)(void* thisInstance);
    TWULONG (*Release)(void* thisInstance);
    TWOSStatus (*GenerateThumbnailForURL)(void* thisInterface, TWQLThumbnailRequestRef thumbnail,
                                          TWURLRef url, const char* contentTypeUTI, TWQLOptionsRef options,
                                          TWCGSize maxSize);
    void (*CancelThumbnailGeneration)(void* thisInterface, TWQLThumbnailRequestRef thumbnail);
    TWOSStatus (*GeneratePreviewForURL)(void* thisInterface, TWQLPreviewRequestRef preview, TWURLRef url,
                                        const char* contentTypeUTI, TWQLOptionsRef options);
    void (*CancelPreviewGeneration)(void* thisInterface, TWQLPreviewRequestRef preview);
} TWQLGeneratorInterfaceStruct;

/* Every instance begins with a pointer to its interface table. */
typedef TWQLGeneratorInterfaceStruct** TWQLGeneratorInstanceRef;

/* The factory every generator library exports under this name. */
typedef void* (*TWPlugInFactoryFunction)(const void* allocator, TWUUIDBytes typeID);
#define TW_PLUGIN_FACTORY_SYMBOL "QuickLookGeneratorPluginFactory"

#ifdef __cplusplus
}
#endif
