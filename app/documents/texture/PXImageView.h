#pragma once
// The large picture of a texture window: zoom, pan, fit, actual size, the frame animation, and
// the viewer's display options (channels, checkerboard under alpha, tiling).
#include <QGraphicsView>
#include <QPixmap>
#include <QTimer>
#include <functional>

#include "app/documents/texture/PXPicture.h"
#include "textureimages/PXImageRep.h"

class PXPictureItem;

class PXImageView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double MinimumZoomFactor = 0.125;
    static constexpr double MaximumZoomFactor = 32.0;
    static constexpr int DefaultCycleMilliseconds = 750;

    explicit PXImageView(QWidget* parent = nullptr);
    ~PXImageView() override;

    void setImage(const QImage& picture);
    const QImage& image() const { return picture_; }

    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double factor); // clamped
    void zoomIn();
    void zoomOut();
    void zoomImageToActualSize();
    void zoomImageToFit();
    // The zoom control: 0 actual size, 1 in, -1 out; other tags do nothing.
    void zoom(int tag);

    // The animation: the data source gives the pictures of the frames in order.
    using DataSource = std::function<Pixmora::PXImageRepArray()>;
    void setDataSource(DataSource dataSource) { dataSource_ = std::move(dataSource); }
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);
    void togglePlay();
    void loadAnimatedImageReps();
    void unloadAnimatedImageReps();
    const Pixmora::PXImageRepArray& imageReps() const { return imageReps_; }
    int animationFrame() const { return animationFrame_; }
    // The time of one whole cycle through the frames.
    void setCycleMilliseconds(int milliseconds);
    int cycleMilliseconds() const { return cycleMilliseconds_; }

    void setChannels(const PXPicture::Channels& channels);
    const PXPicture::Channels& channels() const { return channels_; }
    void setShowsCheckerboard(bool shows);
    bool showsCheckerboard() const;
    void setTiled(bool tiled);
    bool isTiled() const;

signals:
    void zoomFactorChanged(double factor);
    void playingChanged(bool playing);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPicture(const QImage& picture);
    void advanceAnimation();
    void applyZoom();

    QGraphicsScene scene_;
    PXPictureItem* item_;
    QImage picture_;
    double zoomFactor_ = 1.0;
    PXPicture::Channels channels_;
    DataSource dataSource_;
    bool playing_ = false;
    Pixmora::PXImageRepArray imageReps_;
    std::vector<QPixmap> animationPixmaps_;
    int animationFrame_ = 0;
    int cycleMilliseconds_ = DefaultCycleMilliseconds;
    QTimer animationTimer_;
};
