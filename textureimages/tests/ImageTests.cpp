/*
 * Files representations at slice, face, frame and mipmap indices of in-memory images and checks
 * the counts, flags, index sets, lookups and change notices that PXImage gives back. Later tests
 * send images through keyed archives, PNG and DDS bytes, then hand the readers short, damaged or
 * impossible input. Small helpers make that input: places lists the indices of a layout, png and
 * binaryPlist produce bytes, archiveWithBitmap writes an archive field by field so that one value
 * can be wrong, and sampleImage mixes classes, pixel formats and indices in one image. The tests
 * share no state, so their order does not matter.
 */
#include "TestImages.h"

#include "platform/TWLog.h"
#include "testsupport/textures/DDSWriter.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXVTFImageRep.h"
#include "textureimages/archive/KeyedArchive.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <plist/plist.h>

#include <gtest/gtest.h>

using namespace Pixmora;
using namespace PixmoraTest;

namespace {

// The order of the fields matters: places fills them by position, in the same slice, face, frame,
// mipmap order that setRepresentation takes.
struct Place {
    quint64 slice, face, frame, mipmap;
};

// Yields one entry for each combination, with slices changing fastest and mipmaps slowest.
// places(2, 1, 1, 3) gives six entries that begin (0,0,0,0), (1,0,0,0), (0,0,0,1). A count of zero
// in any position gives an empty list.
std::vector<Place> places(quint64 slices, quint64 faces, quint64 frames, quint64 mipmaps) {
    std::vector<Place> result;
    for (quint64 m = 0; m < mipmaps; ++m)
        for (quint64 f = 0; f < frames; ++f)
            for (quint64 c = 0; c < faces; ++c)
                for (quint64 s = 0; s < slices; ++s) result.push_back({s, c, f, m});
    return result;
}

// Counts and flags after filing representations at every place of a texture's layout.
TEST(PXImage, CountsAndFlagsOfTextureLayouts) {
    // Rows are filled by position, so the five flags must stay in the order depth, cube, sphere,
    // animated, mipmapped. The table pins the rules: six faces make a cube map, seven a sphere
    // map, and more than one slice, frame or mipmap sets the matching flag.
    struct Case {
        const char* name;
        quint64 slices, faces, frames, mipmaps;
        quint64 sliceCount;
        bool depth, cube, sphere, animated, mipmapped;
    } cases[] = {
        {"plain", 1, 1, 1, 1, 1, false, false, false, false, false},
        {"cube map with mipmaps", 1, 6, 1, 4, 1, false, true, false, false, true},
        {"sphere map", 1, 7, 1, 1, 1, false, false, true, false, false},
        {"animation", 1, 1, 3, 2, 1, false, false, false, true, true},
        {"volume", 4, 1, 1, 1, 4, true, false, false, false, false},
        {"volume with mipmaps", 2, 1, 1, 3, 2, true, false, false, false, true},
        {"animated cube map", 1, 6, 2, 1, 1, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        PXImage image;
        // Each level halves the picture. The deepest row has four levels, 8, 4, 2 and 1, so the
        // shift never reaches a zero size. A volume files the same number of slices at each level
        // here.
        for (const Place& p : places(c.slices, c.faces, c.frames, c.mipmaps))
            image.setRepresentation(rep(8 >> p.mipmap, 8 >> p.mipmap), p.slice, p.face, p.frame, p.mipmap);
        EXPECT_EQ(image.sliceCount(), c.sliceCount) << c.name;
        EXPECT_EQ(image.faceCount(), c.faces) << c.name;
        EXPECT_EQ(image.frameCount(), c.frames) << c.name;
        EXPECT_EQ(image.mipmapCount(), c.mipmaps) << c.name;
        EXPECT_EQ(image.isDepthTexture(), c.depth) << c.name;
        EXPECT_EQ(image.isCubemap(), c.cube) << c.name;
        EXPECT_EQ(image.isSpheremap(), c.sphere) << c.name;
        EXPECT_EQ(image.isAnimated(), c.animated) << c.name;
        EXPECT_EQ(image.hasMipmaps(), c.mipmapped) << c.name;
        // The list holds one entry for each filing, so the cube map with four mipmaps must give 1
        // * 6 * 1 * 4 = 24.
        EXPECT_EQ(image.representations().size(), c.slices * c.faces * c.frames * c.mipmaps) << c.name;
    }
}

TEST(PXImage, VolumeKeepsEverySlice) {
    PXImage volume;
    // Keeps the pointers in filing order, so that the checks below compare identity and not just
    // equal pictures.
    PXImageRepArray slices;
    for (quint64 s = 0; s < 4; ++s) {
        slices.push_back(rep(4, 4));
        volume.setRepresentation(slices.back(), s, 0, 0, 0);
    }
    // Only slice 1 gets a second level. The lookup of slice 0 at that level must therefore be null
    // and must not fall back to a neighbouring slice. With this one, five representations are
    // filed.
    volume.setRepresentation(rep(2, 2), 1, 0, 0, 1);
    for (quint64 s = 0; s < 4; ++s) EXPECT_EQ(volume.representationForSliceIndex(s, 0, 0, 0), slices[s]) << s;
    EXPECT_EQ(volume.representationForSliceIndex(0, 0, 0, 1), nullptr);
    EXPECT_NE(volume.representationForSliceIndex(1, 0, 0, 1), nullptr);
    EXPECT_EQ(volume.sliceCount(), 4u);
    EXPECT_TRUE(volume.isDepthTexture());
    EXPECT_EQ(volume.allSliceIndexes(), (PXIndexSet{0, 1, 2, 3}));
    EXPECT_EQ(volume.representations().size(), 5u);
    // Removing one slice leaves the others where they are.
    volume.removeRepresentationForSliceIndex(2, 0, 0, 0);
    // Removal must not renumber: slice 3 is still found under 3 after slice 2 has gone.
    EXPECT_EQ(volume.representationForSliceIndex(2, 0, 0, 0), nullptr);
    EXPECT_EQ(volume.representationForSliceIndex(3, 0, 0, 0), slices[3]);
}

TEST(PXImage, SliceOnlyFilingCountsEverySlice) {
    PXImage image;
    const auto a = rep(4, 4), b = rep(4, 4), c = rep(4, 4);
    // The form with one index files by slice alone, with no face, frame or mipmap beneath it.
    image.setRepresentation(a, 0);
    image.setRepresentation(b, 1);
    image.setRepresentation(c, 2);
    EXPECT_EQ(image.sliceCount(), 3u);
    EXPECT_TRUE(image.isDepthTexture());
    EXPECT_EQ(image.representationForSliceIndex(1), b);
    // Filing leaves the representation's own slice index equal to the slice it was filed under.
    EXPECT_EQ(b->sliceIndex(), 1u);
    EXPECT_EQ(image.allSliceIndexes(), (PXIndexSet{0, 1, 2}));
    // Nothing was filed under a face, so the count is zero. Filing at face 0 with all four indices
    // gives one instead.
    EXPECT_EQ(image.faceCount(), 0u);
}

TEST(PXImage, RefilingReplacesInTreeButKeepsBoth) {
    PXImage image;
    // Two separate pictures of equal size, so only a pointer comparison can tell which of them the
    // lookup returns.
    const auto first = rep(8, 8), second = rep(8, 8);
    image.setRepresentationForMipmapIndex(first, 0);
    image.setRepresentationForMipmapIndex(second, 0);
    EXPECT_EQ(image.representationForMipmapIndex(0), second);
    // The lookup tree and the flat list are separate. The second filing takes over the place in
    // the tree, while the first picture stays in the list, so the size of the list is not the
    // number of occupied places.
    EXPECT_EQ(image.representations().size(), 2u);
    EXPECT_EQ(image.mipmapCount(), 1u);
}

TEST(PXImage, ShortFormsUseTheirIndices) {
    PXImage image;
    const auto face3 = rep(4, 4), frame2 = rep(4, 4), faceMip = rep(2, 2), full = rep(1, 1);
    image.setRepresentationForFace(face3, 3);
    image.setRepresentationForFrameIndex(frame2, 2, 0);
    image.setRepresentationForFace(faceMip, 1, 1);
    // The three indices are face, frame, mipmap. The values 2, 1, 2 are read back from the
    // representation below, which shows whether the form passes them on in that order.
    image.setRepresentationForFace(full, 2, 1, 2);
    // A filing by face alone lands at slice 0, frame 0, mipmap 0, so the full lookup and the short
    // one must find the same object.
    EXPECT_EQ(image.representationForSliceIndex(0, 3, 0, 0), face3);
    EXPECT_EQ(image.representationForFace(3), face3);
    EXPECT_EQ(image.representationForFrameIndex(2, 0), frame2);
    EXPECT_EQ(image.representationForFace(1, 1), faceMip);
    EXPECT_EQ(image.representationForFace(2, 1, 2), full);
    EXPECT_EQ(full->face(), 2u);
    EXPECT_EQ(full->frameIndex(), 1u);
    EXPECT_EQ(full->mipmapIndex(), 2u);
    // Asking for a face that was never filed gives null, even though other faces exist.
    EXPECT_EQ(image.representationForFace(5), nullptr);
}

TEST(PXImage, RepresentationsForFrameAndMipmapIndexes) {
    PXImage image;
    // Remembers each picture under its (frame, mipmap) pair, so that the result can be checked by
    // identity.
    std::map<std::pair<quint64, quint64>, PXImageRepPtr> filed;
    for (quint64 f = 0; f < 3; ++f)
        for (quint64 m = 0; m < 3; ++m) {
            filed[{f, m}] = rep(8 >> m, 8 >> m);
            image.setRepresentationForFrameIndex(filed[{f, m}], f, m);
        }
    // The indices are given out of order and include a mipmap that does not exist. The result must
    // still run by ascending frame and then ascending mipmap, and must leave out mipmap 7 without
    // a null in its place: two frames times two existing mipmaps make four entries.
    const PXImageRepArray picked = image.representationsForFrameIndexes({2, 0}, {1, 0, 7});
    ASSERT_EQ(picked.size(), 4u);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(picked[0], (filed[{0, 0}]));
    EXPECT_EQ(picked[1], (filed[{0, 1}]));
    EXPECT_EQ(picked[2], (filed[{2, 0}]));
    EXPECT_EQ(picked[3], (filed[{2, 1}]));
}

TEST(PXImage, RemovingUnfilesButKeepsCounts) {
    PXImage image;
    // After the width and height, rep takes slice, face, frame and mipmap, so b carries mipmap
    // index 1. addRepresentations files each picture by the indices it carries.
    const auto a = rep(8, 8), b = rep(4, 4, 0, 0, 0, 1);
    image.addRepresentations({a, b});
    EXPECT_TRUE(a->isObserved());
    image.removeRepresentation(b);
    EXPECT_EQ(image.representationForMipmapIndex(1), nullptr);
    // Being observed is tied to membership: it is true once the image has taken the picture in and
    // false again after removal.
    EXPECT_FALSE(b->isObserved());
    EXPECT_EQ(image.representations().size(), 1u);
    // Counts do not shrink. Mipmap 1 is now empty, yet the count stays at two and hasMipmaps stays
    // true, so a count alone does not promise that a lookup will succeed.
    EXPECT_EQ(image.mipmapCount(), 2u);
    EXPECT_TRUE(image.hasMipmaps());
}

TEST(PXImage, ChangeNoticesOnlyForGrowingSets) {
    PXImage image;
    QStringList notices;
    image.addObserver([&](const QString& key) { notices << key; });
    image.setRepresentation(rep(8, 8), 0, 0, 0, 0);
    // The first filing makes all four index sets grow from empty. Each count is announced first,
    // followed by the flags derived from it, and the flags are announced even though one slice,
    // face, frame and mipmap leave them all false.
    EXPECT_EQ(notices, (QStringList{"sliceCount", "isDepthTexture", "faceCount", "isCubemap", "isSpheremap",
                                    "frameCount", "isAnimated", "mipmapCount", "hasMipmaps"}));
    notices.clear();
    image.setRepresentation(rep(8, 8), 0, 0, 0, 0);
    // The same place is filed again, so no index set gains a member and nothing is announced,
    // although the picture itself has changed.
    EXPECT_TRUE(notices.isEmpty());
    image.setRepresentation(rep(4, 4), 0, 0, 0, 1);
    // Only the mipmap index is new, so the slice, face and frame notices stay silent.
    EXPECT_EQ(notices, (QStringList{"mipmapCount", "hasMipmaps"}));
}

// Several views observe one image: each hears every notice until it stops, even when it stops,
// or another starts, in the middle of one.
TEST(PXImage, EveryObserverHearsUntilItIsRemoved) {
    PXImage image;
    QStringList first, second, late;
    // Declared before the first observer because that lambda captures it by reference. It receives
    // its real value below, before any notice is sent.
    PXImage::ObserverToken secondToken = 0;
    const PXImage::ObserverToken firstToken = image.addObserver([&](const QString& key) {
        first << key;
        // Takes the second observer out while "faceCount" is being told. The first observer was
        // added earlier and hears it earlier, so the second never hears "faceCount" and stops at
        // two notices.
        if (key == QLatin1String("faceCount")) image.removeObserver(secondToken);
    });
    secondToken = image.addObserver([&](const QString& key) {
        second << key;
        // The check for an empty list keeps a later "sliceCount" from adding another late observer
        // once this one has heard something.
        if (key == QLatin1String("sliceCount") && late.isEmpty())
            image.addObserver([&](const QString& lateKey) { late << lateKey; });
    });
    EXPECT_NE(firstToken, secondToken);
    image.setRepresentation(rep(8, 8), 0, 0, 0, 0);
    // Removing another observer in the middle of a notice must not make the first one miss any: it
    // hears all nine.
    EXPECT_EQ(first.size(), 9);
    EXPECT_EQ(second, (QStringList{"sliceCount", "isDepthTexture"}));
    // Added while "sliceCount" was being told, so it hears what follows.
    EXPECT_EQ(late.value(0), QStringLiteral("isDepthTexture"));
    // Nine notices less the "sliceCount" that was already being told when it was added.
    EXPECT_EQ(late.size(), 8);

    image.removeObserver(firstToken);
    image.setRepresentation(rep(4, 4), 0, 0, 0, 1);
    EXPECT_EQ(first.size(), 9);
    EXPECT_EQ(second.size(), 2);
    // Skips the eight notices counted above. The late observer is now the only one left, and it
    // hears the two for the new mipmap.
    EXPECT_EQ(late.mid(8), (QStringList{"mipmapCount", "hasMipmaps"}));
    // A copy has its own, empty list.
    const auto copy = image.copy();
    // Frame 1 is new to the copy and would be announced to a shared observer. The late list
    // staying at ten shows that the copy tells nobody.
    copy->setRepresentation(rep(4, 4), 0, 0, 1, 0);
    EXPECT_EQ(late.size(), 10);
}

TEST(PXImage, EmptyImage) {
    // An image with a size but no representations. Index sets come back empty and the writers
    // return empty bytes, so callers have to test for emptiness.
    const PXImage image(QSize(5, 6));
    EXPECT_EQ(image.type(), TWEmptyImageType);
    EXPECT_TRUE(image.firstMipmapIndexSet().empty());
    EXPECT_TRUE(image.firstFaceIndexSet().empty());
    EXPECT_TRUE(image.dataForType(QStringLiteral("public.png"), {}).isEmpty());
    EXPECT_TRUE(image.VTFRepresentation().isEmpty());
    EXPECT_TRUE(image.DDSRepresentation().isEmpty());
}

// Encodes in memory: the buffer is a device over the local byte array, and the temporary writer is
// destroyed at the end of its statement, before the bytes are returned.
QByteArray png(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return bytes;
}

TEST(PXImage, KindDetectionOfOrdinaryImagesAndShortData) {
    const auto image = PXImage::initWithData(png(patternImage(12, 6, true)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type(), TWRegularImageType);
    EXPECT_EQ(image->size(), QSize(12, 6));
    // An ordinary picture is filed as mipmap 0, so code that walks mipmap indices also works for
    // it.
    EXPECT_EQ(image->firstMipmapIndexSet(), PXIndexSet{0});

    // The capture must exist before the calls below, or the message about short data would pass
    // unrecorded.
    TWLogCapture log;
    // Seven bytes is one under the limit of eight that the logged message names.
    EXPECT_EQ(PXImage::initWithData(QByteArray("1234567")), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[PXImage initWithData:firstRepresentationOnly:] [data length] < 8 bytes!")));
    EXPECT_EQ(PXImage::initWithData(QByteArray()), nullptr);
    // Long enough to pass the length check, so here the null result comes from the readers finding
    // nothing they can decode.
    EXPECT_EQ(PXImage::initWithData(QByteArray("garbage that no reader takes")), nullptr);
}

// Takes ownership of the tree and frees it, so the caller must not use root afterwards. The bytes
// are copied into the QByteArray before the library's own buffer is released.
QByteArray binaryPlist(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return data;
}

TEST(PXImage, BinaryPlistsThatAreNotImageArchivesGiveNoImage) {
    // A plain dictionary.
    plist_t plain = plist_new_dict();
    // A libplist container owns the items put into it, so freeing the root in binaryPlist also
    // frees everything nested below.
    plist_dict_set_item(plain, "enabled", plist_new_bool(1));
    // A keyed archive of something else (a string root).
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    // A UID in a keyed archive is an index into the "$objects" array. Entry 0 is the "$null"
    // string, so UID 1 refers to "hello", a valid root that is no image.
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(archive, "$top", top);
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, plist_new_string("hello"));
    plist_dict_set_item(archive, "$objects", objects);
    for (const QByteArray& data : {binaryPlist(plain), binaryPlist(archive)}) {
        // Confirms the binary plist signature, so that the null results below are about the
        // contents and not about unrecognised data.
        ASSERT_TRUE(data.startsWith("bplist00"));
        EXPECT_EQ(PXImage::initWithData(data), nullptr);
        // Asking for only the first representation gives an empty image for unreadable bytes, as a
        // later test shows, but a plist that is not an image archive must still give null.
        EXPECT_EQ(PXImage::initWithData(data, true), nullptr);
    }
}

TEST(PXImage, ArchiveWithACyclicTreeIsRefused) {
    // root PXImage -> PXImageImageReps = dictionary {"0": itself}
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(archive, "$top", top);
    // The UIDs used here are positions in this array, so the order of appending matters: 0
    // "$null", 1 the image, 2 its class, 3 the tree dictionary, 4 the dictionary class, 5 the key
    // "0".
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$class", plist_new_uid(2));
    plist_dict_set_item(root, "PXImageImageReps", plist_new_uid(3));
    plist_array_append_item(objects, root);
    plist_t imageClass = plist_new_dict();
    plist_dict_set_item(imageClass, "$classname", plist_new_string("PXImage"));
    plist_array_append_item(objects, imageClass);
    plist_t tree = plist_new_dict();
    plist_dict_set_item(tree, "$class", plist_new_uid(4));
    plist_t keys = plist_new_array();
    plist_array_append_item(keys, plist_new_uid(5));
    plist_t values = plist_new_array();
    // UID 3 is the tree dictionary itself. Following key "0" leads back to the same dictionary, so
    // a reader that descends without a limit or a record of visited objects would never finish.
    plist_array_append_item(values, plist_new_uid(3));
    plist_dict_set_item(tree, "NS.keys", keys);
    plist_dict_set_item(tree, "NS.objects", values);
    plist_array_append_item(objects, tree);
    plist_t dictClass = plist_new_dict();
    plist_dict_set_item(dictClass, "$classname", plist_new_string("NSMutableDictionary"));
    plist_array_append_item(objects, dictClass);
    plist_array_append_item(objects, plist_new_string("0"));
    plist_dict_set_item(archive, "$objects", objects);
    EXPECT_EQ(PXImage::initWithData(binaryPlist(archive)), nullptr);
}

// Builds an image with representations of each class and several layouts.
std::unique_ptr<PXImage> sampleImage() {
    // The four indices passed to each constructor are slice, face, frame and mipmap. The places
    // used are (0,0,0,0), (0,1,0,1), (0,2,1,2) and (0,0,1,3), which give three faces, two frames
    // and four mipmaps from only four pictures. Tests below rely on these totals.
    auto image = std::make_unique<PXImage>(QSize(16, 16));
    image->addRepresentation(std::make_shared<PXVTFImageRep>(patternImage(16, 16, true), 0, 0, 0, 0));
    image->addRepresentation(
        std::make_shared<PXDDSImageRep>(patternImage(8, 8, false, QImage::Format_RGB888), 0, 1, 0, 1));
    image->addRepresentation(std::make_shared<PXImageRep>(
        patternImage(4, 4, true, QImage::Format_RGBA32FPx4), 0, 2, 1, 2));
    image->addRepresentation(std::make_shared<PXImageRep>(
        patternImage(2, 2, true, QImage::Format_RGBA8888_Premultiplied), 0, 0, 1, 3));
    image->setAlpha(true);
    image->setVersion(QStringLiteral("7.4"));
    // A null string, which Qt tells apart from an empty one. The round trip checks that it comes
    // back null.
    image->setCompression(QString());
    // Deliberately not the archive's own type, so that the round trip can show which of the two a
    // reader reports.
    image->setType(PXVTFImageType);
    return image;
}

TEST(PXImage, ArchiveRoundTripKeepsEveryKey) {
    const auto original = sampleImage();
    const QByteArray archive = original->encodeWithCoder();
    ASSERT_TRUE(archive.startsWith(PXSTTextureImageMagicData()));

    // The archive is a real keyed archive with the image's keys in its root object.
    plist_t plist = nullptr;
    // Builds a new tree that is freed below. The nodes fetched from it are borrowed and must not
    // be freed one by one, whereas the string value further down is a separate copy that needs its
    // own free.
    plist_from_bin(archive.constData(), uint32_t(archive.size()), &plist);
    ASSERT_NE(plist, nullptr);
    char* archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(plist, "$archiver"), &archiver);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    free(archiver);
    plist_t objects = plist_dict_get_item(plist, "$objects");
    uint64_t rootUID = 0;
    // Follows the reference as a reader would: "$top" holds the UID of the root, and that number
    // indexes "$objects".
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(plist, "$top"), "root"), &rootUID);
    plist_t root = plist_array_get_item(objects, uint32_t(rootUID));
    // Every key has to be present, including the one for compression, whose value is a null string
    // in this image.
    for (const char* key : {"PXImageSliceCount", "PXImageFaceCount", "PXImageFrameCount", "PXImageMipmapCount",
                            "PXImageHasAlpha", "PXImageVersion", "PXImageCompression", "PXImageType",
                            "PXImageImageReps", "$class"})
        EXPECT_NE(plist_dict_get_item(root, key), nullptr) << key;
    plist_free(plist);

    const auto copy = PXImage::initWithData(archive);
    ASSERT_NE(copy, nullptr);
    // The type follows the container the bytes came from: the original was set to PXVTFImageType,
    // but the copy reports the archive type.
    EXPECT_EQ(copy->type(), PXSTTextureImageImageType);
    EXPECT_TRUE(copy->description().contains(QStringLiteral("imageType == <unknown>\n")));
    EXPECT_EQ(copy->sliceCount(), original->sliceCount());
    EXPECT_EQ(copy->faceCount(), 3u);
    EXPECT_EQ(copy->frameCount(), 2u);
    EXPECT_EQ(copy->mipmapCount(), 4u);
    EXPECT_TRUE(copy->hasMipmaps());
    EXPECT_TRUE(copy->isAnimated());
    EXPECT_TRUE(copy->hasAlpha());
    EXPECT_EQ(copy->version(), "7.4");
    EXPECT_TRUE(copy->compression().isNull());
    EXPECT_EQ(copy->size(), QSize(16, 16));
    EXPECT_EQ(copy->allFaceIndexes(), (PXIndexSet{0, 1, 2}));
    ASSERT_EQ(copy->representations().size(), original->representations().size());
    // Looks each picture up by the indices it carries, so this fails if either the filing or a
    // picture's own indices are lost. The class name and the pixel format are compared as well,
    // because the sample mixes classes and formats.
    for (const PXImageRepPtr& rep : original->representations()) {
        const PXImageRepPtr back =
            copy->representationForSliceIndex(rep->sliceIndex(), rep->face(), rep->frameIndex(), rep->mipmapIndex());
        ASSERT_NE(back, nullptr) << rep->description().toStdString();
        EXPECT_EQ(back->className(), rep->className());
        EXPECT_TRUE(back->isEqual(*rep)) << rep->description().toStdString();
        EXPECT_EQ(back->bitmapInfo(), rep->bitmapInfo());
        EXPECT_EQ(back->pixelFormat(), rep->pixelFormat());
        EXPECT_EQ(back->image().format(), rep->image().format());
    }
    // Reading only the first picture still reads the whole archive.
    const auto first = PXImage::initWithData(archive, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->representations().size(), original->representations().size());
}

TEST(PXImage, DamagedArchivesGiveNoImage) {
    const QByteArray archive = sampleImage()->encodeWithCoder();
    // The shortest cut keeps just the eight bytes of the signature and the longest drops a single
    // byte. A binary plist ends in a trailer that locates its objects, so even that last cut makes
    // it unreadable.
    for (qsizetype length : {qsizetype(8), qsizetype(40), archive.size() / 2, archive.size() - 1})
        EXPECT_EQ(PXImage::initWithData(archive.left(length)), nullptr) << length;
    QByteArray flipped = archive;
    // Starts after the signature, so the data is still recognised as a plist and the damage
    // reaches the archive reader. One byte in every 97 is changed, which touches lengths, offsets
    // and pixels alike.
    for (qsizetype i = 8; i < flipped.size(); i += 97) flipped[i] = char(flipped[i] ^ 0x5A);
    const auto damaged = PXImage::initWithData(flipped); // must not crash; any result is acceptable
    (void)damaged;
}

// An archive whose one representation claims the given bitmap fields.
QByteArray archiveWithBitmap(quint64 wide, quint64 high, quint64 depth, quint64 bitmapInfo, qsizetype dataBytes) {
    using namespace Pixmora::Archive;
    // Written with the archiver directly, because an image built in the usual way could not hold
    // the impossible values. The fields are stored as given, without any check against each other.
    KeyedArchiver coder;
    const UID root = coder.newObject({QStringLiteral("PXImage"), QStringLiteral("NSImage"), QStringLiteral("NSObject")});
    const UID rep = coder.newObject({QStringLiteral("PXImageRep"), QStringLiteral("NSBitmapImageRep"),
                                     QStringLiteral("NSImageRep"), QStringLiteral("NSObject")});
    coder.encodeUInt(rep, QStringLiteral("PXBitmapPixelsWide"), wide);
    coder.encodeUInt(rep, QStringLiteral("PXBitmapPixelsHigh"), high);
    coder.encodeUInt(rep, QStringLiteral("PXBitmapBitsPerPixel"), depth);
    coder.encodeBytes(rep, QStringLiteral("PXBitmapData"), QByteArray(dataBytes, 'x'));
    coder.encodeUInt(rep, QStringLiteral("PXImageRepBitmapInfo"), bitmapInfo);
    // The tree is built from the inside out, since each dictionary needs the UID of its child.
    // From the root it reads slice "0", face "0", frame "0", mipmap "0", then a leaf whose one key
    // leads to the representation.
    const UID leaf = coder.dictionary({{QStringLiteral("PXImageRep"), rep}});
    const UID mipmaps = coder.dictionary({{QStringLiteral("0"), leaf}});
    const UID frames = coder.dictionary({{QStringLiteral("0"), mipmaps}});
    const UID faces = coder.dictionary({{QStringLiteral("0"), frames}});
    const UID tree = coder.dictionary({{QStringLiteral("0"), faces}});
    coder.encodeObject(root, QStringLiteral("PXImageImageReps"), tree);
    return coder.archivedData(root);
}

TEST(PXImage, ArchivedBitmapsWithImpossibleFieldsAreRefused) {
    // The control case: 2 * 2 pixels of 32 bits need 16 bytes, and this archive opens. Without it,
    // a mistake in the helper could make every refusal below succeed for the wrong reason.
    ASSERT_NE(PXImage::initWithCoder(archiveWithBitmap(2, 2, 32, 3, 16)), nullptr);
    // Rows are chosen so that a weaker check would let them through. (1 << 32) + 32 becomes 32 if
    // cut to 32 bits, and 16 bytes would then fit. The wide row supplies 70000 * 4 = 280000 bytes,
    // so only its width is at fault, and the short row lacks a single byte.
    struct Case {
        const char* name;
        quint64 wide, high, depth, bitmapInfo;
        qsizetype bytes;
    } cases[] = {
        {"depth that wraps to 32 bits", 2, 2, (1ull << 32) + 32, 3, 16},
        {"zero width", 0, 2, 32, 3, 0},
        {"too wide", 70000, 1, 32, 3, 280000},
        {"short data", 2, 2, 32, 3, 15},
        {"unknown layout", 2, 2, 32, 0x4444, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PXImage::initWithCoder(archiveWithBitmap(c.wide, c.high, c.depth, c.bitmapInfo, c.bytes)), nullptr)
            << c.name;
}

// A damaged archive can hold strings with a zero byte inside.
TEST(PXImage, ArchiveStringsWithZeroBytesAreRefused) {
    QByteArray archive = archiveWithBitmap(2, 2, 32, 3, 16);
    // 0x5A is the binary plist marker for an ASCII string of ten characters, which makes eleven
    // bytes with the text. Including it keeps the search from matching inside a longer string.
    const QByteArray leafKey("\x5APXImageRep", 11);
    qsizetype at = archive.indexOf(leafKey);
    ASSERT_GE(at, 0);
    // Offset 8 is the "R": the marker is at 0 and "PXImage" fills 1 to 7. Overwriting it in place
    // keeps every length and offset valid, so the archive still parses as a plist and only the
    // string is wrong. All occurrences are changed.
    for (; at >= 0; at = archive.indexOf(leafKey, at + 1)) archive[at + 8] = '\0'; // "PXImage\0ep"
    EXPECT_EQ(PXImage::initWithCoder(archive), nullptr);
}

TEST(PXImage, DataForTypeWritesTheFirstRepresentation) {
    const auto image = sampleImage();
    // A uniform type identifier, a MIME type and a bare format name must all select the same
    // writer.
    for (const QString& type : {QStringLiteral("public.png"), QStringLiteral("image/png"), QStringLiteral("png")}) {
        const QByteArray bytes = image->dataForType(type, {});
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, "png")) << type.toStdString();
        // The 16 by 16 picture was added first, so it is the one written. PNG is lossless, hence a
        // difference of exactly zero.
        EXPECT_EQ(maxChannelDifference(back, image->representations().front()->image()), 0);
    }
    EXPECT_TRUE(image->dataForType(QStringLiteral("com.example.nothing"), {}).isEmpty());
}

// Float pictures are written with straight alpha, in 16 bits, and to 8 bits for 8-bit writers.
TEST(PXImage, FloatPicturesKeepColourUnderTransparentTexels) {
    for (const QImage::Format format : {QImage::Format_RGBA32FPx4, QImage::Format_RGBA16FPx4}) {
        QImage deep(2, 1, format);
        // Colour under zero alpha is lost as soon as it is premultiplied, since 165 * 0 is 0. The
        // second texel, with alpha 1/255, would also fall to zero in 8 bits: 10 * 1 / 255 rounds
        // to 0. Exact values below therefore prove that straight alpha was kept.
        deep.setPixelColor(0, 0, QColor::fromRgbF(165 / 255.0f, 77 / 255.0f, 202 / 255.0f, 0.0f));
        deep.setPixelColor(1, 0, QColor::fromRgbF(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1 / 255.0f));
        PXImage image;
        image.addRepresentation(std::make_shared<PXImageRep>(deep));
        QImage back;
        ASSERT_TRUE(back.loadFromData(image.dataForType(QStringLiteral("png"), {}), "png"));
        // Four channels of 16 bits each.
        EXPECT_EQ(back.depth(), 64);
        back = back.convertToFormat(QImage::Format_RGBA8888);
        EXPECT_EQ(back.pixel(0, 0), qRgba(165, 77, 202, 0)) << format;
        EXPECT_EQ(back.pixel(1, 0), qRgba(10, 20, 30, 1)) << format;
        // Reduces to 8 bits without going through a PNG, so it is checked separately for the same
        // colours.
        const QImage eight = image.representations().front()->eightBitImage();
        EXPECT_EQ(eight.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(eight.pixel(0, 0), qRgba(165, 77, 202, 0)) << format;
        EXPECT_EQ(eight.pixel(1, 0), qRgba(10, 20, 30, 1)) << format;
    }
}

TEST(PXImage, KindDetectionOfDDSAndFirstRepresentationOnly) {
    TestSupport::DDSHeaderSpec spec;
    spec.width = spec.height = 8;
    spec.mipmapCount = 4;
    // The levels of an 8 by 8 picture hold 64, 16, 4 and 1 texels of four bytes each, 340 bytes in
    // all.
    const QByteArray dds = bytesOf(TestSupport::DDSFile(spec, std::vector<uint8_t>((64 + 16 + 4 + 1) * 4, 0x80)));
    const auto all = PXImage::initWithData(dds);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->type(), PXDDSImageType);
    EXPECT_EQ(all->mipmapCount(), 4u);
    EXPECT_EQ(all->size(), QSize(8, 8));
    const auto first = PXImage::initWithData(dds, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type(), PXDDSImageType);
    // The file has four levels, but only the first is kept. The image's type is still set from the
    // file.
    EXPECT_EQ(first->representations().size(), 1u);
    // Data no class can read still makes an image when only the first picture is asked for: an empty one.
    const auto empty = PXImage::initWithData(QByteArray("definitely not a picture"), true);
    // Without the second argument, unreadable bytes give null. With it the caller gets an image,
    // so it has to look at the representations or the type to notice the failure.
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->representations().empty());
    EXPECT_EQ(empty->type(), TWEmptyImageType);
}

TEST(PXImage, ArchiveKeepsSliceOnlyFiling) {
    PXImage image(QSize(4, 4));
    image.setRepresentation(rep(4, 4), 0);
    // Leaves a gap at slice 1. The count is the number of filed slices, two, and not the highest
    // index plus one, and the archive must bring the gap back.
    image.setRepresentation(rep(4, 4), 2);
    const auto back = PXImage::initWithCoder(image.encodeWithCoder());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sliceCount(), 2u);
    EXPECT_TRUE(back->isDepthTexture());
    EXPECT_NE(back->representationForSliceIndex(2), nullptr);
    EXPECT_EQ(back->allSliceIndexes(), (PXIndexSet{0, 2}));
}

TEST(PXImage, ArchiveKeepsEverySliceOfAVolume) {
    PXImage volume(QSize(4, 4));
    // The red values 0, 60 and 120 tell the slices apart, so a swapped or repeated slice shows up
    // in the pixel check.
    for (quint64 s = 0; s < 3; ++s)
        volume.setRepresentation(std::make_shared<PXImageRep>(solidImage(4, 4, qRgb(int(s) * 60, 0, 0))), s, 0, 0, 0);
    const auto back = PXImage::initWithCoder(volume.encodeWithCoder());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sliceCount(), 3u);
    EXPECT_TRUE(back->isDepthTexture());
    EXPECT_EQ(back->allSliceIndexes(), (PXIndexSet{0, 1, 2}));
    for (quint64 s = 0; s < 3; ++s) {
        const PXImageRepPtr slice = back->representationForSliceIndex(s, 0, 0, 0);
        ASSERT_NE(slice, nullptr) << s;
        EXPECT_EQ(slice->sliceIndex(), s);
        EXPECT_EQ(slice->image().pixel(1, 1), qRgb(int(s) * 60, 0, 0)) << s;
    }
}

// Archives made before slices were filed hold a volume's last slice under slice "0" (the
// picture keeping its own slice index); they still open, with that picture where it was.
TEST(PXImage, ArchiveOfTheEarlierFormStillOpens) {
    PXImage earlier(QSize(4, 4));
    const auto last = std::make_shared<PXImageRep>(solidImage(4, 4, qRgb(1, 2, 3)));
    earlier.setRepresentation(last, 0, 0, 0, 0);
    // Changed after filing, which does not move the picture in the tree: it stays under slice "0"
    // while carrying index 3. This imitates the earlier form.
    last->setSliceIndex(3);
    const auto back = PXImage::initWithCoder(earlier.encodeWithCoder());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sliceCount(), 1u);
    EXPECT_FALSE(back->isDepthTexture());
    const PXImageRepPtr found = back->representationForSliceIndex(0, 0, 0, 0);
    ASSERT_NE(found, nullptr);
    // The reader has to trust the tree for the place and keep the carried index as it is. Filing
    // by that index would move the picture to slice 3 and the lookup above would fail.
    EXPECT_EQ(found->sliceIndex(), 3u);
    EXPECT_EQ(found->image().pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(back->allSliceIndexes(), (PXIndexSet{0}));
}

TEST(PXImage, CopyIsIndependent) {
    const auto original = sampleImage();
    const auto copy = original->copy();
    EXPECT_EQ(copy->mipmapCount(), original->mipmapCount());
    EXPECT_EQ(copy->version(), original->version());
    ASSERT_EQ(copy->representations().size(), original->representations().size());
    // A different object with equal contents: representations are duplicated, not shared with the
    // original.
    EXPECT_NE(copy->representations().front(), original->representations().front());
    EXPECT_TRUE(copy->representations().front()->isEqual(*original->representations().front()));
    // The copy's lookup tree must point to its own duplicates. A tree copied as it stood would
    // still lead to the original's objects.
    EXPECT_EQ(copy->representationForSliceIndex(0, 0, 0, 0), copy->representations().front());
}

} // namespace
