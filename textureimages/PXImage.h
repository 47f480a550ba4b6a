#pragma once

#include "PXImageRep.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Pixmora {

using PXIndexSet = std::set<quint64>;
constexpr quint64 NSNotFound = 0x7FFFFFFFFFFFFFFFull;

// Image types (PXImageTypeDescriptionTable).
enum PXImageType : quint64 {
    PXVTFImageType = 0,
    PXDDSImageType = 1,
    PXSTTextureImageImageType = 2, // the native texture-image archive; the table gives it no name
    TWRegularImageType = 3,
    TWEmptyImageType = 4,
    TWUnknownImageType = 0x7FFFFFFFFFFFFFFFull,
};
QString NSStringFromImageType(quint64 type); // the table's name, or "<unknown>"

extern const QString PXSTTextureImageType;       // "com.quillmere.texture-image"
extern const QString PXSTTextureImageFileType;   // "stti"
extern const QString PXSTTextureImagePboardType; // "PXSTTextureImagePboardType"
const QByteArray& PXSTTextureImageMagicData();   // "bplist00"

// The four index sets, under the key paths "allIndexes.sliceIndexes" and so on.
struct PXAllIndexes {
    PXIndexSet sliceIndexes;
    PXIndexSet faceIndexes;
    PXIndexSet frameIndexes;
    PXIndexSet mipmapIndexes;
};

// One node of the filing tree: keys are decimal indices, and a leaf is a one-entry node
// under the key "PXImageRep" that holds the representation. A picture is filed at
// [slice][face][frame][mipmap] (archives from before slices were filed hold everything under
// slice "0"), a slice-only one at [slice].
struct PXImageRepNode {
    PXImageRepPtr rep;
    std::map<QString, PXImageRepNode> children;
};

// One texture: every representation of it filed under its slice, face, frame and mipmap
// indices, with the counts and flags kept up to date as representations are filed.
class PXImage {
public:
    // initWithSize: an empty image of type TWEmptyImageType.
    explicit PXImage(QSize size = QSize());
    ~PXImage();
    PXImage(const PXImage&) = delete;
    PXImage& operator=(const PXImage&) = delete;

    // Each fills *error (when given) with the reason when it gives no image: the system's for a
    // file that cannot be read, the reader's for data it refuses (PXError.h).
    static std::unique_ptr<PXImage> initWithContentsOfFile(const QString& path, TWError* error = nullptr);
    static std::unique_ptr<PXImage> initWithContentsOfURL(const QUrl& url, TWError* error = nullptr);
    static std::unique_ptr<PXImage> initWithData(const QByteArray& data);
    static std::unique_ptr<PXImage> initWithData(const QByteArray& data, bool firstRepresentationOnly,
                                                 TWError* error = nullptr);
    // The native format: the keyed archive of the image (encodeWithCoder:) and back (initWithCoder:).
    QByteArray encodeWithCoder() const;
    static std::unique_ptr<PXImage> initWithCoder(const QByteArray& archive);
    // copyWithZone:
    std::unique_ptr<PXImage> copy() const;

    // The platform-image part: size and every representation added, in order.
    QSize size() const { return size_; }
    void setSize(QSize size) { size_ = size; }
    const PXImageRepArray& representations() const { return representations_; }

    // Counts and derived flags.
    quint64 sliceCount() const { return sliceCount_; }
    quint64 faceCount() const { return faceCount_; }
    quint64 frameCount() const { return frameCount_; }
    quint64 mipmapCount() const { return mipmapCount_; }
    bool isDepthTexture() const { return isDepthTexture_; }
    bool isCubemap() const { return isCubemap_; }
    bool isSpheremap() const { return isSpheremap_; }
    bool isAnimated() const { return isAnimated_; }
    bool hasMipmaps() const { return hasMipmaps_; }
    bool hasAlpha() const { return hasAlpha_; }
    void setAlpha(bool hasAlpha) { hasAlpha_ = hasAlpha; }
    QString version() const { return version_; }
    void setVersion(const QString& version) { version_ = version; }
    QString compression() const { return compression_; }
    void setCompression(const QString& compression) { compression_ = compression; }
    quint64 type() const { return type_; }
    void setType(quint64 type) { type_ = type; }
    const PXAllIndexes& allIndexes() const { return allIndexes_; }
    void setAllIndexes(const PXAllIndexes& indexes) { allIndexes_ = indexes; }
    const std::map<QString, PXImageRepNode>& reps() const { return reps_; }

    // Change notices of the counts and flags ("sliceCount", "isDepthTexture", ...), delivered to
    // every observer in the order they were added. An observer may add or remove observers
    // (itself too) while it is told; one removed is not told again, one added hears the next
    // notice. Observers are not copied with the image.
    using Observer = std::function<void(const QString& key)>;
    using ObserverToken = quint64;
    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    // Representations.
    void addRepresentation(const PXImageRepPtr& rep);
    void addRepresentations(const PXImageRepArray& reps);
    void removeRepresentation(const PXImageRepPtr& rep);
    void removeRepresentations(const PXImageRepArray& reps);

    void setRepresentation(const PXImageRepPtr& rep, quint64 sliceIndex, quint64 face, quint64 frameIndex,
                           quint64 mipmapIndex);
    PXImageRepPtr representationForSliceIndex(quint64 sliceIndex, quint64 face, quint64 frameIndex,
                                              quint64 mipmapIndex) const;
    void removeRepresentationForSliceIndex(quint64 sliceIndex, quint64 face, quint64 frameIndex, quint64 mipmapIndex);

    // Shorter forms (NSNotFound written N): slice only (s, 0, N, N); mipmap (0, 0, 0, m);
    // frame and mipmap (0, 0, f, m); face (0, c, 0, 0); face and mipmap (0, c, 0, m);
    // face, frame and mipmap (0, c, f, m).
    PXImageRepPtr representationForSliceIndex(quint64 sliceIndex) const;
    void setRepresentation(const PXImageRepPtr& rep, quint64 sliceIndex);
    void removeRepresentationForSliceIndex(quint64 sliceIndex);
    PXImageRepPtr representationForMipmapIndex(quint64 mipmapIndex) const;
    void setRepresentationForMipmapIndex(const PXImageRepPtr& rep, quint64 mipmapIndex);
    void removeRepresentationForMipmapIndex(quint64 mipmapIndex);
    PXImageRepPtr representationForFrameIndex(quint64 frameIndex, quint64 mipmapIndex) const;
    void setRepresentationForFrameIndex(const PXImageRepPtr& rep, quint64 frameIndex, quint64 mipmapIndex);
    void removeRepresentationForFrameIndex(quint64 frameIndex, quint64 mipmapIndex);
    PXImageRepPtr representationForFace(quint64 face) const;
    PXImageRepPtr representationForFace(quint64 face, quint64 mipmapIndex) const;
    PXImageRepPtr representationForFace(quint64 face, quint64 frameIndex, quint64 mipmapIndex) const;
    void setRepresentationForFace(const PXImageRepPtr& rep, quint64 face);
    void setRepresentationForFace(const PXImageRepPtr& rep, quint64 face, quint64 mipmapIndex);
    void setRepresentationForFace(const PXImageRepPtr& rep, quint64 face, quint64 frameIndex, quint64 mipmapIndex);
    void removeRepresentationForFace(quint64 face);
    void removeRepresentationForFace(quint64 face, quint64 mipmapIndex);
    void removeRepresentationForFace(quint64 face, quint64 frameIndex, quint64 mipmapIndex);

    PXImageRepArray representationsForFrameIndexes(const PXIndexSet& frameIndexes,
                                                   const PXIndexSet& mipmapIndexes) const;
    // These do nothing.
    void setRepresentations(const PXImageRepArray& reps, const PXIndexSet& frameIndexes,
                            const PXIndexSet& mipmapIndexes);
    void removeRepresentationsForFrameIndexes(const PXIndexSet& frameIndexes, const PXIndexSet& mipmapIndexes);

    PXIndexSet allSliceIndexes() const { return allIndexes_.sliceIndexes; }
    PXIndexSet allFaceIndexes() const { return allIndexes_.faceIndexes; }
    PXIndexSet allFrameIndexes() const { return allIndexes_.frameIndexes; }
    PXIndexSet allMipmapIndexes() const { return allIndexes_.mipmapIndexes; }
    PXIndexSet firstSliceIndexSet() const;
    PXIndexSet firstFaceIndexSet() const;
    PXIndexSet firstFrameIndexSet() const;
    PXIndexSet firstMipmapIndexSet() const;

    void addObserverForImageRep(const PXImageRepPtr& rep);
    void addObserverForImageReps(const PXImageRepArray& reps);
    void removeObserverForImageRep(const PXImageRepPtr& rep);
    void removeObserverForImageReps(const PXImageRepArray& reps);

    // Output.
    QByteArray VTFRepresentationUsingFormat(quint64 format, PXDXTCompressionQuality quality,
                                            bool createMipmaps) const;
    QByteArray VTFRepresentation() const;
    // Compressed at `quality` itself rather than the codec's library-wide quality.
    QByteArray VTFRepresentationAtQuality(quint64 format, PXDXTCompressionQuality quality, bool createMipmaps) const;
    QByteArray DDSRepresentationUsingFormat(quint64 format, PXDXTCompressionQuality quality,
                                            bool createMipmaps) const;
    QByteArray DDSRepresentation() const;
    // The first representation's picture written by Qt's image writer for a type identifier,
    // MIME type or file extension; properties may hold "quality" (0-100) and "compression".
    QByteArray dataForType(const QString& type, const QVariantMap& properties) const;

    QString description() const;

private:
    void notify(const QString& key) const;
    void fileInPlatformImage(const PXImageRepPtr& rep);
    void rebuildIndexesFromTree();

    QSize size_;
    PXImageRepArray representations_;
    std::map<QString, PXImageRepNode> reps_;
    PXAllIndexes allIndexes_;
    quint64 sliceCount_ = 0, faceCount_ = 0, frameCount_ = 0, mipmapCount_ = 0;
    bool isDepthTexture_ = false, isCubemap_ = false, isSpheremap_ = false, isAnimated_ = false,
         hasMipmaps_ = false, hasAlpha_ = false;
    QString version_, compression_;
    quint64 type_ = TWEmptyImageType;
    std::vector<std::pair<ObserverToken, std::shared_ptr<const Observer>>> observers_;
    ObserverToken nextObserverToken_ = 1;

    friend class PXImageArchiving;
};

} // namespace Pixmora
