/*
 * Shows the given image in a texture browser filling a separate window, and emits closing() before
 * the base class handles the close event, so listeners run while the window still exists.
 */
#include "app/documents/texture/PXOriginalWindow.h"

#include <QCloseEvent>

#include "app/documents/texture/PXTextureBrowser.h"

PXOriginalWindow::PXOriginalWindow(const Pixmora::PXImage& image, const QString& title, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("originalWindow"));
    setWindowTitle(tr("%1 \u2014 Original").arg(title));
    resize(900, 600);
    browser_ = new PXTextureBrowser;
    setCentralWidget(browser_);
    browser_->setImage(&image);
}

void PXOriginalWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QMainWindow::closeEvent(event);
}
