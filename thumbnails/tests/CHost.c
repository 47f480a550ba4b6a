/* A host written in C, so the generator's interface is known to work from plain C. */

#include "CHost.h"

#include "thumbnails/plugin/Texpeek.h"

#include <stddef.h>

CHostResult cHostQueryAndRelease(void) {
    CHostResult result = {0, 0, 0, 0, 0};
    /* The instance is seen as a pointer to its table pointer, and C has to pass it explicitly as
       the first argument of each call. */
    TWQLGeneratorInterfaceStruct** instance =
        (TWQLGeneratorInterfaceStruct**)QuickLookGeneratorPluginFactory(NULL, kTWQLGeneratorTypeID);
    if (instance == NULL) return result;
    result.made = 1;
    void* interface = NULL;
    result.queryResult =
        (*instance)->QueryInterface(instance, kTWQLGeneratorCallbacksInterfaceID, &interface);
    result.hasCallbacks = interface != NULL && (*instance)->GenerateThumbnailForURL != NULL &&
                          (*instance)->GeneratePreviewForURL != NULL;
    /* Gives back the factory's reference. Only the reference added by a successful query keeps the
       instance alive for the second release, hence the test of interface below. */
    result.countAfterFirstRelease = (*instance)->Release(instance);
    if (interface != NULL) result.countAfterLastRelease = (*instance)->Release(interface);
    return result;
}
