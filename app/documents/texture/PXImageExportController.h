#pragma once
// The export sheet: two or four previews of the texture as each slot's preset would write it,
// each the real file encoded on a background thread and read back, with its exact size; Export
// writes the chosen slot's file.
#include <QDialog>
#include <QFutureWatcher>
#include <QThreadPool>
#include <array>
#include <memory>

#include "app/documents/texture/PXImageExportPreset.h"
#include "textureimages/PXImage.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QStackedWidget;
class PXImageDocument;
class PXImageExportPresetList;
class PXImageExportPresetPanel;

extern const QString PXImageExportSelectedPreviewMode;
extern const QString PXImageExportFirstPreset, PXImageExportSecondPreset, PXImageExportThirdPreset,
    PXImageExportFourthPreset;

// One slot: its preset, and once made, the encoded bytes, their size and the picture read back.
struct PXImageExportPreview {
    static constexpr int DisplaySide = 512;
    PXImageExportPreset preset;
    QString imageType, imageFormat;
    QByteArray fileData;
    quint64 imageFileSize = 0;
    Pixmora::PXImageRepPtr imageRep;
    QImage displayImage; // the picture over a checkerboard, at most DisplaySide wide and high
    QString failure;     // why there is no picture
    int tag = 0;
    bool ready() const { return imageRep != nullptr || !failure.isEmpty(); }
};

// The view of one slot: title, picture, size and a spinner while it is made.
class PXImageExportPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PXImageExportPreviewView(int tag, QWidget* parent = nullptr);
    void setRepresentedObject(const PXImageExportPreview& preview);
    void setSelected(bool selected);
    bool isSpinning() const;
    QLabel* imageView() const { return image_; }

signals:
    void clicked(int tag);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture();
    int tag_;
    QFrame* frame_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* image_;
    QLabel* size_;
    QProgressBar* progressIndicator_;
    QImage picture_;
};

class PXImageExportController : public QDialog {
    Q_OBJECT
public:
    static constexpr int SlotCount = 4;
    static void registerDefaults();

    PXImageExportController(PXImageDocument* document, QWidget* parent);
    ~PXImageExportController() override;

    void setImage(const Pixmora::PXImage* image); // starts making the previews
    const Pixmora::PXImage* image() const { return image_; }
    PXImageDocument* document() const { return document_; }

    // The built-in presets, then the user's.
    const QList<PXImageExportPreset>& presets() const;
    PXImageExportPresetList* presetList() const { return presetList_; }
    // The preset management panel, created on first use and shown over the sheet.
    PXImageExportPresetPanel* managePresets();
    int previewMode() const { return previewMode_; }
    void setPreviewMode(int mode);
    int visibleSlotCount() const { return previewMode_ == 1 ? 4 : 2; }
    const PXImageExportPreview& preview(int slot) const { return previews_[size_t(slot)]; }
    PXImageExportPreviewView* previewView(int slot) const { return views_[size_t(slot)]; }
    QWidget* mainBoxContent() const;
    bool previewsReady() const; // every visible slot made

    int selectedSlot() const { return selectedSlot_; }
    void selectSlot(int slot);
    // Gives the slot another preset (stored in the defaults) and makes its preview again.
    void changePreset(int slot, const PXImageExportPreset& preset);
    // The chosen slot's preset edited through the sheet's controls: file type, pixel format,
    // DXT quality and mipmaps. The edited preset takes the name of a listed preset with the same
    // settings, else its settings as its name.
    void changeFormat();
    void changeCompression();
    void changeQuality();
    void changeMipmaps();
    QComboBox* presetPopUpButton() const { return presetPopUp_; }
    QComboBox* formatPopUpButton() const { return formatPopUp_; }
    QComboBox* compressionPopUpButton() const { return compressionPopUp_; }
    QComboBox* qualityPopUpButton() const { return qualityPopUp_; }
    QCheckBox* mipmapsCheckbox() const { return mipmapsCheckbox_; }

    // Writes the slot's file (the previewed bytes; made now if the preview is not ready).
    bool exportPreviewToFile(int slot, const QString& path, TWError* error = nullptr);
    // The save panel for the selected slot; Export in the sheet.
    QWidget* exportSelected();

signals:
    void previewFinished(int slot);

private:
    void startPreview(int slot);
    void finishPreview(int slot, quint64 generation);
    void layOutPreviews();
    void reloadPresetPopUp();
    void showSlotPreset();
    void showSlotSettings();
    void changeSelectedPreset(PXImageExportPreset edited);
    void presetRenamed(const PXImageExportPreset& before, const QString& name);

    PXImageDocument* document_;
    const Pixmora::PXImage* image_ = nullptr;
    PXImageExportPresetList* presetList_;
    PXImageExportPresetPanel* managePresetPanel_ = nullptr;
    int previewMode_ = 0;
    int selectedSlot_ = 0;
    std::array<PXImageExportPreview, SlotCount> previews_;
    std::array<PXImageExportPreviewView*, SlotCount> views_{};
    struct Result {
        QByteArray bytes;
        std::shared_ptr<Pixmora::PXImage> decoded;
        QImage display;
    };
    std::array<std::unique_ptr<QFutureWatcher<Result>>, SlotCount> watchers_;
    std::array<quint64, SlotCount> generations_{};
    QThreadPool operationQueue_;
    QComboBox* presetPopUp_;
    QComboBox* modePopUp_;
    QComboBox* formatPopUp_;
    QComboBox* compressionPopUp_;
    QComboBox* qualityPopUp_;
    QCheckBox* mipmapsCheckbox_;
    QStackedWidget* mainBox_;
    QWidget* dualView_;
    QWidget* quadView_;
};
