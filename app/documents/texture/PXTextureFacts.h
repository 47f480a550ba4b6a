#pragma once
// The facts of a texture for the side panel: its layout, the header of a VTF (format, flags by
// name, reflectivity, resources) and the estimated size of the file in each target format.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "textureimages/PXImage.h"

namespace PXTextureFacts {

struct Facts {
    QList<QPair<QString, QString>> rows; // label, value
    QStringList flagNames;
    QStringList resources;
    QList<QPair<QString, quint64>> estimatedSizes; // target, bytes
};

// Whether any picture of the texture has an alpha channel.
bool hasAlpha(const Pixmora::PXImage& image);
// The names of the VTF header flags set in `flags`; unnamed bits as hexadecimal.
QStringList vtfFlagNames(quint32 flags);
Facts factsOfFile(const QString& path, const Pixmora::PXImage& image);
QString html(const Facts& facts);

} // namespace PXTextureFacts
