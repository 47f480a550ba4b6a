/*
 * Stores fonts and colours in the user defaults as tagged text and renders them as fragments for
 * HTML and CSS. Each setter writes a tag followed by Qt's text form; the matching getter requires
 * the same tag and a body that parses, and otherwise returns nothing, leaving the fallback to the
 * caller.
 */
#include "app/shell/TWFontsAndColors.h"

#include <QByteArray>

#include "platform/TWUserDefaults.h"

namespace TWFontsAndColors {
namespace {

// Stored values carry a tag so that a value of another kind under the key is never taken for one.
const QByteArray FontTag = "TWFont 1\n";
const QByteArray ColorTag = "TWColor 1\n";

std::optional<QByteArray> tagged(const QString& key, const QByteArray& tag) {
    const QByteArray data = TWUserDefaults::standardUserDefaults().dataForKey(key);
    // A value under the other kind's tag fails here, and so does empty data.
    if (!data.startsWith(tag)) return std::nullopt;
    return data.mid(tag.size());
}

} // namespace

void setFont(const QFont& font, const QString& key) {
    TWUserDefaults::standardUserDefaults().setObject(FontTag + font.toString().toUtf8(), key);
}

std::optional<QFont> fontForKey(const QString& key) {
    const auto body = tagged(key, FontTag);
    QFont font;
    if (!body || !font.fromString(QString::fromUtf8(*body))) return std::nullopt;
    return font;
}

void setColor(const QColor& color, const QString& key) {
    // The ARGB form keeps the alpha channel, which hexValue leaves out.
    TWUserDefaults::standardUserDefaults().setObject(ColorTag + color.name(QColor::HexArgb).toLatin1(), key);
}

std::optional<QColor> colorForKey(const QString& key) {
    const auto body = tagged(key, ColorTag);
    if (!body) return std::nullopt;
    const QColor color = QColor::fromString(QLatin1String(*body));
    if (!color.isValid()) return std::nullopt;
    return color;
}

QString hexValue(const QColor& color) {
    if (!color.isValid()) return {};
    const QColor rgb = color.toRgb();
    // Scaling by just under 256 gives the 256 levels nearly equal shares, while 1.0 still
    // truncates to 255, which fits two hex digits.
    auto component = [](float value) { return static_cast<int>(value * 255.99998474121094f); };
    return QString::asprintf("#%02x%02x%02x", component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF()));
}

QString cssRepresentation(const QFont& font) {
    const QString family = font.family();
    // Without a family, bold and italic are dropped too.
    if (family.isEmpty()) return {};
    QString css = QStringLiteral("\nfont-family: \"%1\", serif;").arg(family);
    if (font.bold()) css += QStringLiteral("\nfont-weight: bold;");
    if (font.italic()) css += QStringLiteral("\nfont-style: italic;");
    return css;
}

} // namespace TWFontsAndColors
