#pragma once

#include "PXError.h"
#include "PXPixelFormat.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <climits>
#include <memory>
#include <vector>

namespace Pixmora {

class PXImageRep;
using PXImageRepPtr = std::shared_ptr<PXImageRep>;
using PXImageRepArray = std::vector<PXImageRepPtr>;

namespace Archive {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace Archive

// A representation class as the container sees it: what the class accepts and how it reads.
// PXImage offers data to the registered classes in order (VTF, DDS, then ordinary images).
struct PXImageRepClass {
    const char* name;
    bool (*canInitWithData)(const QByteArray& data);
    // Fills *error (when given) with the reason when it makes no representation.
    PXImageRepArray (*imageRepsWithData)(const QByteArray& data, bool firstRepresentationOnly, TWError* error);
    QStringList (*imageUnfilteredTypes)();
    QStringList (*imageUnfilteredFileTypes)();
};

// Ordering results of compare(): the receiver sorts first, equal, or after.
enum PXComparisonResult : int { PXOrderedAscending = -1, PXOrderedSame = 0, PXOrderedDescending = 1 };

// One two-dimensional picture of a texture (one slice of one face of one frame at one mipmap
// level) with the four indices that place it. Reads every ordinary image format that Qt's
// image readers understand; the VTF and DDS representations are subclasses.
class PXImageRep {
public:
    // init: indices 0, layout unknown, not observed, no picture.
    PXImageRep();
    // initWithCGImage: and initWithCGImage:sliceIndex:face:frameIndex:mipmapIndex:. Images in a
    // host-dependent Qt format are converted to the matching byte-ordered one first.
    explicit PXImageRep(const QImage& image, quint64 sliceIndex = 0, quint64 face = 0, quint64 frameIndex = 0,
                        quint64 mipmapIndex = 0);
    virtual ~PXImageRep();

    // initWithData: the first representation this class makes of the data, or none.
    static PXImageRepPtr initWithData(const QByteArray& data);

    // Class operations.
    static const PXImageRepClass& imageRepClass();
    static bool canInitWithData(const QByteArray& data);
    static QStringList imageUnfilteredTypes();
    static QStringList imageUnfilteredFileTypes();
    static QStringList imageUnfilteredPasteboardTypes();
    static const PXImageRepClass* imageRepClassForType(const QString& type);
    static const PXImageRepClass* imageRepClassForFileType(const QString& fileType);
    static PXImageRepArray imageRepsWithData(const QByteArray& data);
    static PXImageRepArray imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly);
    static PXImageRepArray imageRepsWithData(const QByteArray& data, bool firstRepresentationOnly, TWError* error);
    static PXImageRepPtr imageRepWithData(const QByteArray& data);
    static PXDXTCompressionQuality defaultDXTCompressionQuality();
    static void setDefaultDXTCompressionQuality(PXDXTCompressionQuality quality);
    // PXLargestRepresentationAdditions: the first of the list sorted by compare().
    static PXImageRepPtr largestRepresentationInArray(const PXImageRepArray& reps);

    // The classes PXImage offers data to, in order.
    static const std::vector<const PXImageRepClass*>& registeredClasses();

    // Indices.
    quint64 sliceIndex() const { return sliceIndex_; }
    quint64 face() const { return face_; }
    quint64 frameIndex() const { return frameIndex_; }
    quint64 mipmapIndex() const { return mipmapIndex_; }
    void setSliceIndex(quint64 sliceIndex);
    void setFace(quint64 face);
    void setFrameIndex(quint64 frameIndex);
    void setMipmapIndex(quint64 mipmapIndex);
    void setSliceIndex(quint64 sliceIndex, quint64 face, quint64 frameIndex, quint64 mipmapIndex);
    bool isObserved() const { return observed_; }
    void setObserved(bool observed) { observed_ = observed; }

    // The picture.
    const QImage& image() const { return image_; }
    int pixelsWide() const { return image_.width(); }
    int pixelsHigh() const { return image_.height(); }
    QSize size() const { return image_.size(); }
    int bitsPerPixel() const;
    bool hasAlpha() const { return image_.hasAlphaChannel(); }
    // The picture in a format Qt's image writers take with its values kept: float pictures
    // become 16-bit integers with straight alpha (colour under transparent texels kept).
    QImage imageForImageWriters() const;
    // The picture with 8 or 16 bits or a float per channel, straight alpha kept (for writers of
    // files that hold straight colour).
    QImage eightBitImage() const;
    QImage sixteenBitImage() const;
    QImage floatImage() const;

    // Layout (looked up from the picture the first time they are asked while unknown).
    quint32 bitmapInfo() const;
    qint32 alphaInfo() const;
    PXPixelFormat pixelFormat() const;

    // The raw pixel bytes in the picture's own layout, rows tightly packed.
    QByteArray data() const;
    // The pixels redrawn in that format (rows tightly packed), or a null array.
    QByteArray representationUsingPixelFormat(PXPixelFormat pixelFormat) const;
    QByteArray RGBAData() const;

    PXComparisonResult compare(const PXImageRep& other) const;
    PXComparisonResult compare(const PXImageRep& other, unsigned options) const;
    bool isEqual(const PXImageRep& other) const;
    bool operator==(const PXImageRep& other) const { return isEqual(other); }

    // Image-browser item protocol.
    QString imageUID() const;
    QString imageRepresentationType() const;
    const PXImageRep* imageRepresentation() const { return this; }
    QString imageTitle() const;
    QVariantMap imageProperties() const { return properties_; }
    void setImageProperties(const QVariantMap& properties) { properties_ = properties; }

    virtual QString className() const { return QStringLiteral("PXImageRep"); }
    QString description() const;

    // copyWithZone: a copy of the same class (not observed).
    virtual PXImageRepPtr copy() const;

    // Keyed archiving: the picture and the representation's keys into the archive object.
    void encodeWithCoder(Archive::KeyedArchiver& coder, quint64 object) const;
    // The representation archived as that object, of the archived class; none if unusable.
    static PXImageRepPtr initWithCoder(const Archive::KeyedUnarchiver& coder, quint64 object);

protected:
    // True when other is an instance of this object's class or of a subclass of it.
    virtual bool isKindOfMyClass(const PXImageRep& other) const;
    virtual PXImageRepPtr makeEmptyOfMyClass() const;
    void copyStateFrom(const PXImageRep& other);
    void setImage(const QImage& image);

private:
    void lookUpLayout() const;

    QImage image_;
    quint64 sliceIndex_ = 0;
    quint64 face_ = 0;
    quint64 frameIndex_ = 0;
    quint64 mipmapIndex_ = 0;
    mutable quint32 bitmapInfo_ = UINT_MAX;
    mutable qint32 alphaInfo_ = -1;
    mutable PXPixelFormat pixelFormat_ = PXPixelFormatUnknown;
    bool observed_ = false;
    QVariantMap properties_;
};

} // namespace Pixmora
