/*
 * Turns date-times into local text and parses such text back. Setting a style derives a format
 * string from the default locale and keeps it, and both directions use that string. Day words are
 * tried before the format, so a relative formatter names yesterday, today and tomorrow even when
 * its style has no format.
 */
#include "app/shell/TWDateFormatter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("TWDateFormatter", text); }

// Drops a three- or four-letter weekday with its punctuation and following blanks: "dddd, MMMM d,
// yyyy" becomes "MMMM d, yyyy". A day number, "d" or "dd", is too short to match.
QString withoutWeekday(QString format) {
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*"));
    return format.remove(weekday).trimmed();
}

// The locale's date format for a style, followed by the short time where the style has one.
QString formatForStyle(int style) {
    const QLocale locale;
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    switch (style) {
    case TWDateFormatter::ShortDateStyle: return locale.dateFormat(QLocale::ShortFormat);
    case TWDateFormatter::ShortStyle: return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time;
    case TWDateFormatter::MediumStyle:
        return withoutWeekday(longDate).replace(QStringLiteral("MMMM"), QStringLiteral("MMM")) +
               QLatin1Char(' ') + time;
    case TWDateFormatter::LongStyle: return withoutWeekday(longDate) + QLatin1Char(' ') + time;
    case TWDateFormatter::FullStyle: return longDate + QLatin1Char(' ') + time;
    default: return {};
    }
}

// Day numbers run on across month and year ends, so neighbouring calendar days differ by exactly
// one whatever the hour: 23:50 seen at 00:10 is yesterday.
qint64 localDayNumber(const QDateTime& date) { return date.toLocalTime().date().toJulianDay(); }

} // namespace

TWDateFormatter::TWDateFormatter(int style, bool relative) : relative_(relative) { setStyle(style); }

// The initial NoStyle goes with an empty format, so the early return leaves a matching pair. An
// unknown style also gets an empty format.
void TWDateFormatter::setStyle(int style) {
    if (style == style_) return;
    style_ = style;
    dateFormat_ = formatForStyle(style);
}

QDateTime TWDateFormatter::noDate() { return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC); }

QString TWDateFormatter::stringForObjectValue(const QVariant& value) const {
    if (value.typeId() != QMetaType::QDateTime) return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid()) return {};
    // Must come before the relative and formatted branches, or the placeholder would appear as a
    // real 1904 date.
    if (date == noDate()) return tr("--");
    if (relative_) {
        const qint64 e = localDayNumber(date);
        const qint64 d = localDayNumber(QDateTime::currentDateTime());
        const char* word = e == d - 1 ? "Yesterday" : e == d ? "Today" : e == d + 1 ? "Tomorrow" : nullptr;
        if (word) {
            const QString time = QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
            return tr("%1, %2").arg(tr(word), time);
        }
    }
    if (dateFormat_.isEmpty()) return {};
    return QLocale().toString(date.toLocalTime(), dateFormat_);
}

// Parses with the style's format alone, so day words are not understood and a formatter without a
// format rejects everything. On failure the value is left untouched; either pointer may be null.
bool TWDateFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const {
    const QDateTime date = dateFormat_.isEmpty() ? QDateTime() : QLocale().toDateTime(string, dateFormat_);
    if (!date.isValid()) {
        if (errorDescription) *errorDescription = tr("Not a date: %1").arg(string);
        return false;
    }
    if (value) *value = date;
    return true;
}

QVariantMap TWDateFormatter::archive() const {
    return {{QStringLiteral("TWStyle"), style_}, {QStringLiteral("TWRelative"), relative_}};
}

TWDateFormatter TWDateFormatter::fromArchive(const QVariantMap& archive) {
    return TWDateFormatter(archive.value(QStringLiteral("TWStyle"), int(NoStyle)).toInt(),
                           archive.value(QStringLiteral("TWRelative"), true).toBool());
}
