#pragma once
// The texture as read, in a window of its own beside the conversion window, so the two can be
// compared frame by frame and level by level.
#include <QMainWindow>

#include "textureimages/PXImage.h"

class PXTextureBrowser;

class PXOriginalWindow : public QMainWindow {
    Q_OBJECT
public:
    PXOriginalWindow(const Pixmora::PXImage& image, const QString& title, QWidget* parent = nullptr);
    PXTextureBrowser* browser() const { return browser_; }

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PXTextureBrowser* browser_;
};
