/*
 * Turns byte counts into localized text such as "12 KB" or "1.23 GB", optionally with the exact
 * count in brackets. The style belongs to each formatter, but the size of a unit, 1000 or 1024, is
 * shared by the whole process. Constructing a formatter or calling setUnitsType can therefore
 * change what existing formatters print. Formatting picks a range by comparing the count with
 * powers of the unit, then rounds within it.
 */
#include "app/shell/TWFileSizeFormatter.h"

#include <QCoreApplication>
#include <QLocale>
#include <atomic>

#include "shared/TWFunctions.h"

namespace {

// Atomic because formatters on different threads may read and set it.
std::atomic<quint64> processUnit{1000};

QString tr(const char* text) { return QCoreApplication::translate("TWFileSizeFormatter", text); }

QString grouped(quint64 value) { return QLocale().toString(static_cast<qulonglong>(value)); }

// "#,###.#" and "#,###.##": at most `decimals` places, trailing zeros dropped.
QString decimal(double value, int decimals) {
    QString text = QLocale().toString(value, 'f', decimals);
    const QString point = QLocale().decimalPoint();
    // The check for a decimal point protects whole numbers: 1.50 becomes 1.5 and 2.00 becomes 2,
    // but a 100 without a point keeps its zeros.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

struct LargeUnit {
    const char* name;
    int decimals;
};
// From U² on: MB, GB, TB, PB, EB (the last open-ended).
constexpr LargeUnit LargeUnits[] = {{"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

} // namespace

TWFileSizeFormatter::TWFileSizeFormatter(unsigned unitsType, unsigned style) : style_(style) {
    setUnitsType(unitsType);
}

void TWFileSizeFormatter::setUnitsType(unsigned unitsType) {
    unitsType_ = unitsType;
    switch (unitsType) {
    // The system version is consulted at this call and the result stored, not looked up on each
    // format.
    case SystemUnits: processUnit = TWGetSystemVersion() > 0x1050 ? 1000 : 1024; break;
    case DecimalUnits: processUnit = 1000; break;
    case BinaryUnits: processUnit = 1024; break;
    // An unknown type is recorded in unitsType_ but leaves the shared unit as it was.
    default: break;
    }
}

quint64 TWFileSizeFormatter::unit() { return processUnit; }

QString TWFileSizeFormatter::stringForObjectValue(const QVariant& value) const {
    bool isNumber = false;
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Double: case QMetaType::Float:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
        isNumber = true;
        break;
    default: break;
    }
    // Anything but a number, including a string of digits, gives an empty string.
    if (!isNumber) return {};
    const quint64 b = value.typeId() == QMetaType::ULongLong ? value.toULongLong()
                                                             : static_cast<quint64>(value.toLongLong());
    // Must come before the range checks: as an unsigned value, -1 is the largest possible count
    // and would be shown in EB.
    if (static_cast<qint64>(b) == -1) return tr("--");
    const quint64 u = unit();
    const bool exact = style_ == ExactBytesStyle;
    if (b == 0) return exact ? tr("Zero KB (Zero bytes)") : tr("Zero KB");
    if (b < u) {
        switch (style_) {
        case BytesStyle: return grouped(b) + tr(" bytes");
        // Any count from 1 to just under one unit shows as 1 KB, so a file with content never
        // reads as zero.
        case KilobytesStyle: return tr("1 KB");
        case ExactBytesStyle: return tr("1 KB (%1 bytes)").arg(grouped(b));
        default: return {};
        }
    }
    if (b < u * u) {
        // Adding half a unit rounds to nearest in integer arithmetic: with a unit of 1000, 1499
        // gives 1 and 1500 gives 2.
        const quint64 k = (b + u / 2) / u;
        return exact ? tr("%1 KB (%2 bytes)").arg(grouped(k), grouped(b)) : grouped(k) + tr(" KB");
    }
    double scale = static_cast<double>(u) * static_cast<double>(u);
    // With a unit of 1000, 1,234,567,890 is not below 10^9, so scale moves from MB to GB;
    // 1.23456789 then prints as 1.23 GB. The last row takes whatever is left.
    for (size_t i = 0; i < std::size(LargeUnits); ++i) {
        const double next = scale * static_cast<double>(u);
        const bool last = i + 1 == std::size(LargeUnits);
        if (last || static_cast<double>(b) < next) {
            const QString scaled = decimal(static_cast<double>(b) / scale, LargeUnits[i].decimals);
            const QString name = tr(LargeUnits[i].name);
            return exact ? tr("%1 %2 (%3 bytes)").arg(scaled, name, grouped(b))
                         : scaled + QLatin1Char(' ') + name;
        }
        scale = next;
    }
    return {};
}

bool TWFileSizeFormatter::getObjectValue(QVariant*, const QString&, QString* errorDescription) const {
    // Parsing text back into a number isn't supported; the result argument is left untouched.
    if (errorDescription) *errorDescription = QStringLiteral("Why the hell is this being called?");
    return false;
}

QVariantMap TWFileSizeFormatter::archive() const {
    return {{QStringLiteral("TWFileSizeFormatterUnitsType"), unitsType_},
            {QStringLiteral("TWFileSizeFormatterStyle"), style_}};
}

// Restoring goes through the constructor, so it also sets the unit for the whole process.
TWFileSizeFormatter TWFileSizeFormatter::fromArchive(const QVariantMap& archive) {
    const QVariant units = archive.value(QStringLiteral("TWFileSizeFormatterUnitsType"));
    const QVariant style = archive.value(QStringLiteral("TWFileSizeFormatterStyle"));
    // Older archives kept the units type under the style key.
    if (!units.isValid()) return TWFileSizeFormatter(style.toUInt(), KilobytesStyle);
    return TWFileSizeFormatter(units.toUInt(), style.toUInt());
}
