#pragma once

#include <QImage>
#include <QWidget>

// Draws one image: stretched over the view (the sound pane's picture), or fitted inside it
// with its proportions kept (previews). Not opaque; without an image it draws nothing.
class TWImageView : public QWidget {
    Q_OBJECT
public:
    explicit TWImageView(QWidget* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void setKeepsAspectRatio(bool keeps) { keepsAspectRatio_ = keeps; }
    QSize sizeHint() const override;
    // Fitted previews ask for room for the picture, up to 192 pixels a side.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool keepsAspectRatio_ = false;
};
