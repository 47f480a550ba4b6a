/*
 * Converts between four-character strings and integer codes by way of Mac Roman bytes, with the
 * first character in the highest byte: "abcd" is 0x61626364.
 */
#include "platform/TWFourCharCode.h"

#include "platform/TWMacRoman.h"

OSType TWOSTypeFromString(const QString& code) {
    const QByteArray bytes = TWMacRoman::fromUnicode(code);
    // Counted in encoded bytes; any other length gives 0.
    if (bytes.size() != 4) return 0;
    OSType value = 0;
    for (char byte : bytes)
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

QString TWStringFromOSType(OSType code) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return TWMacRoman::toUnicode(bytes);
}
