#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class AKItem;

// What a preview shows of one item, made off the GUI thread from the item's bytes. The texture
// facts are handed back rather than set on the item there, since the views read the item on
// the GUI thread.
struct TWPreviewContent {
    enum Pane { ImagePane, SoundPane, MoviePane, TextPane, WebPane, TooLargePane };
    Pane pane = ImagePane;
    QImage image;           // a picture, scaled to at most MaxImageSide
    QString text;           // text or HTML
    bool isKeyValueText = false;
    QByteArray media;       // a sound's or movie's bytes
    // The item's texture facts ("%lu x %lu", "Yes"/"No", ...); empty when not an image.
    QString dimensions, version, compression, hasAlpha, hasMipmaps;

    static constexpr int MaxImageSide = 1024;
    // A text view lays out everything it is given on the GUI thread: longer texts show their
    // beginning, and only short ones are coloured.
    static constexpr qsizetype MaxShownTextLength = qsizetype(4) << 20;
    static constexpr qsizetype MaxColouredTextLength = qsizetype(1) << 20;
};

namespace TWPreviewLoading {
// Above this many bytes an entry is not read whole unless the user asks.
constexpr qint64 DefaultSizeCap = qint64(64) << 20;

// The pane an item needs before anything is read: text and HTML by its type, sounds and
// movies later by their bytes. Folders and other files show their icon.
TWPreviewContent::Pane paneForFileType(unsigned fileType);
// Reads the item and makes its content. Runs on any thread: it touches only the item's
// immutable fields and its package's streams.
TWPreviewContent load(const AKItem& item);
// The texture facts and picture of image bytes; `type` is the item's type identifier.
TWPreviewContent imageContent(const QByteArray& data, const QString& type);
// Sound, movie or neither, by the bytes' signature; `fallback` is the pane by type.
TWPreviewContent::Pane mediaPaneForData(const QByteArray& data, TWPreviewContent::Pane fallback);
// Whether a text entry is one of the key-value formats (materials, resource files, ...).
bool isKeyValueText(const QString& extension, const QString& text);
} // namespace TWPreviewLoading
