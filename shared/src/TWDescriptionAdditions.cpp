/*
 * Turns raw bytes into readable text, either as one plain hex string or as a dump in lines of 16
 * bytes with a character column.
 */
#include "shared/TWDescriptionAdditions.h"

namespace TWDescriptionAdditions {

QString stringRepresentation(const QByteArray& data) {
    return QString::fromLatin1(data.toHex());
}

QString enhancedDescription(const QByteArray& data) {
    if (data.isEmpty()) return QStringLiteral("<empty>");
    constexpr qsizetype kPerLine = 16;
    QString result = QStringLiteral("\n");
    for (qsizetype start = 0; start < data.size(); start += kPerLine) {
        const qsizetype count = qMin(kPerLine, data.size() - start);
        QString hex, characters;
        for (qsizetype i = 0; i < count; ++i) {
            const unsigned char byte = static_cast<unsigned char>(data[start + i]);
            hex += QString::asprintf(" %02x", byte);
            // Bytes outside printable ASCII show as a dot, so control bytes cannot break the
            // layout.
            characters += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QLatin1Char('.');
        }
        // Each missing byte is worth three columns: a last line of 5 bytes gets 11 * 3 = 33
        // blanks, which keeps its character column aligned.
        hex += QString((kPerLine - count) * 3, QLatin1Char(' '));
        result += QStringLiteral("   ") + hex + QStringLiteral("    ") + characters + QLatin1Char('\n');
    }
    return result;
}

} // namespace TWDescriptionAdditions
