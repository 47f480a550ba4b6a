#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

// Fonts and colours kept in the user defaults by key, and their web forms.
namespace TWFontsAndColors {

void setFont(const QFont& font, const QString& key);
// The font stored under `key`, or nothing when the value is not a stored font.
std::optional<QFont> fontForKey(const QString& key);
void setColor(const QColor& color, const QString& key);
std::optional<QColor> colorForKey(const QString& key);

// "#rrggbb" (components times 255.99998474121094, truncated); "" for an invalid colour.
QString hexValue(const QColor& color);
// "\nfont-family: "F", serif;" then bold and italic lines; "" without a family.
QString cssRepresentation(const QFont& font);

} // namespace TWFontsAndColors
