/*
 * Paints one image and derives the widget's size hints from it. Setting an image therefore asks
 * for a new layout as well as a repaint. With proportions kept, a picture is shrunk to fit and
 * centred but never enlarged.
 */
#include "app/previews/TWImageView.h"

#include <QIcon>
#include <QPainter>

TWImageView::TWImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    image_ = QIcon::fromTheme(QStringLiteral("audio-x-generic")).pixmap(128, 128).toImage();
}

void TWImageView::setImage(const QImage& image) {
    image_ = image;
    updateGeometry();
    update();
}

QSize TWImageView::minimumSizeHint() const {
    if (!keepsAspectRatio_ || image_.isNull()) return QWidget::minimumSizeHint();
    QSize fitted = image_.size();
    // An 800 x 400 picture asks for 192 x 96; one of 100 x 50 keeps its own size.
    if (fitted.width() > 192 || fitted.height() > 192) fitted.scale(192, 192, Qt::KeepAspectRatio);
    return fitted;
}

QSize TWImageView::sizeHint() const { return image_.isNull() ? QSize(128, 128) : image_.size().boundedTo(QSize(512, 512)); }

void TWImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRect target = rect();
    if (keepsAspectRatio_) {
        QSize fitted = image_.size();
        if (fitted.width() > target.width() || fitted.height() > target.height())
            fitted.scale(target.size(), Qt::KeepAspectRatio);
        // Placed at the origin first, then moved, so spare room is split evenly.
        target = QRect(QPoint(0, 0), fitted);
        target.moveCenter(rect().center());
    }
    painter.drawImage(target, image_);
}
