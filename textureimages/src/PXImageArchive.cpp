// The native texture-image format: a PXImage as a keyed archive.
#include "../PXDDSImageRep.h"
#include "../PXImage.h"
#include "../PXVTFImageRep.h"
#include "../archive/KeyedArchive.h"
#include "PXLog.h"

#include <cstring>

namespace Pixmora {

using Archive::KeyedArchiver;
using Archive::KeyedUnarchiver;
using Archive::UID;

namespace {

// decodeTree tells a leaf from an index level by this name alone: an entry under it must be an
// archived representation, and an entry under another name must be a nested dictionary. encodeTree
// writes the names as they stand in the tree, so a representation filed under another name would
// be written but not read back.
const QString kLeafKey = QStringLiteral("PXImageRep");
// The filing tree is four levels of indices and a leaf; anything deeper is not ours.
constexpr int kMaxTreeDepth = 6;

// Lists the class name first and then its ancestors down to NSObject. PXImageRep is added only
// when it is not already the first name, so it never appears twice: PXDDSImageRep gives
// PXDDSImageRep, PXImageRep, NSBitmapImageRep, NSImageRep, NSObject.
QStringList repClassChain(const QString& className) {
    QStringList chain{className};
    if (className != QLatin1String("PXImageRep")) chain << QStringLiteral("PXImageRep");
    chain << QStringLiteral("NSBitmapImageRep") << QStringLiteral("NSImageRep") << QStringLiteral("NSObject");
    return chain;
}

// Works depth first, because a dictionary can only be written once the UIDs of its values are
// known. The map is sorted by name, so the same tree gives its entries in the same order each
// time.
UID encodeTree(KeyedArchiver& coder, const std::map<QString, PXImageRepNode>& tree) {
    std::vector<std::pair<QString, UID>> entries;
    for (const auto& [name, node] : tree) {
        // A node that has a representation is written as a leaf, and its children, if it has some,
        // are not looked at.
        if (node.rep) {
            // The object is created before its fields, since encodeWithCoder needs the UID to
            // attach them to. The class name recorded here is what PXImageRep::initWithCoder later
            // uses to choose the type to build.
            const UID object = coder.newObject(repClassChain(node.rep->className()));
            node.rep->encodeWithCoder(coder, object);
            entries.emplace_back(name, object);
        } else {
            entries.emplace_back(name, encodeTree(coder, node.children));
        }
    }
    return coder.dictionary(entries);
}

// Rebuilds the nodes from nested dictionaries and also appends each leaf to reps in the order it
// is met. One bad entry fails the whole call, and what was filled in up to then stays in tree and
// reps, so the caller has to discard both on false.
bool decodeTree(const KeyedUnarchiver& coder, UID object, int depth, std::map<QString, PXImageRepNode>& tree,
                PXImageRepArray& reps) {
    // The outermost dictionary has depth 0, so depths 0 to 6 are accepted. The limit also ends the
    // recursion when a dictionary refers back to itself.
    if (depth > kMaxTreeDepth) return false;
    const auto entries = coder.dictionaryEntries(object);
    if (!entries) return false;
    for (const auto& [keyObject, valueObject] : *entries) {
        const std::optional<QString> name = coder.stringObject(keyObject);
        if (!name) return false;
        // Creates the node on first use. If a key occurs twice, both entries share one node: a
        // second leaf replaces the first in the tree, while reps receives both.
        PXImageRepNode& node = tree[*name];
        if (*name == kLeafKey) {
            node.rep = PXImageRep::initWithCoder(coder, valueObject);
            if (!node.rep) return false;
            reps.push_back(node.rep);
        } else if (!decodeTree(coder, valueObject, depth + 1, node.children, reps)) {
            return false;
        }
    }
    return true;
}

// Keeps a null string apart from an empty one: null is stored as the null reference, while an
// empty string becomes a string object of its own.
UID encodeOptionalString(KeyedArchiver& coder, const QString& text) {
    return text.isNull() ? Archive::kNullUID : coder.string(text);
}

// A missing key or a null reference is a normal case and gives a null QString inside a filled
// optional. The result is an empty optional only when stringObject gives one for the object
// referred to, and PXImage::initWithCoder then rejects the archive.
std::optional<QString> decodeOptionalString(const KeyedUnarchiver& coder, UID object, const QString& key) {
    const std::optional<UID> uid = coder.decodeObject(object, key);
    if (!uid || *uid == Archive::kNullUID) return QString();
    return coder.stringObject(*uid);
}

// "{512, 256}" loses its braces, splits into "512" and " 256", and after trimming gives QSize(512,
// 256). Another number of parts, a fraction such as "512.5" or a negative number gives a default
// QSize, which Qt counts as invalid and which lets PXImage::initWithCoder fall back to another
// size.
QSize parseSize(const QString& text) {
    // "{w, h}"
    QString inner = text;
    inner.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const QStringList parts = inner.split(QLatin1Char(','));
    if (parts.size() != 2) return {};
    bool okW = false, okH = false;
    const int w = parts[0].trimmed().toInt(&okW), h = parts[1].trimmed().toInt(&okH);
    // Zero is accepted and QSize(0, 0) is valid in Qt, so a stored "{0, 0}" is kept and does not
    // trigger the fallback.
    return okW && okH && w >= 0 && h >= 0 ? QSize(w, h) : QSize();
}

} // namespace

// ---- representations

void PXImageRep::encodeWithCoder(KeyedArchiver& coder, UID object) const {
    // The bitmap's own part: its size, depth and tightly packed pixel bytes.
    coder.encodeUInt(object, QStringLiteral("PXBitmapPixelsWide"), quint64(pixelsWide()));
    coder.encodeUInt(object, QStringLiteral("PXBitmapPixelsHigh"), quint64(pixelsHigh()));
    coder.encodeUInt(object, QStringLiteral("PXBitmapBitsPerPixel"), quint64(bitsPerPixel()));
    // The rows are written without padding, so the length is width times bits per pixel divided by
    // 8, times height. initWithCoder checks for exactly that length.
    coder.encodeBytes(object, QStringLiteral("PXBitmapData"), data());
    coder.encodeUInt(object, QStringLiteral("PXImageRepSliceIndex"), sliceIndex_);
    coder.encodeUInt(object, QStringLiteral("PXImageRepFace"), face_);
    coder.encodeUInt(object, QStringLiteral("PXImageRepFrameIndex"), frameIndex_);
    coder.encodeUInt(object, QStringLiteral("PXImageRepMipmapIndex"), mipmapIndex_);
    // Read through the getter and not the field, so that a value not yet known is looked up before
    // it is written. Together with the depth it decides the QImage format on reading.
    coder.encodeUInt(object, QStringLiteral("PXImageRepBitmapInfo"), bitmapInfo());
    coder.encodeUInt(object, QStringLiteral("PXImageRepPixelFormat"), pixelFormat());
}

// Builds a representation of the archived class, or returns null when the class is not one of the
// three names below, a required field is missing, or the fields do not fit together. The indices
// and the pixel format may be absent.
PXImageRepPtr PXImageRep::initWithCoder(const KeyedUnarchiver& coder, UID object) {
    const QString cls = coder.className(object);
    PXImageRepPtr rep;
    if (cls == QLatin1String("PXVTFImageRep")) rep = std::make_shared<PXVTFImageRep>();
    else if (cls == QLatin1String("PXDDSImageRep")) rep = std::make_shared<PXDDSImageRep>();
    else if (cls == QLatin1String("PXImageRep")) rep = std::make_shared<PXImageRep>();
    else return nullptr;

    const auto wide = coder.decodeUInt(object, QStringLiteral("PXBitmapPixelsWide"));
    const auto high = coder.decodeUInt(object, QStringLiteral("PXBitmapPixelsHigh"));
    const auto depth = coder.decodeUInt(object, QStringLiteral("PXBitmapBitsPerPixel"));
    const auto bytes = coder.decodeBytes(object, QStringLiteral("PXBitmapData"));
    const auto bitmapInfo = coder.decodeUInt(object, QStringLiteral("PXImageRepBitmapInfo"));
    // These five fields have no sensible default. The fields read further down do, so they are not
    // tested here.
    if (!wide || !high || !depth || !bytes || !bitmapInfo) return nullptr;
    // The limits let the casts to int and quint32 keep their values and the size arithmetic stay
    // in range. The largest row is 65535 * 128 / 8 = 1048560 bytes, and 65535 such rows come to
    // about 69 billion bytes, which fits easily in 64 bits.
    if (*wide == 0 || *high == 0 || *wide > 65535 || *high > 65535 || *depth > 128 || *bitmapInfo > UINT32_MAX)
        return nullptr;
    // Only pairs in the canonical table are found: 32 bits with bitmap info 5 gives
    // Format_RGBX8888, while 32 bits with bitmap info 2 has no row there and is refused.
    const QImage::Format format = PXImageFormatForLayout(quint32(*depth), quint32(*bitmapInfo));
    if (format == QImage::Format_Invalid) return nullptr;
    // The division is exact, because the canonical depths are 24, 32, 64 and 128 bits.
    const quint64 rowBytes = *wide * *depth / 8;
    // The copy below relies on this check: with the length exact, the last row ends where the
    // stored bytes end.
    if (quint64(bytes->size()) != rowBytes * *high) return nullptr;
    QImage image(int(*wide), int(*high), format);
    // QImage is null when its memory could not be allocated.
    if (image.isNull()) return nullptr;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), bytes->constData() + rowBytes * quint64(y), size_t(rowBytes));
    // Must come before the stored values are assigned, because setImage derives the bitmap info
    // and the pixel format from the image and would overwrite them.
    rep->setImage(image);
    rep->sliceIndex_ = coder.decodeUInt(object, QStringLiteral("PXImageRepSliceIndex")).value_or(0);
    rep->face_ = coder.decodeUInt(object, QStringLiteral("PXImageRepFace")).value_or(0);
    rep->frameIndex_ = coder.decodeUInt(object, QStringLiteral("PXImageRepFrameIndex")).value_or(0);
    rep->mipmapIndex_ = coder.decodeUInt(object, QStringLiteral("PXImageRepMipmapIndex")).value_or(0);
    rep->bitmapInfo_ = quint32(*bitmapInfo);
    // A stored value replaces the one setImage derived; without the key the derived one stays.
    if (auto pixelFormat = coder.decodeUInt(object, QStringLiteral("PXImageRepPixelFormat")))
        rep->pixelFormat_ = PXPixelFormat(*pixelFormat);
    return rep;
}

// ---- the image

QByteArray PXImage::encodeWithCoder() const {
    KeyedArchiver coder;
    const UID root = coder.newObject({QStringLiteral("PXImage"), QStringLiteral("NSImage"), QStringLiteral("NSObject")});
    // The size is stored as text in the form that parseSize reads back.
    coder.encodeObject(root, QStringLiteral("NSSize"),
                       coder.string(QStringLiteral("{%1, %2}").arg(size_.width()).arg(size_.height())));
    coder.encodeUInt(root, QStringLiteral("PXImageSliceCount"), sliceCount_);
    coder.encodeUInt(root, QStringLiteral("PXImageFaceCount"), faceCount_);
    coder.encodeUInt(root, QStringLiteral("PXImageFrameCount"), frameCount_);
    coder.encodeUInt(root, QStringLiteral("PXImageMipmapCount"), mipmapCount_);
    // The alpha flag is stored because it cannot be worked out from the counts. The depth,
    // cubemap, spheremap, animation and mipmap flags are not written, since initWithCoder derives
    // them.
    coder.encodeBool(root, QStringLiteral("PXImageHasAlpha"), hasAlpha_);
    coder.encodeObject(root, QStringLiteral("PXImageVersion"), encodeOptionalString(coder, version_));
    coder.encodeObject(root, QStringLiteral("PXImageCompression"), encodeOptionalString(coder, compression_));
    coder.encodeUInt(root, QStringLiteral("PXImageType"), PXSTTextureImageImageType);
    coder.encodeObject(root, QStringLiteral("PXImageImageReps"), encodeTree(coder, reps_));
    return coder.archivedData(root);
}

// Returns null when the archive cannot be opened, its root is not a PXImage, a string is
// malformed, or the tree is missing or has a bad entry. Missing counts become 0 and a missing
// alpha flag becomes false.
std::unique_ptr<PXImage> PXImage::initWithCoder(const QByteArray& archive) {
    const std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::fromData(archive);
    if (!coder) return nullptr;
    const UID root = coder->root();
    if (coder->className(root) != QLatin1String("PXImage")) return nullptr;

    auto image = std::make_unique<PXImage>();
    image->sliceCount_ = coder->decodeUInt(root, QStringLiteral("PXImageSliceCount")).value_or(0);
    image->faceCount_ = coder->decodeUInt(root, QStringLiteral("PXImageFaceCount")).value_or(0);
    image->frameCount_ = coder->decodeUInt(root, QStringLiteral("PXImageFrameCount")).value_or(0);
    image->mipmapCount_ = coder->decodeUInt(root, QStringLiteral("PXImageMipmapCount")).value_or(0);
    // The flags follow from the counts, so they cannot disagree with them. A count of 0 or 1
    // leaves a flag false; the face count must be exactly 6 for a cubemap and 7 for a spheremap.
    image->isDepthTexture_ = image->sliceCount_ > 1;
    image->isCubemap_ = image->faceCount_ == 6;
    image->isSpheremap_ = image->faceCount_ == 7;
    image->isAnimated_ = image->frameCount_ > 1;
    image->hasMipmaps_ = image->mipmapCount_ > 1;
    image->hasAlpha_ = coder->decodeBool(root, QStringLiteral("PXImageHasAlpha")).value_or(false);
    const auto version = decodeOptionalString(*coder, root, QStringLiteral("PXImageVersion"));
    const auto compression = decodeOptionalString(*coder, root, QStringLiteral("PXImageCompression"));
    if (!version || !compression) return nullptr;
    image->version_ = *version;
    image->compression_ = *compression;
    image->type_ = coder->decodeUInt(root, QStringLiteral("PXImageType")).value_or(PXSTTextureImageImageType);

    const std::optional<UID> tree = coder->decodeObject(root, QStringLiteral("PXImageImageReps"));
    if (!tree || *tree == Archive::kNullUID) return nullptr;
    PXImageRepArray reps;
    // On failure the partly filled tree goes away with the image, which is still owned by the
    // local pointer.
    if (!decodeTree(*coder, *tree, 0, image->reps_, reps)) return nullptr;
    // Starts only after the whole tree has been decoded, so nothing is filed for an image that is
    // about to be discarded.
    for (const PXImageRepPtr& rep : reps) image->fileInPlatformImage(rep);
    // The index sets are derived from the tree, so they are rebuilt rather than left empty.
    image->rebuildIndexesFromTree();

    if (const auto sizeUID = coder->decodeObject(root, QStringLiteral("NSSize")))
        if (const auto text = coder->stringObject(*sizeUID)) image->size_ = parseSize(*text);
    // The size can be missing or unreadable, and then the largest representation supplies it. The
    // test for an empty array is needed because largestRepresentationInArray returns null for one.
    if (!image->size_.isValid() && !reps.empty()) image->size_ = PXImageRep::largestRepresentationInArray(reps)->size();
    return image;
}

} // namespace Pixmora
