#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Pixmora::DDS {

// DDS files of one BGRA picture (and its mipmaps when asked) in a compressor format; `prefix`
// starts the log lines. Empty when the compressor fails.

// The block formats at the qualities 0 to 3 are compressed in bands.
bool writesInBands(quint64 format, quint64 quality);
// The compressor's filtered levels, each compressed in bands of block rows on the codec's
// workers: the bytes of one run of the compressor.
QByteArray fileInBands(const QByteArray& bgra, uint32_t width, uint32_t height, quint64 format, quint64 quality,
                       bool createMipmaps, const QString& prefix);
// One run of the compressor on the calling thread, header included.
QByteArray fileInOneRun(const QByteArray& bgra, uint32_t width, uint32_t height, quint64 format, quint64 quality,
                        bool createMipmaps, const QString& prefix);

} // namespace Pixmora::DDS
