#pragma once
// A texture's frame strip, mipmap strip and image view, for the windows that show a texture
// beside the document's own: the texture as read and the texture converted.
#include <QWidget>

#include "textureimages/PXImage.h"

class QListView;
class PXImageRepListModel;
class PXImageView;

class PXTextureBrowser : public QWidget {
    Q_OBJECT
public:
    explicit PXTextureBrowser(QWidget* parent = nullptr);

    // Shows the texture (or nothing for null) with its first frame and first mipmap chosen.
    // The texture must outlive its showing.
    void setImage(const Pixmora::PXImage* image);
    QListView* frameBrowserView() const { return frameStrip_; }
    QListView* mipmapBrowserView() const { return mipmapStrip_; }
    PXImageView* imageView() const { return imageView_; }

private:
    void selectFrames();
    void showSelectedMipmap();

    const Pixmora::PXImage* image_ = nullptr;
    QListView* frameStrip_;
    QListView* mipmapStrip_;
    PXImageRepListModel* frameModel_;
    PXImageRepListModel* mipmapModel_;
    PXImageView* imageView_;
};
