/*
 * Offers picture helpers that work on plain images and keep no state: a channel filter, and a
 * builder that lays six cube faces into a net four cells wide and three high.
 */
#include "app/documents/texture/PXPicture.h"

#include <QPainter>

namespace PXPicture {

QImage applyChannels(const QImage& picture, const Channels& channels) {
    if (channels.isEverything() || picture.isNull()) return picture;
    // This format holds one unpremultiplied QRgb per pixel, which both the cast and the masks
    // below rely on.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    // With only red and blue on, keep is 0x00FF00FF, so pixel 0x80402010 becomes 0xFF400010: green
    // drops to zero and the disabled alpha turns opaque.
    const QRgb keep = (channels.red ? 0x00FF0000u : 0u) | (channels.green ? 0x0000FF00u : 0u) |
                      (channels.blue ? 0x000000FFu : 0u);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb pixel = line[x];
            if (channels.alphaOnly) {
                const int a = qAlpha(pixel);
                line[x] = qRgba(a, a, a, 255);
            } else {
                line[x] = (pixel & keep) | (channels.alpha ? pixel & 0xFF000000u : 0xFF000000u);
            }
        }
    }
    return result;
}

const std::array<NetCell, 6>& netCells(bool vtfFaceOrder) {
    //            0        1        2        3        4        5
    static const std::array<NetCell, 6> vtf{{{2, 1}, {0, 1}, {3, 1}, {1, 1}, {1, 0}, {1, 2}}};
    static const std::array<NetCell, 6> dds{{{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}}};
    return vtfFaceOrder ? vtf : dds;
}

QImage cubeNet(const std::array<QImage, 6>& faces, bool vtfFaceOrder) {
    // The cell takes the largest width and height among the faces, so smaller faces are stretched
    // to fill theirs. Null faces leave their cell transparent.
    QSize cell;
    for (const QImage& face : faces)
        if (!face.isNull()) cell = cell.expandedTo(face.size());
    if (cell.isEmpty()) return {};
    QImage net(cell.width() * 4, cell.height() * 3, QImage::Format_ARGB32);
    net.fill(Qt::transparent);
    QPainter painter(&net);
    for (size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].isNull()) continue;
        const NetCell place = netCells(vtfFaceOrder)[i];
        painter.drawImage(QRect(QPoint(place.column * cell.width(), place.row * cell.height()), cell), faces[i]);
    }
    return net;
}

} // namespace PXPicture
