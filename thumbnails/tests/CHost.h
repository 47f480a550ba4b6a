#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CHostResult {
    int made;
    int32_t queryResult;
    int hasCallbacks;
    uint32_t countAfterFirstRelease;
    uint32_t countAfterLastRelease;
} CHostResult;

/* Makes an instance, queries the callbacks and releases both references. */
CHostResult cHostQueryAndRelease(void);

#ifdef __cplusplus
}
#endif
