/*
 * Holds one picture together with its slice, face, frame and mipmap indices, and reads such
 * pictures from encoded data through Qt. setImage brings the pixels into a canonical format and
 * caches the matching layout values; the layout getters call lookUpLayout for a value still marked
 * as unknown. The reading methods all lead to the imageRepsWithData overload that takes an error.
 * imageRepClass bundles the entry points into one table entry, which canInitWithData tells apart
 * from the other registered classes by its address.
 */
#include "../PXImageRep.h"

#include "../archive/KeyedArchive.h"
#include "PXLog.h"
#include "PXRepSort.h"
#include "platform/TWError.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <atomic>
#include <cstring>
#include <mutex>

namespace Pixmora {

namespace {

constexpr const char* kClass = "PXImageRep";

// Atomic because defaultDXTCompressionQuality reads it without taking gClassLock; the lock only
// makes the setters take turns.
std::atomic<quint64> gDefaultQuality{PXDXTCompressionDefaultQuality};
std::mutex gClassLock;

QString listDescription(const QStringList& list) {
    return QStringLiteral("(") + list.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Gives "{key = value; key = value}" with the keys in sorted order, as a QVariantMap keeps them.
QString variantMapDescription(const QVariantMap& map) {
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

// Copies the picture's rows without the padding Qt keeps at the end of each row.
QByteArray tightBytes(const QImage& image) {
    if (image.isNull()) return {};
    // Qt starts each row on a 4-byte boundary: a row of 3 pixels at 24 bits holds 9 bytes but
    // takes up 12. The width is widened before the multiplication so that the product is not
    // computed in int.
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    QByteArray bytes(rowBytes * image.height(), Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
    return bytes;
}

} // namespace

PXImageRep::PXImageRep() = default;

PXImageRep::PXImageRep(const QImage& image, quint64 sliceIndex, quint64 face, quint64 frameIndex,
                       quint64 mipmapIndex)
    : sliceIndex_(sliceIndex), face_(face), frameIndex_(frameIndex), mipmapIndex_(mipmapIndex) {
    // Going through setImage makes the pixels canonical and sets the layout fields to match them.
    setImage(image);
}

PXImageRep::~PXImageRep() = default;

// Replaces the picture and the layout values derived from it; the indices and properties stay as
// they are. The stored image can have another format than the argument.
void PXImageRep::setImage(const QImage& image) {
    image_ = PXCanonicalImage(image);
    if (image_.isNull()) {
        // UINT_MAX, -1 and PXPixelFormatUnknown are the marks for "not known" that the getters
        // test. Setting them here keeps the values of an earlier picture from surviving.
        bitmapInfo_ = UINT_MAX;
        alphaInfo_ = -1;
        pixelFormat_ = PXPixelFormatUnknown;
        return;
    }
    // Uses the stored image and not the argument, because the conversion may have changed the
    // format: a Format_RGB32 argument is stored as Format_RGB888, so the layout is 24 bits with
    // bitmap info 0.
    const PXBitmapLayout layout = PXBitmapLayoutForImageFormat(image_.format());
    bitmapInfo_ = layout.bitmapInfo;
    alphaInfo_ = layout.alphaInfo;
    // Layouts without a row in PXPixelFormatInfoTable give PXPixelFormatUnknown, for example
    // Format_RGBA8888 with 32 bits and bitmap info 3.
    pixelFormat_ = PXPixelFormatForLayout(layout.bitsPerPixel, layout.bitmapInfo);
}

// Returns the first picture that can be read, or null if there is none.
PXImageRepPtr PXImageRep::initWithData(const QByteArray& data) { return imageRepWithData(data); }

// ---- class operations

const PXImageRepClass& PXImageRep::imageRepClass() {
    // Built once on the first call and then kept at one address, which the pointer comparison in
    // canInitWithData depends on. The lambda selects the one overload of imageRepsWithData that
    // reports an error.
    static const PXImageRepClass cls{kClass, &PXImageRep::canInitWithData,
                                     [](const QByteArray& data, bool first, TWError* error) {
                                         return PXImageRep::imageRepsWithData(data, first, error);
                                     },
                                     &PXImageRep::imageUnfilteredTypes, &PXImageRep::imageUnfilteredFileTypes};
    return cls;
}

// This class takes what is left over: the answer is true whenever no other registered class claims
// the data, even if Qt cannot read it. Whether it can be read shows only in imageRepsWithData.
bool PXImageRep::canInitWithData(const QByteArray& data) {
    for (const PXImageRepClass* cls : registeredClasses()) {
        // The own entry has to be skipped, because its canInitWithData is this function and the
        // call would recurse without end.
        if (cls == &imageRepClass()) continue;
        if (cls->canInitWithData(data)) return false;
    }
    return true;
}

// The list is made on the first call and reused, so the log line appears once and image formats
// that Qt gains later are not picked up.
QStringList PXImageRep::imageUnfilteredTypes() {
    static const QStringList types = [] {
        QStringList list;
        for (const QByteArray& mime : QImageReader::supportedMimeTypes()) list << QString::fromLatin1(mime);
        PXLog(PXMethodPrefix(kClass, "imageUnfilteredTypes") +
              QStringLiteral(" QImageReader::supportedMimeTypes() == %1").arg(listDescription(list)));
        return list;
    }();
    return types;
}

// Joins the suffixes of the MIME types above with Qt's own format names, leaving out duplicates.
// Like the type list, it is computed once.
QStringList PXImageRep::imageUnfilteredFileTypes() {
    static const QStringList fileTypes = [] {
        QStringList list;
        const QMimeDatabase mimes;
        for (const QString& type : imageUnfilteredTypes()) {
            const QMimeType mime = mimes.mimeTypeForName(type);
            // A MIME type that the database does not know has no suffixes to offer; the loop over
            // the format names below can still add its format.
            if (!mime.isValid()) continue;
            for (const QString& suffix : mime.suffixes())
                if (!list.contains(suffix)) list << suffix;
        }
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            const QString suffix = QString::fromLatin1(format).toLower();
            if (!list.contains(suffix)) list << suffix;
        }
        return list;
    }();
    return fileTypes;
}

// Asks QImageWriter, so this lists what can be written, while the two lists above tell what can be
// read.
QStringList PXImageRep::imageUnfilteredPasteboardTypes() {
    static const QStringList types = [] {
        QStringList list;
        for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) list << QString::fromLatin1(mime);
        return list;
    }();
    return types;
}

// The type must match an entry exactly, including case; otherwise the result is null.
const PXImageRepClass* PXImageRep::imageRepClassForType(const QString& type) {
    return imageUnfilteredTypes().contains(type) ? &imageRepClass() : nullptr;
}

// The suffix is lowercased first, so "PNG" finds "png". It has to come without a leading dot.
const PXImageRepClass* PXImageRep::imageRepClassForFileType(const QString& fileType) {
    return imageUnfilteredFileTypes().contains(fileType.toLower()) ? &imageRepClass() : nullptr;
}

PXImageRepArray PXImageRep::imageRepsWithData(const QByteArray& data) { return imageRepsWithData(data, false); }

PXImageRepPtr PXImageRep::imageRepWithData(const QByteArray& data) {
    PXImageRepArray reps = imageRepsWithData(data, true);
    return reps.empty() ? nullptr : reps.front();
}

PXImageRepArray PXImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly) {
    return imageRepsWithData(data, firstRepresentationOnly, nullptr);
}

// Decodes the pictures in the data one after another and makes a representation of each. The
// result is empty, and an error is reported, only when no picture at all could be read.
PXImageRepArray PXImageRep::imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly, TWError* error) {
    const QString prefix = PXMethodPrefix(kClass, "imageRepsWithData:firstRepresentationOnly:");
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A buffer has no file name to hint at the format, so the reader has to judge by the bytes.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        PXLog(prefix + QStringLiteral(" QImageReader::canRead() failed!"));
        TWSetError(error, PXErrorDomain, PXUnreadableDataError,
                   {{NSLocalizedDescriptionKey, QStringLiteral("not a texture or image tarnwick can read")}});
        return {};
    }
    // Qt reports 0 for formats that cannot tell their number of pictures; one read is then still
    // tried.
    const int imageCount = std::max(1, reader.imageCount());
    PXLog(prefix + QStringLiteral(" imageCount == %1").arg(imageCount));
    PXImageRepArray reps;
    for (int i = 0; i < imageCount; ++i) {
        // Readers that cannot jump (animations) move on to the next image by themselves.
        if (i > 0 && reader.currentImageNumber() != i) reader.jumpToImage(i);
        QImage image;
        // A picture that fails is left out without moving up the ones after it: if only the second
        // of three fails, the mipmap indices are 0 and 2.
        if (!reader.read(&image) || image.isNull()) continue;
        QVariantMap metadata;
        for (const QString& key : image.textKeys()) metadata.insert(key, image.text(key));
        PXLog(prefix + QStringLiteral(" metadata == %1").arg(variantMapDescription(metadata)));
        // The position in the data is used as the mipmap index, and slice, face and frame are 0.
        auto rep = std::make_shared<PXImageRep>(image, 0, 0, 0, quint64(i));
        rep->setImageProperties(metadata);
        reps.push_back(std::move(rep));
        if (firstRepresentationOnly) break;
    }
    if (reps.empty())
        TWSetError(error, PXErrorDomain, PXUnreadableDataError, {{NSLocalizedDescriptionKey, reader.errorString()}});
    return reps;
}

PXDXTCompressionQuality PXImageRep::defaultDXTCompressionQuality() {
    return PXDXTCompressionQuality(gDefaultQuality.load());
}

void PXImageRep::setDefaultDXTCompressionQuality(PXDXTCompressionQuality quality) {
    const std::lock_guard<std::mutex> lock(gClassLock);
    gDefaultQuality.store(quality);
}

// An empty array gives null, and a single representation is returned without sorting. Otherwise
// the first of a sorted copy is the answer, so the order of reps itself does not change.
PXImageRepPtr PXImageRep::largestRepresentationInArray(const PXImageRepArray& reps) {
    if (reps.empty()) return nullptr;
    if (reps.size() == 1) return reps.front();
    QElapsedTimer timer;
    timer.start();
    const PXImageRepArray sorted = PXSortedRepresentations(reps);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    PXLog(PXMethodPrefix(kClass, "largestRepresentationInArray:") +
          QStringLiteral(" elapsed time to sort %1 PXImageReps == %2 sec / %3 ms")
              .arg(reps.size())
              .arg(seconds, 0, 'f', 7)
              .arg(seconds * 1000.0, 0, 'f', 4));
    return sorted.front();
}

// ---- indices

void PXImageRep::setSliceIndex(quint64 sliceIndex) { sliceIndex_ = sliceIndex; }
void PXImageRep::setFace(quint64 face) { face_ = face; }
void PXImageRep::setFrameIndex(quint64 frameIndex) { frameIndex_ = frameIndex; }
void PXImageRep::setMipmapIndex(quint64 mipmapIndex) { mipmapIndex_ = mipmapIndex; }
void PXImageRep::setSliceIndex(quint64 sliceIndex, quint64 face, quint64 frameIndex, quint64 mipmapIndex) {
    setSliceIndex(sliceIndex);
    setFace(face);
    setFrameIndex(frameIndex);
    setMipmapIndex(mipmapIndex);
}

// ---- layout

int PXImageRep::bitsPerPixel() const { return image_.isNull() ? 0 : image_.depth(); }

// Fills in only the values that still carry their "not known" mark, so a value assigned by
// initWithCoder is kept. It is const and yet writes these fields, since they are a cache of what
// the image says. For a null image the marks stay.
void PXImageRep::lookUpLayout() const {
    const PXBitmapLayout layout = PXBitmapLayoutForImageFormat(image_.format());
    if (bitmapInfo_ == UINT_MAX) {
        PXLog(PXMethodPrefix(kClass, "bitmapInfo") + QStringLiteral(" bitmapInfo == UINT_MAX"));
        bitmapInfo_ = image_.isNull() ? UINT_MAX : layout.bitmapInfo;
    }
    if (alphaInfo_ == -1) alphaInfo_ = image_.isNull() ? -1 : layout.alphaInfo;
    if (pixelFormat_ == PXPixelFormatUnknown) {
        PXLog(PXMethodPrefix(kClass, "pixelFormat") + QStringLiteral(" pixelFormat == PXPixelFormatUnknown"));
        // Needs the bitmap info, so it has to follow the step that fills it. If that is still
        // UINT_MAX, no table row matches and the format stays unknown.
        pixelFormat_ = PXPixelFormatForLayout(layout.bitsPerPixel, bitmapInfo_);
    }
}

quint32 PXImageRep::bitmapInfo() const {
    if (bitmapInfo_ == UINT_MAX) lookUpLayout();
    return bitmapInfo_;
}

qint32 PXImageRep::alphaInfo() const {
    if (alphaInfo_ == -1) lookUpLayout();
    return alphaInfo_;
}

// A layout that the table does not name stays unknown, so each call for it looks again and logs a
// line.
PXPixelFormat PXImageRep::pixelFormat() const {
    if (pixelFormat_ == PXPixelFormatUnknown) lookUpLayout();
    return pixelFormat_;
}

QByteArray PXImageRep::data() const { return tightBytes(image_); }

// Returns the pixels tightly packed in the wanted format. The result is empty when the format has
// no table row, the image is null, or the target has a depth that cannot be drawn into.
QByteArray PXImageRep::representationUsingPixelFormat(PXPixelFormat format) const {
    const QString prefix = PXMethodPrefix(kClass, "representationUsingPixelFormat:");
    // Comes before the depth check, so a 24-bit picture can still hand out its own bytes although
    // 24 bits is refused as a target for conversion.
    if (format == pixelFormat()) return data();
    const PXPixelFormatInfo* info = PXPixelFormatInfoForPixelFormat(format);
    if (!info || image_.isNull()) return {};
    // A drawing context has four equal components, so 24 bits per pixel cannot be drawn into.
    if (info->bitsPerPixel % 4 != 0 || (info->bitsPerPixel / 4) % 8 != 0) {
        // The depth is divided by the four components: 24 bits gives 6 per component and ends
        // here, while 32, 64 and 128 give 8, 16 and 32 and go on.
        PXLog(prefix + QStringLiteral(" no drawing context for %1 bits per pixel!").arg(info->bitsPerPixel));
        return {};
    }
    if (info->qtFormat != QImage::Format_Invalid) return tightBytes(image_.convertToFormat(info->qtFormat));
    // The alpha-first layouts: draw alpha-last, then move the fourth byte of each pixel first.
    const bool withAlpha = format == PXPixelFormatARGB;
    // Only the two formats without a Qt counterpart reach this point. For PXPixelFormatXRGB the
    // fourth byte is filler, so the source is the RGBX layout.
    QByteArray bytes =
        tightBytes(image_.convertToFormat(withAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888));
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    // The bytes 10 20 30 255 become 255 10 20 30. The moves run from the end of the pixel to its
    // start, so that each byte is read before it is overwritten.
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
        const unsigned char last = p[i + 3];
        p[i + 3] = p[i + 2];
        p[i + 2] = p[i + 1];
        p[i + 1] = p[i];
        p[i] = last;
    }
    return bytes;
}

QByteArray PXImageRep::RGBAData() const { return representationUsingPixelFormat(PXPixelFormatRGBA); }

// ---- comparison

PXComparisonResult PXImageRep::compare(const PXImageRep& other) const { return compare(other, 0); }

// Ascending means that this picture goes before the other, which puts the larger one first. When
// one is wider and the other taller, the area decides: 64 x 64 has 4096 pixels and goes before 128
// x 16 with 2048.
PXComparisonResult PXImageRep::compare(const PXImageRep& other, unsigned) const {
    // 64-bit values are needed for the areas: 65535 * 65535 is already more than an int can hold.
    const qint64 w1 = pixelsWide(), h1 = pixelsHigh(), w2 = other.pixelsWide(), h2 = other.pixelsHigh();
    if (w1 == w2 && h1 == h2) return PXOrderedSame;
    const bool largerArea = w1 * h1 > w2 * h2;
    if ((w1 == w2 && h1 > h2) || (w1 > w2 && h1 >= h2) || (w1 < w2 && h1 > h2 && largerArea) ||
        (w1 > w2 && h1 < h2 && largerArea))
        return PXOrderedAscending;
    return PXOrderedDescending;
}

// The parameter type already ensures a PXImageRep, so there is nothing left to test for this
// class.
bool PXImageRep::isKindOfMyClass(const PXImageRep&) const { return true; }

// The indices are compared first because they are cheap, whereas data() packs a fresh copy of the
// pixels on both sides.
bool PXImageRep::isEqual(const PXImageRep& other) const {
    if (!isKindOfMyClass(other)) return false;
    return sliceIndex_ == other.sliceIndex_ && face_ == other.face_ && frameIndex_ == other.frameIndex_ &&
           mipmapIndex_ == other.mipmapIndex_ && data() == other.data();
}

// ---- descriptions

QString PXImageRep::imageUID() const { return QString::number(quintptr(this)); }

QString PXImageRep::imageRepresentationType() const { return QStringLiteral("PXImageBrowserQImageRepresentationType"); }

QString PXImageRep::imageTitle() const { return QStringLiteral("%1px x %2px").arg(pixelsWide()).arg(pixelsHigh()); }

QString PXImageRep::description() const {
    return QStringLiteral("<%1> sliceIndex == %2\tface == %3\t\tframeIndex == %4\tmipmapIndex == %5")
        .arg(className())
        .arg(sliceIndex_)
        .arg(face_)
        .arg(frameIndex_)
        .arg(mipmapIndex_);
}

// ---- copying

PXImageRepPtr PXImageRep::makeEmptyOfMyClass() const { return std::make_shared<PXImageRep>(); }

// Copies member by member, so a member added to the class needs a line here or copies will keep
// its initial value. Assigning the QImage shares the pixels until one side changes them. The
// layout values are taken over and not derived again, which preserves those that came from an
// archive.
void PXImageRep::copyStateFrom(const PXImageRep& other) {
    image_ = other.image_;
    sliceIndex_ = other.sliceIndex_;
    face_ = other.face_;
    frameIndex_ = other.frameIndex_;
    mipmapIndex_ = other.mipmapIndex_;
    bitmapInfo_ = other.bitmapInfo_;
    alphaInfo_ = other.alphaInfo_;
    pixelFormat_ = other.pixelFormat_;
    properties_ = other.properties_;
    // Not taken from the source: the copy starts with the flag cleared.
    observed_ = false;
}

// The state goes into an object made by makeEmptyOfMyClass, so that function decides the type of
// the copy.
PXImageRepPtr PXImageRep::copy() const {
    PXImageRepPtr result = makeEmptyOfMyClass();
    result->copyStateFrom(*this);
    PXLog(PXMethodPrefix(qPrintable(className()), "copyWithZone:") +
          QStringLiteral(" copy == %1, class == %2").arg(result->description(), result->className()));
    return result;
}

} // namespace Pixmora
