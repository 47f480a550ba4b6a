#pragma once

#include <QString>
#include <cstdint>

// A four-character code (type, creator and folder codes), first character in the high byte.
using OSType = std::uint32_t;

constexpr OSType TWFourCharCode(const char (&code)[5]) {
    return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
           (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// "APPL" <-> 'APPL'. Characters are Mac OS Roman; a string of another length gives 0.
OSType TWOSTypeFromString(const QString& code);
QString TWStringFromOSType(OSType code);
