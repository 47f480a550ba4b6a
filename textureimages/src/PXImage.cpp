/*
 * Holds a texture or picture as a set of representations, each placed by slice, face, frame and
 * mipmap, and reads or writes it as VTF, DDS or a Qt image format. Loading from a path or URL ends
 * in initWithData, which tries the formats in turn and files the resulting representations through
 * setRepresentation. Two structures share the same representation objects: the tree reps_, used
 * for lookup by position, and the flat list representations_, used for output. Filing also updates
 * the index sets, counts and flags and tells observers by key name, so new representations should
 * enter through it and not by direct edits.
 */
#include "../PXImage.h"

#include "../PXDDSImageRep.h"
#include "../PXPNGWriting.h"
#include "../PXVTFImageRep.h"
#include "PXLog.h"
#include "platform/TWError.h"
#include "platform/TWTypeIdentifiers.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>

namespace Pixmora {

namespace {

constexpr const char* kClass = "PXImage";
// Marks the node that holds a representation. It is not a decimal number, so it can't collide with
// an index key at the same level, and rebuildIndexesFromTree relies on that to tell a leaf from a
// face.
const QString kLeafKey = QStringLiteral("PXImageRep");

// Tree keys are decimal text, so the map orders them as text: "10" comes before "2". Nothing
// should take the tree's order for numeric order; allIndexes_ holds the numbers themselves.
QString key(quint64 index) { return QString::number(index); }

// Reports a failure found by this class itself. The representation classes get the same error
// pointer and report their own, so callers of those don't call this again.
void fail(TWError* error, PXErrorCode code, const QString& reason) {
    TWSetError(error, PXErrorDomain, code, {{NSLocalizedDescriptionKey, reason}});
}

// Builds the value from the highest byte down: 00 02 00 00 gives 0x200, or 512. The uchar cast
// keeps a byte of 0x80 or more from being sign-extended over the bits already gathered. The caller
// must make sure that offset + 3 is inside the data.
quint32 littleEndian32(const QByteArray& bytes, int offset) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uchar(bytes[offset + i]);
    return v;
}

// Goes by the object's real class, since the base pointer doesn't tell the format. Whatever is
// neither VTF nor DDS counts as a regular image.
quint64 typeOfRepresentation(const PXImageRep& rep) {
    if (dynamic_cast<const PXVTFImageRep*>(&rep)) return PXVTFImageType;
    if (dynamic_cast<const PXDDSImageRep*>(&rep)) return PXDDSImageType;
    return TWRegularImageType;
}

// Recurses until a node has a representation, which is printed in place of its children. Each
// level indents by four spaces, so at depth 1 the entries start at column 8 and the closing brace
// at column 4.
QString treeDescription(const std::map<QString, PXImageRepNode>& tree, int depth) {
    const QString indent(depth * 4, QLatin1Char(' '));
    QString text = QStringLiteral("{\n");
    for (const auto& [name, node] : tree) {
        text += indent + QStringLiteral("    ") + name + QStringLiteral(" = ");
        text += node.rep ? node.rep->description() : treeDescription(node.children, depth + 1);
        text += QStringLiteral(";\n");
    }
    return text + indent + QStringLiteral("}");
}

// Copies the tree while keeping its sharing: clones maps each source object to its single copy, so
// an object met twice is copied once. The caller passes the same map on when it copies the flat
// list. The raw pointers used as keys stay valid because the source tree still holds the objects.
void cloneTree(const std::map<QString, PXImageRepNode>& from, std::map<QString, PXImageRepNode>& to,
               std::map<const PXImageRep*, PXImageRepPtr>& clones) {
    for (const auto& [name, node] : from) {
        PXImageRepNode& copy = to[name];
        if (node.rep) {
            // try_emplace first enters an empty pointer; only a newly added entry is then filled,
            // which saves a second lookup.
            auto [it, added] = clones.try_emplace(node.rep.get());
            if (added) it->second = node.rep->copy();
            copy.rep = it->second;
        }
        cloneTree(node.children, copy.children, clones);
    }
}

// Qt's writer format for a type identifier or MIME type (through the type layer), or for an
// extension given as it is.
QByteArray writerFormatForType(const QString& type) {
    // An empty answer means the type layer doesn't know the text, so it is taken as an extension.
    // Lower case matters because dataForType compares the result with Qt's lower-case format
    // names, so "PNG" has to become "png".
    const QString extension = TWTypeIdentifiers::preferredFilenameExtension(type);
    return (extension.isEmpty() ? type.toLower() : extension.toLower()).toLatin1();
}

} // namespace

const QString PXSTTextureImageType = QStringLiteral("com.quillmere.texture-image");
const QString PXSTTextureImageFileType = QStringLiteral("stti");
const QString PXSTTextureImagePboardType = QStringLiteral("PXSTTextureImagePboardType");

// The signature that opens a binary property list, which is how initWithData tells an archive from
// the picture formats.
const QByteArray& PXSTTextureImageMagicData() {
    static const QByteArray magic("bplist00", 8);
    return magic;
}

QString NSStringFromImageType(quint64 type) {
    switch (type) {
    case PXVTFImageType: return QStringLiteral("PXVTFImageType");
    case PXDDSImageType: return QStringLiteral("PXDDSImageType");
    case TWRegularImageType: return QStringLiteral("TWRegularImageType");
    case TWEmptyImageType: return QStringLiteral("TWEmptyImageType");
    case TWUnknownImageType: return QStringLiteral("TWUnknownImageType");
    // Covers values outside the enumeration, and so differs from TWUnknownImageType, which is a
    // type of its own.
    default: return QStringLiteral("<unknown>");
    }
}

const std::vector<const PXImageRepClass*>& PXImageRep::registeredClasses() {
    // The order counts: initWithData uses the first class that accepts the data, so the base
    // class, which handles ordinary images, must stay behind the two texture formats. Being a
    // local static, the list is built on first use and doesn't depend on the initialization order
    // of other files.
    static const std::vector<const PXImageRepClass*> classes = {
        &PXVTFImageRep::imageRepClass(), &PXDDSImageRep::imageRepClass(), &PXImageRep::imageRepClass()};
    return classes;
}

// ---- creation

PXImage::PXImage(QSize size) : size_(size) {}

// Representations are shared and may outlive the image, so their observed flag is cleared here;
// otherwise they would go on as if an image still watched them.
PXImage::~PXImage() {
    for (const PXImageRepPtr& rep : representations_) rep->setObserved(false);
}

std::unique_ptr<PXImage> PXImage::initWithContentsOfFile(const QString& path, TWError* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, PXFileReadError, file.errorString());
        return nullptr;
    }
    // The header is enough to refuse a picture too large to decode, before the file is read whole.
    const QByteArray head = file.peek(20);
    QString tooLarge;
    // A DDS header stores the height at byte 12 and the width at 16, hence the swapped offsets. A
    // VTF header packs two 16-bit values at byte 16, width first: the bytes 00 04 00 02 read as
    // 0x02000400, giving 1024 in the low half and 512 in the high half. All reads end at byte 19,
    // which is why 20 bytes are required; shorter files and other formats skip this check.
    if (head.size() == 20 && head.startsWith("DDS "))
        tooLarge = PXPictureSizeProblem(littleEndian32(head, 16), littleEndian32(head, 12));
    else if (head.size() == 20 && PXVTFImageRep::canInitWithData(head))
        tooLarge = PXPictureSizeProblem(littleEndian32(head, 16) & 0xFFFF, littleEndian32(head, 16) >> 16);
    if (!tooLarge.isEmpty()) {
        fail(error, PXPictureTooLargeError, tooLarge);
        return nullptr;
    }
    const QByteArray data = file.readAll();
    // readAll has no failure result of its own and may return partial or no data, so the file's
    // error state is what tells a failed read from a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        fail(error, PXFileReadError, file.errorString());
        return nullptr;
    }
    return initWithData(data, false, error);
}

std::unique_ptr<PXImage> PXImage::initWithContentsOfURL(const QUrl& url, TWError* error) {
    if (url.isLocalFile()) return initWithContentsOfFile(url.toLocalFile(), error);
    fail(error, PXFileReadError, QStringLiteral("only local files can be read"));
    return nullptr;
}

std::unique_ptr<PXImage> PXImage::initWithData(const QByteArray& data) { return initWithData(data, false); }

namespace {

// A texture read from a file has alpha when its pictures do (a VTF's by its alpha flags); an
// archive keeps the value it was written with.
bool anyHasAlpha(const PXImageRepArray& reps) {
    return std::any_of(reps.begin(), reps.end(), [](const PXImageRepPtr& rep) { return rep && rep->hasAlpha(); });
}

} // namespace

// Returns null with the error set when the data is empty or too short, and null as well when a
// full read yields no picture. A full read files every representation and then takes the size from
// the largest, while the first-only path takes size, alpha and type from the one representation it
// keeps.
std::unique_ptr<PXImage> PXImage::initWithData(const QByteArray& data, bool firstRepresentationOnly, TWError* error) {
    const QString prefix = PXMethodPrefix(kClass, "initWithData:firstRepresentationOnly:");
    if (data.isEmpty()) {
        fail(error, PXUnreadableDataError, QStringLiteral("the file is empty"));
        return nullptr;
    }
    // An archive is one object, so it is read whole even when only the first picture is asked for.
    const bool archive = data.startsWith(PXSTTextureImageMagicData());
    if (firstRepresentationOnly && !archive) {
        // If no class accepts the data, the loop ends without a result and the code below goes on
        // to the length check and the full read.
        for (const PXImageRepClass* cls : PXImageRep::registeredClasses()) {
            if (!cls->canInitWithData(data)) continue;
            auto image = std::make_unique<PXImage>();
            const PXImageRepArray reps = cls->imageRepsWithData(data, true, error);
            if (reps.empty()) return image;
            image->setSize(reps.front()->size());
            image->addRepresentation(reps.front());
            image->setAlpha(reps.front()->hasAlpha());
            image->setType(typeOfRepresentation(*reps.front()));
            image->setSize(reps.front()->size());
            return image;
        }
    }
    if (data.size() < 8) {
        PXLog(prefix + QStringLiteral(" [data length] < 8 bytes!"));
        fail(error, PXUnreadableDataError,
             QStringLiteral("%1 bytes are too few for a texture or image").arg(data.size()));
        return nullptr;
    }
    std::unique_ptr<PXImage> image;
    // Both texture formats are recognised by their own headers and so are tried before the general
    // reader, which is the last resort for data that is not an archive either.
    if (PXVTFImageRep::canInitWithData(data) || PXDDSImageRep::canInitWithData(data)) {
        PXImageRepArray reps = PXVTFImageRep::canInitWithData(data)
                                   ? PXVTFImageRep::imageRepsWithData(data, false, error)
                                   : PXDDSImageRep::imageRepsWithData(data, false, error);
        if (reps.empty()) return nullptr;
        image = std::make_unique<PXImage>();
        image->addRepresentations(reps);
        image->setAlpha(anyHasAlpha(reps));
        // All representations in the array come from one reader, so the first one settles the type
        // for the whole image.
        image->setType(dynamic_cast<PXVTFImageRep*>(reps.front().get()) ? PXVTFImageType : PXDDSImageType);
    } else if (archive) {
        image = initWithCoder(data);
        if (!image) fail(error, PXUnreadableDataError, QStringLiteral("not a texture-image archive"));
    } else {
        PXImageRepArray reps = PXImageRep::imageRepsWithData(data, false, error);
        if (reps.empty()) return nullptr;
        image = std::make_unique<PXImage>();
        image->addRepresentations(reps);
        image->setAlpha(anyHasAlpha(reps));
        image->setType(typeOfRepresentation(*reps.front()));
    }
    // Done once for all three paths, since addRepresentations doesn't touch the size. With mipmaps
    // of 256, 128 and 64 pixels the image reports 256, whatever order they were filed in. An
    // archive without representations keeps the size it was decoded with.
    if (image && !image->representations().empty())
        image->setSize(PXImageRep::largestRepresentationInArray(image->representations())->size());
    return image;
}

// Makes a deep copy: the representations are duplicated, and the tree and the list of the copy
// share the duplicates just as the original's do. Observers are not carried over. The fields are
// assigned one by one instead of refiling the representations, so a new member has to be added
// here too.
std::unique_ptr<PXImage> PXImage::copy() const {
    auto result = std::make_unique<PXImage>(size_);
    std::map<const PXImageRep*, PXImageRepPtr> clones;
    cloneTree(reps_, result->reps_, clones);
    for (const PXImageRepPtr& rep : representations_) {
        // Most entries were already cloned with the tree and are only looked up. One that was
        // replaced in the tree but is still in the list is cloned here, so the copy's list keeps
        // the same length and order.
        auto [it, added] = clones.try_emplace(rep.get());
        if (added) it->second = rep->copy();
        result->representations_.push_back(it->second);
    }
    result->addObserverForImageReps(result->representations_);
    result->allIndexes_ = allIndexes_;
    result->sliceCount_ = sliceCount_;
    result->faceCount_ = faceCount_;
    result->frameCount_ = frameCount_;
    result->mipmapCount_ = mipmapCount_;
    result->isDepthTexture_ = isDepthTexture_;
    result->isCubemap_ = isCubemap_;
    result->isSpheremap_ = isSpheremap_;
    result->isAnimated_ = isAnimated_;
    result->hasMipmaps_ = hasMipmaps_;
    result->hasAlpha_ = hasAlpha_;
    result->version_ = version_;
    result->compression_ = compression_;
    result->type_ = type_;
    PXLog(PXMethodPrefix(kClass, "copyWithZone:") +
          QStringLiteral(" copy == %1, class == PXImage").arg(result->description()));
    return result;
}

// ---- filing

PXImage::ObserverToken PXImage::addObserver(Observer observer) {
    if (!observer) return 0;
    const ObserverToken token = nextObserverToken_++;
    // The shared pointer lets notify copy the list cheaply and keeps a callable alive while it
    // runs, even if it removes itself.
    observers_.emplace_back(token, std::make_shared<const Observer>(std::move(observer)));
    return token;
}

// A token that is unknown or already removed has no effect.
void PXImage::removeObserver(ObserverToken token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void PXImage::notify(const QString& key) const {
    // A snapshot, since observers may change the list while they are told; each one is still
    // looked up so that one removed meanwhile hears nothing more.
    const auto snapshot = observers_;
    for (const auto& told : snapshot) {
        const bool stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                                [&](const auto& entry) { return entry.first == told.first; });
        // An observer added during this round is not in the snapshot and first hears the next
        // change.
        if (stillObserving) (*told.second)(key);
    }
}

// The last step of filing: the flag goes on only after the indexes are final, and the list keeps
// the order in which representations were added.
void PXImage::fileInPlatformImage(const PXImageRepPtr& rep) {
    addObserverForImageRep(rep);
    representations_.push_back(rep);
}

// Files the representation under the indexes it already carries, so these must be set before the
// call. Null is ignored.
void PXImage::addRepresentation(const PXImageRepPtr& rep) {
    if (!rep) return;
    setRepresentation(rep, rep->sliceIndex(), rep->face(), rep->frameIndex(), rep->mipmapIndex());
}

void PXImage::addRepresentations(const PXImageRepArray& reps) {
    for (const PXImageRepPtr& rep : reps) addRepresentation(rep);
}

void PXImage::removeRepresentation(const PXImageRepPtr& rep) {
    if (!rep) return;
    removeRepresentationForSliceIndex(rep->sliceIndex(), rep->face(), rep->frameIndex(), rep->mipmapIndex());
    // A representation replaced in the tree is still among the picture's representations.
    for (auto it = representations_.begin(); it != representations_.end(); ++it) {
        if (*it == rep) {
            removeObserverForImageRep(rep);
            representations_.erase(it);
            break;
        }
    }
}

void PXImage::removeRepresentations(const PXImageRepArray& reps) {
    // The argument may be the image's own list, which each removal shortens; looping over a copy
    // keeps the iterators valid.
    const PXImageRepArray copy = reps;
    for (const PXImageRepPtr& rep : copy) removeRepresentation(rep);
}

// There are two layouts. With both f and m equal to NSNotFound the leaf sits directly under the
// slice; otherwise the path is slice, face, frame, mipmap, leaf. Observers are told in the middle
// of the update, before the representation joins representations_, and each count is announced
// before the flag derived from it is set.
void PXImage::setRepresentation(const PXImageRepPtr& rep, quint64 s, quint64 c, quint64 f, quint64 m) {
    if (!rep) return;
    if (f == NSNotFound && m == NSNotFound) {
        reps_[key(s)];
        allIndexes_.sliceIndexes.insert(s);
        ++sliceCount_;
        notify(QStringLiteral("sliceCount"));
        isDepthTexture_ = sliceCount_ > 1;
        notify(QStringLiteral("isDepthTexture"));
        removeObserverForImageRep(rep);
        rep->setSliceIndex(s, 0, 0, 0);
        reps_[key(s)].children[kLeafKey].rep = rep;
    } else {
        // The flag is off while the image itself rewrites the indexes; fileInPlatformImage turns
        // it on again at the end.
        removeObserverForImageRep(rep);
        rep->setSliceIndex(s, c, f, m);
        // Filed by slice too, so every slice of a volume keeps its own picture.
        reps_[key(s)].children[key(c)].children[key(f)].children[key(m)].children[kLeafKey].rep = rep;
        // The sizes are taken before the inserts so that growth shows which indexes are new. With
        // only (0, 0, 0, 0) filed, adding (0, 0, 0, 1) grows just the mipmap set: mipmapCount_
        // goes from 1 to 2, hasMipmaps_ becomes true, and nothing is announced for slices, faces
        // or frames.
        const size_t slices = allIndexes_.sliceIndexes.size(), faces = allIndexes_.faceIndexes.size(),
                     frames = allIndexes_.frameIndexes.size(), mipmaps = allIndexes_.mipmapIndexes.size();
        allIndexes_.sliceIndexes.insert(s);
        allIndexes_.faceIndexes.insert(c);
        allIndexes_.frameIndexes.insert(f);
        allIndexes_.mipmapIndexes.insert(m);
        if (allIndexes_.sliceIndexes.size() > slices) {
            ++sliceCount_;
            notify(QStringLiteral("sliceCount"));
            isDepthTexture_ = sliceCount_ > 1;
            notify(QStringLiteral("isDepthTexture"));
        }
        if (allIndexes_.faceIndexes.size() > faces) {
            ++faceCount_;
            notify(QStringLiteral("faceCount"));
            // Holds at exactly six faces. When seven are filed one by one, the sixth turns
            // isCubemap_ on, and the seventh turns it off and isSpheremap_ on, so observers see
            // both states pass.
            isCubemap_ = faceCount_ == 6;
            notify(QStringLiteral("isCubemap"));
            isSpheremap_ = faceCount_ == 7;
            notify(QStringLiteral("isSpheremap"));
        }
        if (allIndexes_.frameIndexes.size() > frames) {
            ++frameCount_;
            notify(QStringLiteral("frameCount"));
            isAnimated_ = frameCount_ > 1;
            notify(QStringLiteral("isAnimated"));
        }
        if (allIndexes_.mipmapIndexes.size() > mipmaps) {
            ++mipmapCount_;
            notify(QStringLiteral("mipmapCount"));
            hasMipmaps_ = mipmapCount_ > 1;
            notify(QStringLiteral("hasMipmaps"));
        }
    }
    fileInPlatformImage(rep);
}

namespace {
// The node at the end of a path of keys, or null; Tree is the tree's map, const or not.
template <typename Tree>
auto findNode(Tree& tree, std::initializer_list<QString> path) -> decltype(&tree.begin()->second) {
    Tree* level = &tree;
    decltype(&tree.begin()->second) node = nullptr;
    for (const QString& name : path) {
        // Uses find and not operator[], which would create the missing nodes and couldn't compile
        // for a const tree. A gap anywhere on the path gives null.
        auto it = level->find(name);
        if (it == level->end()) return nullptr;
        node = &it->second;
        level = &node->children;
    }
    return node;
}
} // namespace

PXImageRepPtr PXImage::representationForSliceIndex(quint64 s, quint64 c, quint64 f, quint64 m) const {
    // Has to choose the layout by the same test as setRepresentation, or a filed representation
    // would not be found. One NSNotFound alone doesn't select the short path.
    const PXImageRepNode* node = (f == NSNotFound && m == NSNotFound)
                                     ? findNode(reps_, {key(s), kLeafKey})
                                     : findNode(reps_, {key(s), key(c), key(f), key(m), kLeafKey});
    return node ? node->rep : nullptr;
}

// Takes out the leaf and the matching entry in representations_. The nodes above the leaf stay
// even when they become empty, and the index sets, counts and flags are left as they are. A
// position with nothing filed is ignored.
void PXImage::removeRepresentationForSliceIndex(quint64 s, quint64 c, quint64 f, quint64 m) {
    std::map<QString, PXImageRepNode>* parent = nullptr;
    if (f == NSNotFound && m == NSNotFound) {
        auto it = reps_.find(key(s));
        if (it != reps_.end()) parent = &it->second.children;
    } else {
        PXImageRepNode* node = findNode(reps_, {key(s), key(c), key(f), key(m)});
        parent = node ? &node->children : nullptr;
    }
    if (!parent) return;
    auto leaf = parent->find(kLeafKey);
    if (leaf == parent->end()) return;
    // Copied before the erase, which destroys the node and its pointer; the object is still needed
    // to clear its flag and to find it in the list.
    const PXImageRepPtr rep = leaf->second.rep;
    parent->erase(leaf);
    if (!rep) return;
    removeObserverForImageRep(rep);
    for (auto it = representations_.begin(); it != representations_.end(); ++it) {
        if (*it == rep) {
            representations_.erase(it);
            break;
        }
    }
}

// The slice-only forms pass NSNotFound twice to pick the short layout, in which the face argument
// plays no part.
PXImageRepPtr PXImage::representationForSliceIndex(quint64 s) const {
    return representationForSliceIndex(s, 0, NSNotFound, NSNotFound);
}
void PXImage::setRepresentation(const PXImageRepPtr& rep, quint64 s) { setRepresentation(rep, s, 0, NSNotFound, NSNotFound); }
void PXImage::removeRepresentationForSliceIndex(quint64 s) { removeRepresentationForSliceIndex(s, 0, NSNotFound, NSNotFound); }
// The mipmap forms mean slice 0, face 0, frame 0, so they reach the long layout and don't see a
// representation filed by slice alone.
PXImageRepPtr PXImage::representationForMipmapIndex(quint64 m) const { return representationForSliceIndex(0, 0, 0, m); }
void PXImage::setRepresentationForMipmapIndex(const PXImageRepPtr& rep, quint64 m) { setRepresentation(rep, 0, 0, 0, m); }
void PXImage::removeRepresentationForMipmapIndex(quint64 m) { removeRepresentationForSliceIndex(0, 0, 0, m); }
PXImageRepPtr PXImage::representationForFrameIndex(quint64 f, quint64 m) const {
    return representationForSliceIndex(0, 0, f, m);
}
void PXImage::setRepresentationForFrameIndex(const PXImageRepPtr& rep, quint64 f, quint64 m) {
    setRepresentation(rep, 0, 0, f, m);
}
void PXImage::removeRepresentationForFrameIndex(quint64 f, quint64 m) { removeRepresentationForSliceIndex(0, 0, f, m); }
PXImageRepPtr PXImage::representationForFace(quint64 c) const { return representationForSliceIndex(0, c, 0, 0); }
// With two arguments the second is the mipmap and the frame is 0: (2, 3) looks up slice 0, face 2,
// frame 0, mipmap 3. With three arguments the frame comes before the mipmap.
PXImageRepPtr PXImage::representationForFace(quint64 c, quint64 m) const { return representationForSliceIndex(0, c, 0, m); }
PXImageRepPtr PXImage::representationForFace(quint64 c, quint64 f, quint64 m) const {
    return representationForSliceIndex(0, c, f, m);
}
void PXImage::setRepresentationForFace(const PXImageRepPtr& rep, quint64 c) { setRepresentation(rep, 0, c, 0, 0); }
void PXImage::setRepresentationForFace(const PXImageRepPtr& rep, quint64 c, quint64 m) { setRepresentation(rep, 0, c, 0, m); }
void PXImage::setRepresentationForFace(const PXImageRepPtr& rep, quint64 c, quint64 f, quint64 m) {
    setRepresentation(rep, 0, c, f, m);
}
void PXImage::removeRepresentationForFace(quint64 c) { removeRepresentationForSliceIndex(0, c, 0, 0); }
void PXImage::removeRepresentationForFace(quint64 c, quint64 m) { removeRepresentationForSliceIndex(0, c, 0, m); }
void PXImage::removeRepresentationForFace(quint64 c, quint64 f, quint64 m) { removeRepresentationForSliceIndex(0, c, f, m); }

// Goes through all mipmaps of one frame before the next frame, in slice 0 and face 0 only. Pairs
// with nothing filed are skipped, so the result can be shorter than the product of the two sets,
// and a position in it doesn't identify the frame or mipmap.
PXImageRepArray PXImage::representationsForFrameIndexes(const PXIndexSet& frameIndexes,
                                                        const PXIndexSet& mipmapIndexes) const {
    PXImageRepArray result;
    for (quint64 f : frameIndexes)
        for (quint64 m : mipmapIndexes)
            if (PXImageRepPtr rep = representationForSliceIndex(0, 0, f, m)) result.push_back(rep);
    return result;
}

void PXImage::setRepresentations(const PXImageRepArray&, const PXIndexSet&, const PXIndexSet&) {}
void PXImage::removeRepresentationsForFrameIndexes(const PXIndexSet&, const PXIndexSet&) {}

namespace {
// The check for an empty set is needed because begin() of one must not be dereferenced.
PXIndexSet firstOf(const PXIndexSet& set) { return set.empty() ? PXIndexSet{} : PXIndexSet{*set.begin()}; }
} // namespace

PXIndexSet PXImage::firstSliceIndexSet() const { return firstOf(allIndexes_.sliceIndexes); }
PXIndexSet PXImage::firstFaceIndexSet() const { return firstOf(allIndexes_.faceIndexes); }
PXIndexSet PXImage::firstFrameIndexSet() const { return firstOf(allIndexes_.frameIndexes); }
PXIndexSet PXImage::firstMipmapIndexSet() const { return firstOf(allIndexes_.mipmapIndexes); }

// Index changes that arrive from observed representations are ignored, so observing is the flag.
void PXImage::addObserverForImageRep(const PXImageRepPtr& rep) {
    if (rep) rep->setObserved(true);
}
void PXImage::addObserverForImageReps(const PXImageRepArray& reps) {
    for (const PXImageRepPtr& rep : reps) addObserverForImageRep(rep);
}
void PXImage::removeObserverForImageRep(const PXImageRepPtr& rep) {
    if (rep && rep->isObserved()) rep->setObserved(false);
}
void PXImage::removeObserverForImageReps(const PXImageRepArray& reps) {
    for (const PXImageRepPtr& rep : reps) removeObserverForImageRep(rep);
}

// Derives the index sets from the keys alone, turning the decimal text back into numbers. It
// starts from empty sets, so indexes without a leaf drop out. The counts and flags are not
// recomputed here.
void PXImage::rebuildIndexesFromTree() {
    // Archives written before slices were filed hold everything under slice "0"; both forms
    // are the same walk.
    allIndexes_ = {};
    for (const auto& [slice, node] : reps_) {
        // A leaf directly under the slice is the short layout, which contributes a slice index and
        // no face, frame or mipmap.
        if (node.children.count(kLeafKey)) allIndexes_.sliceIndexes.insert(slice.toULongLong());
        for (const auto& [face, frames] : node.children) {
            if (face == kLeafKey) continue;
            for (const auto& [frame, mipmaps] : frames.children)
                for (const auto& [mipmap, leaf] : mipmaps.children) {
                    // Removal leaves empty nodes behind, so a path counts only if its leaf is
                    // still there.
                    if (!leaf.children.count(kLeafKey)) continue;
                    allIndexes_.sliceIndexes.insert(slice.toULongLong());
                    allIndexes_.faceIndexes.insert(face.toULongLong());
                    allIndexes_.frameIndexes.insert(frame.toULongLong());
                    allIndexes_.mipmapIndexes.insert(mipmap.toULongLong());
                }
        }
    }
}

// ---- output

QByteArray PXImage::VTFRepresentationUsingFormat(quint64 format, PXDXTCompressionQuality quality,
                                                 bool createMipmaps) const {
    // Encodes the flat list, not the tree, so the representations are handed over in the order
    // they were added; the writer gets no positions other than those the representations carry.
    return PXVTFImageRep::VTFRepresentationOfImageRepsInArray(representations_, format, quality, createMipmaps);
}

QByteArray PXImage::VTFRepresentationAtQuality(quint64 format, PXDXTCompressionQuality quality,
                                               bool createMipmaps) const {
    return PXVTFImageRep::VTFRepresentationOfImageRepsInArrayAtQuality(representations_, format, quality,
                                                                       createMipmaps);
}

QByteArray PXImage::VTFRepresentation() const {
    return VTFRepresentationUsingFormat(PXVTFImageRep::defaultFormat(), PXImageRep::defaultDXTCompressionQuality(),
                                        true);
}

QByteArray PXImage::DDSRepresentationUsingFormat(quint64 format, PXDXTCompressionQuality quality,
                                                 bool createMipmaps) const {
    return PXDDSImageRep::DDSRepresentationOfImageRepsInArray(representations_, format, quality, createMipmaps);
}

QByteArray PXImage::DDSRepresentation() const {
    return DDSRepresentationUsingFormat(PXDDSImageRep::defaultFormat(), PXImageRep::defaultDXTCompressionQuality(),
                                        true);
}

// Writes a single picture through Qt. An image without representations, a format Qt can't write
// and a failed write all give empty data, with no reason reported.
QByteArray PXImage::dataForType(const QString& type, const QVariantMap& properties) const {
    if (representations_.empty()) return {};
    const QByteArray format = writerFormatForType(type);
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A given quality or compression is passed on as it is. The house PNG settings apply only when
    // neither is given, so they can't override a caller's choice.
    if (properties.contains(QStringLiteral("quality"))) writer.setQuality(properties.value(QStringLiteral("quality")).toInt());
    if (properties.contains(QStringLiteral("compression")))
        writer.setCompression(properties.value(QStringLiteral("compression")).toInt());
    else if (!properties.contains(QStringLiteral("quality")))
        PXConfigurePNGWriter(writer, std::nullopt);
    // Takes the representation that was added first, which need not be the largest.
    if (!writer.write(representations_.front()->imageForImageWriters())) return {};
    return bytes;
}

// Text for logs. It prints the stored counts next to the tree itself, so the two can be compared.
QString PXImage::description() const {
    QString text = QStringLiteral("<PXImage %1> size == {%2, %3}, representations == %4")
                       .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16))
                       .arg(size_.width())
                       .arg(size_.height())
                       .arg(representations_.size());
    text += QStringLiteral("\nimageType == %1\n").arg(NSStringFromImageType(type_));
    text += QStringLiteral("sliceCount == %1\n").arg(sliceCount_);
    text += QStringLiteral("faceCount == %1\n").arg(faceCount_);
    text += QStringLiteral("frameCount == %1\n").arg(frameCount_);
    text += QStringLiteral("mipmapCount == %1\n").arg(mipmapCount_);
    text += QStringLiteral("reps == %1").arg(treeDescription(reps_, 0));
    return text;
}

} // namespace Pixmora
