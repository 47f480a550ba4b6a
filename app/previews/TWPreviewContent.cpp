/*
 * Turns an archive item into the content a preview pane shows. The load function picks a pane from
 * the file type, then reads the bytes or text: text is cut to a limit and tested for key-value
 * form, images are decoded and scaled, and media may change pane according to its first bytes.
 * Texture facts such as compression come from the file header, through helpers that check the
 * data's length before reading.
 */
#include "app/previews/TWPreviewContent.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "archive/AKFile.h"
#include "textureimages/PXDDSImageRep.h"
#include "textureimages/PXImage.h"
#include "textureimages/PXVTFImageRep.h"

namespace {

// These are free functions without a QObject's tr, so the translation context is named here.
// Strings are found only under that same context.
QString tr(const char* text) { return QCoreApplication::translate("TWPreviewViewController", text); }
QString yesNo(bool value) { return value ? tr("Yes") : tr("No"); }

// A match needs exactly these bytes at this offset from the start.
struct MediaSignature {
    int offset;
    QByteArray bytes;
    TWPreviewContent::Pane pane;
};

// Checked in order; the first match wins. RIFF and Ogg say what they hold a few bytes in.
const MediaSignature MediaSignatures[] = {
    {8, "WAVE", TWPreviewContent::SoundPane},
    {8, "AIFF", TWPreviewContent::SoundPane},
    {8, "AIFC", TWPreviewContent::SoundPane},
    {8, "AVI ", TWPreviewContent::MoviePane},
    {0, "ID3", TWPreviewContent::SoundPane},
    {0, "fLaC", TWPreviewContent::SoundPane},
    {0, QByteArray::fromHex("1a45dfa3"), TWPreviewContent::MoviePane}, // Matroska, WebM
    {4, "ftypM4A", TWPreviewContent::SoundPane},
    {4, "ftyp", TWPreviewContent::MoviePane},
    {0, QByteArray::fromHex("000001ba"), TWPreviewContent::MoviePane}, // MPEG program stream
    {0, "Bink", TWPreviewContent::MoviePane},
};

bool hasAt(const QByteArray& data, int offset, const QByteArray& bytes) {
    return data.size() >= offset + bytes.size() && data.mid(offset, bytes.size()) == bytes;
}

// Ogg pages name their codec in the first packet.
TWPreviewContent::Pane oggPane(const QByteArray& data) {
    // Only the first 128 bytes are searched, so a name further in does not count.
    const QByteArray head = data.left(128);
    if (head.contains("theora") || head.contains("fishead")) return TWPreviewContent::MoviePane;
    return TWPreviewContent::SoundPane;
}

// An MPEG audio frame header: eleven set sync bits, a layer other than 0 and a valid rate.
bool isMPEGAudioFrame(const QByteArray& data) {
    if (data.size() < 4) return false;
    const auto b1 = uchar(data[0]), b2 = uchar(data[1]), b3 = uchar(data[2]);
    // For example, FF FB 90 passes: FB has the three top bits set and layer bits 2, and 90 has
    // neither its upper four bits nor both rate bits all set.
    return b1 == 0xFF && (b2 & 0xE0) == 0xE0 && (b2 & 0x06) != 0 && (b3 & 0xF0) != 0xF0 && (b3 & 0x0C) != 0x0C;
}

// Reads little-endian on any host, so 04 00 00 00 gives 4. Data too short gives 0, which callers
// cannot tell from a stored 0.
quint32 readU32(const QByteArray& data, int offset) {
    if (data.size() < offset + 4) return 0;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData() + offset);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// Version, format and flags come from the header: the representations keep only pixels.
void readVTFHeaderFacts(const QByteArray& data, TWPreviewContent* content, bool* headerSaysAlpha, bool* mipmapped) {
    // Byte offsets into the header.
    constexpr int MajorVersion = 4, MinorVersion = 8, Flags = 20, ImageFormat = 52, MipmapCount = 56;
    constexpr quint32 OneBitAlpha = 0x1000, EightBitAlpha = 0x2000;
    // Stored numbers 7 and 2 become "7.2".
    content->version = QStringLiteral("%1.%2").arg(readU32(data, MajorVersion)).arg(readU32(data, MinorVersion));
    // Signed, so FF FF FF FF compares as -1. If no row of the table matches, the unknown label
    // stays.
    const auto codecFormat = qint32(readU32(data, ImageFormat));
    content->compression = tr("<Unknown>");
    for (const Pixmora::PXVTFFormatMapping& row : Pixmora::PXVTFFormatMappingTable)
        if (row.codecFormat == codecFormat) content->compression = Pixmora::NSStringFromVTFFormat(row.format);
    *headerSaysAlpha = (readU32(data, Flags) & (OneBitAlpha | EightBitAlpha)) != 0;
    *mipmapped = data.size() > MipmapCount && uchar(data[MipmapCount]) > 1;
}

// A DDS file's pixel format: its four-character code when it has one.
QString ddsCompression(const QByteArray& data) {
    constexpr int PixelFormatFlags = 80, FourCC = 84;
    constexpr quint32 HasFourCC = 0x4;
    // Fewer than 88 bytes, or a clear flag, gives "None".
    if (data.size() < FourCC + 4 || !(readU32(data, PixelFormatFlags) & HasFourCC)) return tr("None");
    return QString::fromLatin1(data.mid(FourCC, 4)).trimmed();
}

// Shrinks in proportion until both sides fit the limit; smaller pictures are returned unscaled.
QImage scaledForDisplay(const QImage& image) {
    if (image.width() <= TWPreviewContent::MaxImageSide && image.height() <= TWPreviewContent::MaxImageSide)
        return image;
    return image.scaled(TWPreviewContent::MaxImageSide, TWPreviewContent::MaxImageSide, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

} // namespace

namespace TWPreviewLoading {

// Types without a pane of their own fall to the image pane.
TWPreviewContent::Pane paneForFileType(unsigned fileType) {
    switch (fileType) {
    case AKItemHTMLFileType: return TWPreviewContent::WebPane;
    case AKItemTextFileType: return TWPreviewContent::TextPane;
    case AKItemSoundFileType: return TWPreviewContent::SoundPane;
    case AKItemMovieFileType: return TWPreviewContent::MoviePane;
    default: return TWPreviewContent::ImagePane;
    }
}

// Tries Ogg, then the table, then a bare MPEG frame, the loosest test, and keeps the caller's pane
// if none match.
TWPreviewContent::Pane mediaPaneForData(const QByteArray& data, TWPreviewContent::Pane fallback) {
    if (hasAt(data, 0, "OggS")) return oggPane(data);
    // Order matters: "ftypM4A" stands before "ftyp", which would otherwise match first and send
    // the audio to the movie pane.
    for (const MediaSignature& signature : MediaSignatures)
        if (hasAt(data, signature.offset, signature.bytes)) {
            // RIFF and AIFF forms need their container's tag too.
            if (signature.offset == 8 && !hasAt(data, 0, "RIFF") && !hasAt(data, 0, "FORM")) continue;
            return signature.pane;
        }
    if (isMPEGAudioFrame(data)) return TWPreviewContent::SoundPane;
    return fallback;
}

TWPreviewContent imageContent(const QByteArray& data, const QString& type) {
    using namespace Pixmora;
    TWPreviewContent content;
    QImage picture;
    if (type == PXVTFType || type == PXDDSType) {
        // If decoding fails or yields no representations, the texture facts stay unset and the
        // image stays null.
        const std::unique_ptr<PXImage> texture = PXImage::initWithData(data, true);
        if (texture && !texture->representations().empty()) {
            // Only the first representation is shown and asked about alpha.
            const PXImageRepPtr& first = texture->representations().front();
            picture = first->eightBitImage();
            bool headerSaysAlpha = false;
            bool mipmapped = texture->hasMipmaps();
            if (type == PXVTFType) {
                // Replaces the mipmap answer from the decoded texture with the header's count:
                // more than 1 means yes.
                readVTFHeaderFacts(data, &content, &headerSaysAlpha, &mipmapped);
            } else {
                content.compression = ddsCompression(data);
            }
            content.hasMipmaps = yesNo(mipmapped);
            // For DDS the header flag stays false, so the representation alone decides.
            content.hasAlpha = yesNo(headerSaysAlpha || first->hasAlpha());
        }
    } else {
        picture = QImage::fromData(data);
    }
    if (!picture.isNull()) {
        // Taken from the full picture, before scaling, so the real size is reported.
        content.dimensions = tr("%1 x %2").arg(picture.width()).arg(picture.height());
        content.image = scaledForDisplay(picture);
    }
    return content;
}

bool isKeyValueText(const QString& extension, const QString& text) {
    static const QStringList KeyValueExtensions = {QStringLiteral("vmt"), QStringLiteral("vdf"),
                                                   QStringLiteral("res"), QStringLiteral("acf")};
    if (KeyValueExtensions.contains(extension, Qt::CaseInsensitive)) return true;
    if (extension.compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) return false;
    // A .txt is key-values when it starts, after comments, with a name and an opening brace.
    static const QRegularExpression Start(
        QStringLiteral("\\A(?:\\s|//[^\\n]*\\n)*(?:\"[^\"\\n]*\"|[^\\s{}\"]+)\\s*(?://[^\\n]*\\n\\s*)*\\{"));
    // Looks at the first 4096 characters only. A quoted name followed by a brace matches, even
    // with comments between; "Hello world {" does not, as a second word comes before the brace.
    return Start.match(text.left(4096)).hasMatch();
}

TWPreviewContent load(const AKItem& item) {
    TWPreviewContent content;
    content.pane = paneForFileType(item.fileType());
    const auto* file = dynamic_cast<const AKFile*>(&item);
    // Items that are not files, or cannot be extracted, give an empty image pane.
    if (!file || !item.isExtractable()) {
        content.pane = TWPreviewContent::ImagePane;
        return content;
    }
    switch (item.fileType()) {
    case AKItemHTMLFileType:
    case AKItemTextFileType:
        content.text = file->stringValue();
        if (content.text.size() > TWPreviewContent::MaxShownTextLength) {
            // Kept before the cut, since the note reports the full length.
            const qsizetype length = content.text.size();
            content.text.truncate(TWPreviewContent::MaxShownTextLength);
            // Only plain text gets the note; HTML is cut silently.
            if (item.fileType() == AKItemTextFileType)
                content.text += tr("\n\n[%1 of %2 characters shown]").arg(TWPreviewContent::MaxShownTextLength).arg(length);
        }
        // Tested on the text after any cut and note, so the colouring limit applies to what is
        // shown.
        content.isKeyValueText = item.fileType() == AKItemTextFileType &&
                                 content.text.size() <= TWPreviewContent::MaxColouredTextLength &&
                                 isKeyValueText(item.nameExtension(), content.text);
        break;
    case AKItemImageFileType: {
        const QByteArray data = file->data();
        if (!data.isEmpty()) content = imageContent(data, item.type());
        // Set again because imageContent returns a whole new content, replacing the pane chosen
        // above.
        content.pane = TWPreviewContent::ImagePane;
        break;
    }
    case AKItemSoundFileType:
    case AKItemMovieFileType: {
        // The bytes tell sound from movie, whatever the name says (a ".wav" may hold MP3).
        const QByteArray data = file->data();
        // The pane from the file type serves as the fallback when the bytes are not recognised.
        content.pane = mediaPaneForData(data, content.pane);
        content.media = data;
        break;
    }
    default:
        break;
    }
    return content;
}

} // namespace TWPreviewLoading
