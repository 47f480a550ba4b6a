#pragma once
// The conversion window: the texture encoded again in a chosen VTF or DDS format, read back
// and shown in its own strips, so the cost of a format can be seen before saving.
#include <QMainWindow>
#include <memory>

#include "textureimages/PXImage.h"

class QComboBox;
class QListView;
class QLabel;
class PXImageView;
class PXTextureBrowser;

class PXConversionWindow : public QMainWindow {
    Q_OBJECT
public:
    PXConversionWindow(const Pixmora::PXImage& image, const QString& title, QWidget* parent = nullptr);
    ~PXConversionWindow() override;

    QComboBox* formatPopUp() const { return conversionFormatPopUp_; }
    QComboBox* compressionPopUp() const { return conversionCompressionPopUp_; }
    QComboBox* qualityPopUp() const { return qualityPopUp_; }
    quint64 conversionVTFFormat() const { return conversionVTFFormat_; }
    quint64 conversionDDSFormat() const { return conversionDDSFormat_; }
    const Pixmora::PXImage* convertedImage() const { return convertedImage_.get(); }
    qint64 convertedSize() const { return convertedSize_; }
    QListView* conversionFrameBrowserView() const;
    QListView* conversionMipmapBrowserView() const;
    PXImageView* conversionImageView() const;

    void changeConversionFormat();
    void changeConversionCompression();
    // Encodes the texture with the chosen format and quality and reads it back.
    void createImage();

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const Pixmora::PXImage& image_;
    std::unique_ptr<Pixmora::PXImage> convertedImage_;
    qint64 convertedSize_ = 0;
    quint64 conversionVTFFormat_;
    quint64 conversionDDSFormat_;
    QComboBox* conversionFormatPopUp_;
    QComboBox* conversionCompressionPopUp_;
    QComboBox* qualityPopUp_;
    QLabel* resultLabel_;
    PXTextureBrowser* browser_;
};
