// The component side of the generator: factory, interface query, counting and freeing.

#include "CHost.h"
#include "thumbnails/plugin/Texpeek.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Set only where the compiler defines __SANITIZE_ADDRESS__; in other builds the checks for freed
// memory are left out.
#define TEXPEEK_TEST_ASAN 1
#endif

namespace {

// Each call hands over one reference, which the test must release to bring the factory's count
// back to where it was.
QuickLookGeneratorPluginType* makeInstance() {
    return static_cast<QuickLookGeneratorPluginType*>(
        QuickLookGeneratorPluginFactory(nullptr, kTWQLGeneratorTypeID));
}

// Changes nothing but the last byte of the callbacks interface's identifier, so a comparison that
// stopped before byte 15 would take the two as equal.
TWUUIDBytes otherIdentifier(uint8_t last) {
    TWUUIDBytes id = kTWQLGeneratorCallbacksInterfaceID;
    id.byte[15] = last;
    return id;
}

} // namespace

TEST(TexpeekPlugIn, FactoryMakesAnInstanceOnlyForTheGeneratorType) {
    // The registry lives as long as the process and the tests share this factory, so counts are
    // compared with the value at the start and not with 0.
    const uint32_t before = TWPlugInInstanceCountForFactory(kTexpeekFactoryID);
    EXPECT_EQ(QuickLookGeneratorPluginFactory(nullptr, kTWQLGeneratorCallbacksInterfaceID), nullptr);
    EXPECT_EQ(QuickLookGeneratorPluginFactory(nullptr, TWUUIDBytes{}), nullptr);
    // A refused type must not be counted as an instance.
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before);

    QuickLookGeneratorPluginType* first = makeInstance();
    QuickLookGeneratorPluginType* second = makeInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before + 2);
    EXPECT_EQ(first->refCount, 1u);
    EXPECT_TRUE(TWUUIDBytesEqual(first->factoryID, kTexpeekFactoryID));
    // Each instance has its own table, whose callbacks are empty until the interface is asked for.
    EXPECT_NE(first->conduitInterface, second->conduitInterface);
    const TWQLGeneratorInterfaceStruct* table = first->conduitInterface;
    EXPECT_EQ(table->_reserved, nullptr);
    EXPECT_EQ(table->QueryInterface, &QuickLookGeneratorQueryInterface);
    EXPECT_EQ(table->AddRef, &QuickLookGeneratorPluginAddRef);
    EXPECT_EQ(table->Release, &QuickLookGeneratorPluginRelease);
    EXPECT_EQ(table->GenerateThumbnailForURL, nullptr);
    EXPECT_EQ(table->CancelThumbnailGeneration, nullptr);
    EXPECT_EQ(table->GeneratePreviewForURL, nullptr);
    EXPECT_EQ(table->CancelPreviewGeneration, nullptr);

    EXPECT_EQ(QuickLookGeneratorPluginRelease(first), 0u);
    EXPECT_EQ(QuickLookGeneratorPluginRelease(second), 0u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before);
}

TEST(TexpeekPlugIn, QueryForTheCallbacksFillsTheTableAndAddsAReference) {
    QuickLookGeneratorPluginType* instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    QuickLookGeneratorPluginType* other = makeInstance();
    void* interface = nullptr;
    ASSERT_EQ(
        instance->conduitInterface->QueryInterface(instance, kTWQLGeneratorCallbacksInterfaceID, &interface),
        TW_S_OK);
    EXPECT_EQ(interface, instance);
    EXPECT_EQ(instance->refCount, 2u);
    // The interface pointer is the instance, whose first member is the table pointer, so one
    // dereference leads to the table just as it does for a host.
    const TWQLGeneratorInterfaceStruct* table = *static_cast<TWQLGeneratorInterfaceStruct**>(interface);
    EXPECT_EQ(table->GenerateThumbnailForURL, &GenerateThumbnailForURL);
    EXPECT_EQ(table->CancelThumbnailGeneration, &CancelThumbnailGeneration);
    EXPECT_EQ(table->GeneratePreviewForURL, &GeneratePreviewForURL);
    EXPECT_EQ(table->CancelPreviewGeneration, &CancelPreviewGeneration);
    // Another instance's table is untouched.
    EXPECT_EQ(other->conduitInterface->GenerateThumbnailForURL, nullptr);

    // Two references are held, one from the factory and one from the query, so it takes two
    // releases to free the instance. The other one was never queried and goes with its first
    // release.
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 1u);
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 0u);
    EXPECT_EQ(QuickLookGeneratorPluginRelease(other), 0u);
}

TEST(TexpeekPlugIn, QueryForAnotherInterfaceClearsTheResultAndKeepsTheCount) {
    QuickLookGeneratorPluginType* instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    // The component model's base interface, a near miss and the generator type itself.
    const TWUUIDBytes base = {{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // One instance serves all the passes, so a reference left behind by any refused query would
    // show in refCount.
    for (const TWUUIDBytes& iid : {base, otherIdentifier(0x2E), kTWQLGeneratorTypeID, kTexpeekFactoryID}) {
        // Starts as a non-null pointer, so that finding null afterwards proves the query wrote to
        // it.
        void* interface = instance;
        EXPECT_EQ(QuickLookGeneratorQueryInterface(instance, iid, &interface), TW_E_NOINTERFACE);
        // The bit pattern is compared as unsigned, since with its top bit set the code would be
        // negative as a signed 32-bit value.
        EXPECT_EQ(uint32_t(TW_E_NOINTERFACE), 0x80000004u);
        EXPECT_EQ(interface, nullptr);
        EXPECT_EQ(instance->refCount, 1u);
        EXPECT_EQ(instance->conduitInterface->GenerateThumbnailForURL, nullptr);
    }
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 0u);
}

TEST(TexpeekPlugIn, ReleaseFreesTheInstanceWhenTheCountReachesZero) {
    const uint32_t before = TWPlugInInstanceCountForFactory(kTexpeekFactoryID);
    QuickLookGeneratorPluginType* instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    // Kept aside because the instance must not be read for it after the last release.
    TWQLGeneratorInterfaceStruct* table = instance->conduitInterface;
    EXPECT_EQ(QuickLookGeneratorPluginAddRef(instance), 2u);
    EXPECT_EQ(QuickLookGeneratorPluginAddRef(instance), 3u);
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 2u);
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 1u);
    // The instance had three references at its peak but adds just one here: the registry counts
    // instances, not references.
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before + 1);
#ifdef TEXPEEK_TEST_ASAN
    // AddressSanitizer marks freed memory as poisoned, so this asks whether a block was freed
    // without reading from it.
    EXPECT_FALSE(__asan_address_is_poisoned(instance));
    EXPECT_FALSE(__asan_address_is_poisoned(table));
#endif
    EXPECT_EQ(QuickLookGeneratorPluginRelease(instance), 0u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before);
#ifdef TEXPEEK_TEST_ASAN
    // Both the instance and its table are freed (an instance left alive also shows as a leak).
    EXPECT_TRUE(__asan_address_is_poisoned(instance));
    // The table is a separate allocation, so freeing the instance alone would leave this check
    // failing.
    EXPECT_TRUE(__asan_address_is_poisoned(table));
#else
    (void)table;
    // The count checks above have already run at this point, so a build without AddressSanitizer
    // still covers them.
    GTEST_SKIP() << "freeing is observed only with AddressSanitizer";
#endif
}

// Calls the allocator directly with an identifier of its own, as the factory function passes
// kTexpeekFactoryID. No other test here registers instances under it, so the counts can be checked
// as plain 1 and 0.
TEST(TexpeekPlugIn, AllocAndDeallocKeepTheFactoryRecord) {
    const TWUUIDBytes factory = otherIdentifier(0x01);
    QuickLookGeneratorPluginType* instance = AllocQuickLookGeneratorPluginType(factory);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(TWUUIDBytesEqual(instance->factoryID, factory));
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory), 1u);
    DeallocQuickLookGeneratorPluginType(instance);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory), 0u);
}

// The C side cannot use the test macros, so it returns what it saw as plain numbers and the checks
// are made here.
TEST(TexpeekPlugIn, AHostInPlainCQueriesAndReleases) {
    const uint32_t before = TWPlugInInstanceCountForFactory(kTexpeekFactoryID);
    const CHostResult result = cHostQueryAndRelease();
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.queryResult, TW_S_OK);
    EXPECT_TRUE(result.hasCallbacks);
    EXPECT_EQ(result.countAfterFirstRelease, 1u);
    // This field is 0 from the start, so hasCallbacks above and the registry count below are what
    // show that the second release took place.
    EXPECT_EQ(result.countAfterLastRelease, 0u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(kTexpeekFactoryID), before);
}
