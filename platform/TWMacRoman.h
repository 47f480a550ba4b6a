#pragma once

#include <QByteArray>
#include <QString>

// Mac OS Roman, the single-byte encoding of classic file names, codes and Pascal strings.
class TWMacRoman {
public:
    static QString toUnicode(const QByteArray& bytes);
    // Characters without a Mac OS Roman form become "?" and clear *lossless.
    static QByteArray fromUnicode(const QString& string, bool* lossless = nullptr);
};
