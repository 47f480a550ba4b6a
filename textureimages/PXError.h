#pragma once

#include <QString>

// Filled in by the operations that take a TWError* (platform/TWError.h); declared only, so the
// library's headers do not bring the platform's names to every user.
struct TWError;

namespace Pixmora {

// Why a texture or image could not be read; the description says it for the user.
extern const QString PXErrorDomain; // "PXErrorDomain"

enum PXErrorCode : int {
    PXFileReadError = 1,       // the file could not be read (the system's reason)
    PXUnreadableDataError = 2, // not a texture or image any class reads, or damaged
    PXPictureTooLargeError = 3, // the decoded picture would pass the pixel limit
};

// The largest picture, in pixels, a texture may decode to.
quint64 PXMaxDecodedPixels();
// Why a picture of that size is not decoded, or an empty string when it fits the limit.
QString PXPictureSizeProblem(quint64 width, quint64 height);

} // namespace Pixmora
