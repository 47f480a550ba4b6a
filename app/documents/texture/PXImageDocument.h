#pragma once
// A texture document: one PXImage in a window with the frame strip, the mipmap strip and the
// large image view; save as through a save panel with a format accessory, export through the
// export sheet, and the conversion window.
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "app/documents/TWDocumentController.h"
#include "textureimages/PXImage.h"

class QAction;
class QLabel;
class QListView;
class QMimeData;
class QMessageBox;
class QSlider;
class QTextBrowser;
class PXImageView;
class PXImageRepListModel;
class PXImageDocumentAccessory;
class PXImageExportController;
class PXConversionWindow;
class PXOriginalWindow;

extern const QString PXImageDocumentLastSavedFormatType;
extern const QString PXImageDocumentShowFrameBrowserView;
extern const QString PXImageDocumentShowMipmapBrowserView;
extern const QString PXImageDocumentDoNotShowWarningAgain;
// The drag and copy type that carries the chosen pictures as a texture-image archive.
extern const QString PXImageDocumentPboardType;

class PXImageDocument : public TWDocument {
    Q_OBJECT
public:
    // The opener the routing table calls.
    static TWDocument* open(const QString& path, TWError* error);
    static void registerDefaults();

    // readFromURL:ofType:error: by the type the file's contents give.
    PXImageDocument(const QString& path, std::unique_ptr<Pixmora::PXImage> image, const QString& type);
    ~PXImageDocument() override;
    static std::unique_ptr<Pixmora::PXImage> readImage(const QString& path, const QString& type, TWError* error);

    QWidget* window() const override;
    void showWindows() override;

    const Pixmora::PXImage& image() const { return *image_; }
    QString type() const { return type_; }
    QString dimensions() const { return dimensions_; }

    // The strips and the view.
    QListView* frameBrowserView() const { return frameBrowserView_; }
    QListView* mipmapBrowserView() const { return mipmapBrowserView_; }
    PXImageView* imageView() const { return imageView_; }
    const Pixmora::PXImageRepArray& visibleMipmapReps() const { return visibleMipmapReps_; }
    QAction* togglePlayAction() const { return togglePlay_; }
    QAction* showFramesAction() const { return showFrames_; }
    QAction* showMipmapsAction() const { return showMipmaps_; }
    // Strip flags changed through the view control (stored in the defaults).
    void changeViewMode();
    void togglePlayAnimation();
    Pixmora::PXImageRepArray imageRepsForAnimation() const;
    // The pictures of the chosen rows of a strip, for drag and copy.
    QMimeData* mimeDataForFrames(const QList<int>& frames) const;
    QMimeData* mimeDataForReps(const Pixmora::PXImageRepArray& reps) const;
    void copy() const;

    // The viewer's extras.
    void setShowsCubeNet(bool shows);
    void setSliceIndex(quint64 slice);
    QTextBrowser* factsView() const { return facts_; }
    QSlider* sliceSlider() const { return sliceSlider_; }

    // Save as: the panel with the accessory, and the writing it leads to.
    PXImageDocumentAccessory* accessory();
    QWidget* runSavePanel();
    bool writeToFile(const QString& path, TWError* error = nullptr);

    // Export: the sheet (created on first use); the conversion window.
    PXImageExportController* exportController();
    void saveDocumentTo();
    PXConversionWindow* conversionWindow();
    PXOriginalWindow* originalWindow();
    // The conversion feature: the texture as read beside the converted one.
    void showConversionWindows();
    // The first of the document's windows to close closes the other two; later ones do nothing.
    void windowWillClose(QWidget* window);
    bool isClosingDocument() const { return closingDocument_; }
    QMessageBox* warningSheet() const { return warning_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildToolBarAndMenus();
    void selectFrames();
    void showSelectedMipmap();
    void showRepresentation(const Pixmora::PXImageRepPtr& rep);
    void setFrameStripShown(bool shown);
    void setMipmapStripShown(bool shown);
    void updateChannels();
    void showWarningUnlessSuppressed();

    std::unique_ptr<Pixmora::PXImage> image_;
    QString type_;
    QString dimensions_;
    Pixmora::PXImageRepArray visibleMipmapReps_;
    Pixmora::PXImageRepPtr shownRep_;
    bool shouldShowFrameBrowserView_ = false;
    bool shouldShowMipmapBrowserView_ = true;
    int frameBrowserHeight_ = 0;
    int mipmapBrowserWidth_ = 0;
    bool showsCubeNet_ = false;
    quint64 sliceIndex_ = 0;

    QMainWindow* imageWindow_ = nullptr;
    PXImageView* imageView_ = nullptr;
    QListView* frameBrowserView_ = nullptr;
    QListView* mipmapBrowserView_ = nullptr;
    PXImageRepListModel* frameModel_ = nullptr;
    PXImageRepListModel* mipmapModel_ = nullptr;
    QAction* showFrames_ = nullptr;
    QAction* showMipmaps_ = nullptr;
    QAction* togglePlay_ = nullptr;
    QList<QAction*> channelActions_; // R, G, B, A, alpha alone
    QAction* cubeNet_ = nullptr;
    QLabel* dimensionsLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QTextBrowser* facts_ = nullptr;
    QSlider* sliceSlider_ = nullptr;
    QPointer<QMessageBox> warning_;
    std::unique_ptr<PXImageDocumentAccessory> accessory_;
    PXImageExportController* exportController_ = nullptr;
    PXConversionWindow* conversionWindow_ = nullptr;
    PXOriginalWindow* originalWindow_ = nullptr;
    bool closingDocument_ = false;
};
