#pragma once
// What the viewer does to a picture before showing it: channel masks and the cube map's net.
#include <QImage>
#include <array>

namespace PXPicture {

struct Channels {
    bool red = true, green = true, blue = true, alpha = true;
    bool alphaOnly = false; // the alpha channel as grey, opaque
    bool isEverything() const { return red && green && blue && alpha && !alphaOnly; }
    bool operator==(const Channels&) const = default;
};

// The picture with the hidden channels cleared (alpha hidden: opaque), as straight ARGB32;
// the picture itself when every channel is shown.
QImage applyChannels(const QImage& picture, const Channels& channels);

// Where face i sits in the cross-shaped net of four columns and three rows.
struct NetCell {
    int column, row;
};
// VTF files keep the faces as right, left, back, front, up, down; DDS files as +X, -X, +Y, -Y,
// +Z, -Z with +Y up.
const std::array<NetCell, 6>& netCells(bool vtfFaceOrder);
// The six faces (missing ones stay transparent) laid out in the net.
QImage cubeNet(const std::array<QImage, 6>& faces, bool vtfFaceOrder);

} // namespace PXPicture
