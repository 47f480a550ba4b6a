#pragma once
// The save panel's format accessory: the file type and, for each type, the options that are
// applied when the texture is written (pixel format, DXT quality and mipmaps for VTF and DDS,
// compression for TIFF, quality for JPEG).
#include <QFileDialog>
#include <QMap>
#include <QObject>
#include <QPointer>

#include "app/documents/texture/PXImageEncoding.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QStackedWidget;

class PXImageDocumentAccessory : public QObject {
    Q_OBJECT
public:
    explicit PXImageDocumentAccessory(bool imageHasAlpha, QObject* parent = nullptr);

    // Display name -> MIME type of every writable type that has a display name (a later type
    // with the same name replaces the earlier); the names sorted ignoring case.
    static const QMap<QString, QString>& displayNameTable();
    static QStringList sortedDisplayNames();

    QString imageUTType() const { return imageUTType_; }
    void setImageUTType(const QString& mimeType);
    quint64 vtfFormat() const { return vtfFormat_; }
    void setVTFFormat(quint64 format) { vtfFormat_ = format; }
    quint64 ddsFormat() const { return ddsFormat_; }
    void setDDSFormat(quint64 format) { ddsFormat_ = format; }
    int tiffCompression() const { return tiffCompression_; }
    void setTIFFCompression(int compression) { tiffCompression_ = compression; }
    Pixmora::PXDXTCompressionQuality compressionQuality() const { return compressionQuality_; }
    void setCompressionQuality(Pixmora::PXDXTCompressionQuality quality) { compressionQuality_ = quality; }
    bool mipmaps() const { return mipmaps_; }
    void setMipmaps(bool mipmaps) { mipmaps_ = mipmaps; }
    double jpegQuality() const { return jpegQuality_; }
    void setJPEGQuality(double quality) { jpegQuality_ = quality; }

    // What the writer gets: the type and the options of that type.
    QVariantMap imageProperties() const;
    PXImageEncoding::Options options() const;

    // A save panel (not the desktop's, so the accessory can sit in it) starting at the last
    // saved type; it belongs to the parent and is deleted when closed.
    QFileDialog* makeSavePanel(QWidget* parent, const QString& documentPath);
    QWidget* accessoryView() const { return view_; }

private:
    void changeFormat(const QString& displayName);
    void changeCompression();
    void showOptionsOf(PXImageEncoding::Kind kind, const QString& mimeType);

    bool imageHasAlpha_;
    QString imageUTType_;
    quint64 vtfFormat_ = 1, ddsFormat_ = 1;
    int tiffCompression_ = 1; // LZW
    Pixmora::PXDXTCompressionQuality compressionQuality_ = Pixmora::PXDXTCompressionHighQuality;
    bool mipmaps_ = true;
    double jpegQuality_ = 0.9;

    QPointer<QFileDialog> savePanel_;
    QPointer<QWidget> view_;
    QComboBox* formatPopUp_ = nullptr;
    QStackedWidget* optionViews_ = nullptr;
    QComboBox* compressionPopUp_ = nullptr;
    QComboBox* qualityPopUp_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QCheckBox* mipmapsCheckbox_ = nullptr;
    QSlider* jpegSlider_ = nullptr;
};

// The pixel formats offered for VTF and DDS (the item tags are the format numbers) and the
// qualities, shared by the accessory, the conversion window and the export sheet.
namespace PXFormatMenus {
void fillVTFFormats(QComboBox* popUp);
void fillDDSFormats(QComboBox* popUp);
void fillQualities(QComboBox* popUp);
void selectTag(QComboBox* popUp, quint64 tag);
} // namespace PXFormatMenus

namespace PXSavePanels {
// Sizes the file list's size, kind and date columns to their contents, which Qt's own panel
// leaves cut at its default widths.
void showWholeColumns(QFileDialog* panel);
} // namespace PXSavePanels
