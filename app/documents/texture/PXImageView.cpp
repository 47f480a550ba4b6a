/*
 * Displays one picture item in a scene, with zoom applied as the view's transform, so the pixels
 * are never rescaled in memory. Pictures pass through the channel filter before they become
 * pixmaps. During playback a timer swaps pixmaps prepared in advance, while the still picture
 * waits in picture_ and returns when playback stops.
 */
#include "app/documents/texture/PXImageView.h"

#include <QGraphicsItem>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

// The picture, optionally over a checkerboard and repeated 3 x 3 around itself.
class PXPictureItem : public QGraphicsItem {
public:
    void setPixmap(const QPixmap& pixmap) {
        // The scene must be told before the bounds change, and boundingRect() depends on both the
        // pixmap and the tiling; otherwise its index would go stale and leave traces on screen.
        prepareGeometryChange();
        pixmap_ = pixmap;
    }
    void setTiled(bool tiled) {
        prepareGeometryChange();
        tiled_ = tiled;
    }
    bool tiled() const { return tiled_; }
    void setCheckerboard(bool checkerboard) {
        checkerboard_ = checkerboard;
        // The checkerboard leaves the bounds alone, so a repaint is enough.
        update();
    }
    bool checkerboard() const { return checkerboard_; }

    QRectF boundingRect() const override {
        const QSizeF size = pixmap_.size();
        if (!tiled_) return QRectF(QPointF(0, 0), size);
        // The original stays at the origin with copies all around: a 64 x 32 picture gives a
        // rectangle from (-64, -32) measuring 192 x 96.
        return QRectF(QPointF(-size.width(), -size.height()), size * 3);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        const QRectF area = boundingRect().intersected(option->exposedRect);
        // The pattern is built at the first paint rather than at program start, since a QPixmap
        // needs the running application.
        if (checkerboard_) {
            // The squares keep their size on screen whatever the zoom.
            static const QPixmap squares = [] {
                QPixmap pattern(16, 16);
                pattern.fill(QColor(255, 255, 255));
                QPainter p(&pattern);
                p.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
                p.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
                return pattern;
            }();
            QBrush brush(squares);
            brush.setTransform(painter->worldTransform().inverted());
            painter->fillRect(area, brush);
        }
        // Smoothing is used only when shrinking; at actual size and above, the single pixels stay
        // sharp for inspection.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, painter->worldTransform().m11() < 1.0);
        if (tiled_)
            painter->drawTiledPixmap(boundingRect(), pixmap_);
        else
            painter->drawPixmap(QPointF(0, 0), pixmap_);
    }

private:
    QPixmap pixmap_;
    bool tiled_ = false;
    bool checkerboard_ = true;
};

PXImageView::PXImageView(QWidget* parent) : QGraphicsView(parent), item_(new PXPictureItem) {
    setObjectName(QStringLiteral("PXImageView"));
    // The scene takes ownership of the item and deletes it, so item_ needs no cleanup here.
    scene_.addItem(item_);
    setScene(&scene_);
    setDragMode(QGraphicsView::ScrollHandDrag); // the move tool
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setBackgroundBrush(QColor(128, 128, 128));
    setFrameShape(QFrame::NoFrame);
    connect(&animationTimer_, &QTimer::timeout, this, &PXImageView::advanceAnimation);
}

PXImageView::~PXImageView() = default;

void PXImageView::setImage(const QImage& picture) {
    picture_ = picture;
    // While playing, the new picture is only stored, so it does not interrupt the frames.
    if (!playing_) showPicture(picture_);
}

void PXImageView::showPicture(const QImage& picture) {
    item_->setPixmap(QPixmap::fromImage(PXPicture::applyChannels(picture, channels_)));
    // An explicit scene rectangle does not follow its items, so it is set again for each picture
    // to keep the scroll range right.
    scene_.setSceneRect(item_->boundingRect());
}

void PXImageView::setZoomFactor(double factor) {
    const double clamped = std::clamp(factor, MinimumZoomFactor, MaximumZoomFactor);
    // An unchanged factor emits nothing, which also lets a connected zoom control echo the value
    // back without a loop.
    if (clamped == zoomFactor_) return;
    zoomFactor_ = clamped;
    applyZoom();
    emit zoomFactorChanged(zoomFactor_);
}

void PXImageView::applyZoom() { setTransform(QTransform::fromScale(zoomFactor_, zoomFactor_)); }

// From 1.0, five steps in reach the upper limit of 32 and three steps out reach the lower limit of
// 0.125; further steps do nothing.
void PXImageView::zoomIn() { setZoomFactor(zoomFactor_ * 2.0); }
void PXImageView::zoomOut() { setZoomFactor(zoomFactor_ / 2.0); }
void PXImageView::zoomImageToActualSize() { setZoomFactor(1.0); }

void PXImageView::zoomImageToFit() {
    const QSizeF picture = item_->boundingRect().size();
    const QSize room = viewport()->size();
    if (picture.isEmpty() || room.isEmpty()) return;
    // The smaller ratio lets the whole picture fit: 256 x 128 in a 1024 x 768 viewport gives 4 and
    // 6, so 4 is used. When tiled, the full 3 x 3 area is fitted.
    setZoomFactor(std::min(room.width() / picture.width(), room.height() / picture.height()));
    centerOn(item_->boundingRect().center());
}

void PXImageView::zoom(int tag) {
    if (tag == 0) zoomImageToActualSize();
    else if (tag == 1) zoomIn();
    else if (tag == -1) zoomOut();
}

void PXImageView::wheelEvent(QWheelEvent* event) {
    // A notch (120) zooms by a quarter; the factor stays between the limits and the wheel
    // keeps working in both directions at either end.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return QGraphicsView::wheelEvent(event);
    // Two notches up multiply by 1.5625 and one down by 0.8. A high-resolution wheel sending 60
    // counts as half a notch, about 1.118.
    setZoomFactor(zoomFactor_ * std::pow(1.25, notches));
    event->accept();
}

void PXImageView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares a key with the equals sign, so zooming in works without Shift.
    case Qt::Key_Equal: zoomIn(); break;
    case Qt::Key_Minus: zoomOut(); break;
    case Qt::Key_0: zoomImageToActualSize(); break;
    case Qt::Key_9: zoomImageToFit(); break;
    default: QGraphicsView::keyPressEvent(event); return;
    }
    event->accept();
}

void PXImageView::setPlaying(bool playing) {
    if (playing != playing_) togglePlay();
}

void PXImageView::togglePlay() {
    if (playing_) unloadAnimatedImageReps();
    else loadAnimatedImageReps();
    playing_ = !playing_;
    // Unloading leaves the last frame on the item, so the still picture has to be put back.
    if (!playing_) showPicture(picture_);
    emit playingChanged(playing_);
}

// Takes the frames from the data source and converts them all up front, so each tick only swaps a
// pixmap. Without frames it returns early, leaving the current picture and the timer untouched.
void PXImageView::loadAnimatedImageReps() {
    imageReps_.clear();
    animationPixmaps_.clear();
    if (dataSource_) imageReps_ = dataSource_();
    if (imageReps_.empty()) return;
    for (const Pixmora::PXImageRepPtr& rep : imageReps_)
        animationPixmaps_.push_back(QPixmap::fromImage(PXPicture::applyChannels(rep->image(), channels_)));
    animationFrame_ = 0;
    item_->setPixmap(animationPixmaps_.front());
    scene_.setSceneRect(item_->boundingRect());
    // The cycle time is shared among the frames: 750 ms over 10 frames gives 75 ms each. The floor
    // of 1 matters when the division yields 0, as a zero interval would fire continuously.
    animationTimer_.start(std::max(1, cycleMilliseconds_ / int(imageReps_.size())));
}

void PXImageView::unloadAnimatedImageReps() {
    animationTimer_.stop();
    imageReps_.clear();
    animationPixmaps_.clear();
    animationFrame_ = 0;
}

void PXImageView::advanceAnimation() {
    if (animationPixmaps_.empty()) return;
    // The remainder wraps the last frame to the first: with four frames, 3 is followed by 0.
    animationFrame_ = (animationFrame_ + 1) % int(animationPixmaps_.size());
    item_->setPixmap(animationPixmaps_[size_t(animationFrame_)]);
}

void PXImageView::setCycleMilliseconds(int milliseconds) {
    cycleMilliseconds_ = std::max(1, milliseconds);
    // A running animation takes the new speed at once and keeps its current frame.
    if (animationTimer_.isActive() && !imageReps_.empty())
        animationTimer_.setInterval(std::max(1, cycleMilliseconds_ / int(imageReps_.size())));
}

void PXImageView::setChannels(const PXPicture::Channels& channels) {
    if (channels == channels_) return;
    channels_ = channels;
    // The filter is baked into the prepared pixmaps, so they are rebuilt from the data source and
    // playback restarts at frame 0. Since playing_ is not touched, playingChanged is not emitted.
    if (playing_) {
        unloadAnimatedImageReps();
        loadAnimatedImageReps();
    } else {
        showPicture(picture_);
    }
}

void PXImageView::setShowsCheckerboard(bool shows) { item_->setCheckerboard(shows); }
bool PXImageView::showsCheckerboard() const { return item_->checkerboard(); }

void PXImageView::setTiled(bool tiled) {
    item_->setTiled(tiled);
    // Tiling triples the bounds each way, and the scroll range has to follow so the copies can be
    // reached.
    scene_.setSceneRect(item_->boundingRect());
}
bool PXImageView::isTiled() const { return item_->tiled(); }
