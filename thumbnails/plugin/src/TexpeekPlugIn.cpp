// The component side of the generator: factory, instances, interface query and counting.

#include "thumbnails/plugin/Texpeek.h"

#include <cstdlib>

namespace {

// The table every instance copies; the callback slots stay empty until the callbacks
// interface is asked for.
const TWQLGeneratorInterfaceStruct kInterfaceTemplate = {
    nullptr,
    QuickLookGeneratorQueryInterface,
    QuickLookGeneratorPluginAddRef,
    QuickLookGeneratorPluginRelease,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" {

// Makes an instance with its own copy of the template table and one reference, which the caller
// gives back through QuickLookGeneratorPluginRelease(). The factory's count rises only after both
// allocations have succeeded, so a failed call leaves it unchanged.
QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(TWUUIDBytes inFactoryID) {
    auto* instance =
        static_cast<QuickLookGeneratorPluginType*>(std::malloc(sizeof(QuickLookGeneratorPluginType)));
    if (instance == nullptr) return nullptr;
    instance->conduitInterface =
        static_cast<TWQLGeneratorInterfaceStruct*>(std::malloc(sizeof(TWQLGeneratorInterfaceStruct)));
    if (instance->conduitInterface == nullptr) {
        std::free(instance);
        return nullptr;
    }
    *instance->conduitInterface = kInterfaceTemplate;
    instance->factoryID = inFactoryID;
    TWPlugInAddInstanceForFactory(inFactoryID);
    instance->refCount = 1;
    return instance;
}

void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance) {
    if (thisInstance == nullptr) return;
    // Copied out first because the registry is told only after the instance has been freed.
    const TWUUIDBytes factoryID = thisInstance->factoryID;
    std::free(thisInstance->conduitInterface);
    std::free(thisInstance);
    TWPlugInRemoveInstanceForFactory(factoryID);
}

// Accepts the callbacks interface alone and fills the slots in this instance's own table, so other
// instances keep theirs empty. A match adds a reference that the caller must release; a refusal
// leaves the count as it was.
TWHRESULT QuickLookGeneratorQueryInterface(void* thisInstance, TWUUIDBytes iid, void** ppv) {
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    if (instance != nullptr && TWUUIDBytesEqual(iid, kTWQLGeneratorCallbacksInterfaceID)) {
        instance->conduitInterface->GenerateThumbnailForURL = GenerateThumbnailForURL;
        instance->conduitInterface->CancelThumbnailGeneration = CancelThumbnailGeneration;
        instance->conduitInterface->GeneratePreviewForURL = GeneratePreviewForURL;
        instance->conduitInterface->CancelPreviewGeneration = CancelPreviewGeneration;
        instance->conduitInterface->AddRef(instance);
        // The instance itself serves as the interface pointer. Callers read it as a pointer to the
        // table pointer, so conduitInterface has to stay the first member.
        if (ppv != nullptr) *ppv = instance;
        return TW_S_OK;
    }
    if (ppv != nullptr) *ppv = nullptr;
    return TW_E_NOINTERFACE;
}

TWULONG QuickLookGeneratorPluginAddRef(void* thisInstance) {
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    return ++instance->refCount;
}

TWULONG QuickLookGeneratorPluginRelease(void* thisInstance) {
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    // Kept in a local because the instance may be gone by the time the count is returned.
    const TWULONG count = --instance->refCount;
    if (count == 0) DeallocQuickLookGeneratorPluginType(instance);
    return count;
}

// Any other type gives null before anything is allocated or counted.
void* QuickLookGeneratorPluginFactory(const void*, TWUUIDBytes typeID) {
    if (!TWUUIDBytesEqual(typeID, kTWQLGeneratorTypeID)) return nullptr;
    return AllocQuickLookGeneratorPluginType(kTexpeekFactoryID);
}

// Cancelling has no effect on a generation under way, which runs to its end.
void CancelThumbnailGeneration(void*, TWQLThumbnailRequestRef) {}
void CancelPreviewGeneration(void*, TWQLPreviewRequestRef) {}

} // extern "C"
