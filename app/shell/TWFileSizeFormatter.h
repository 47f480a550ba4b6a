#pragma once

#include <QString>
#include <QVariant>

// Byte counts as the user reads them ("2 KB", "1.5 MB (1,572,864 bytes)"). The unit (1000 or
// 1024) is process-wide: setting the units type of any formatter sets it for all of them.
class TWFileSizeFormatter {
public:
    enum UnitsType : unsigned { SystemUnits = 1, DecimalUnits = 2, BinaryUnits = 3 };
    enum Style : unsigned { BytesStyle = 0, KilobytesStyle = 1, ExactBytesStyle = 2 };

    TWFileSizeFormatter() : TWFileSizeFormatter(SystemUnits, KilobytesStyle) {}
    TWFileSizeFormatter(unsigned unitsType, unsigned style);

    unsigned unitsType() const { return unitsType_; }
    void setUnitsType(unsigned unitsType);
    unsigned style() const { return style_; }
    void setStyle(unsigned style) { style_ = style; }
    static quint64 unit();

    // A null string (no text) for anything but a number.
    QString stringForObjectValue(const QVariant& value) const;
    // Sizes are never parsed back.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const;

    // Archived form (keys "TWFileSizeFormatterUnitsType", "TWFileSizeFormatterStyle").
    QVariantMap archive() const;
    static TWFileSizeFormatter fromArchive(const QVariantMap& archive);

private:
    unsigned unitsType_ = SystemUnits;
    unsigned style_ = KilobytesStyle;
};
