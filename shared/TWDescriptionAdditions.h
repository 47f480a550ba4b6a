#pragma once

#include <QByteArray>
#include <QString>

namespace TWDescriptionAdditions {

// Two lower-case hex digits per byte, no separators.
QString stringRepresentation(const QByteArray& data);
// "<empty>", or a hex dump of 16 bytes per line with a character column.
QString enhancedDescription(const QByteArray& data);

} // namespace TWDescriptionAdditions
