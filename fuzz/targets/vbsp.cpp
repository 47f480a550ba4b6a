/*
 * Passes the fuzzer's bytes to the shared FuzzPackage harness, instantiated for CVBSPFile.
 */
#include "../PackageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzSupport::FuzzPackage<Parcel::CVBSPFile>(data, size);
}
