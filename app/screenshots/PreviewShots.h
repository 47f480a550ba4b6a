#pragma once

#include <QString>

class QWidget;

// The windows of the previews, over a sample package written into `folder`: the column
// browser previewing a texture and a material, the Quick Look panel and the Inspector.
namespace PreviewShots {
QWidget* browserPreviewingTexture(const QString& folder);
QWidget* browserPreviewingMaterial(const QString& folder);
QWidget* quickLook(const QString& folder);
QWidget* inspector(const QString& folder);
} // namespace PreviewShots
