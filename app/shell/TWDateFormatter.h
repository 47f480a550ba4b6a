#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Dates as the user reads them: the locale's date in one of five styles with the short time,
// "Today, 09:15"-style words for the days around today, "--" for the suite's no-date instant.
class TWDateFormatter {
public:
    enum Style : int {
        NoStyle = -1,
        ShortDateStyle = 0,    // short date, no time
        ShortStyle = 1,        // short date and short time
        MediumStyle = 2,       // medium date and short time
        LongStyle = 3,         // long date and short time
        FullStyle = 4,         // full date and short time
    };

    TWDateFormatter() = default;
    TWDateFormatter(int style, bool relative);

    int style() const { return style_; }
    void setStyle(int style);
    bool isRelative() const { return relative_; }
    void setRelative(bool relative) { relative_ = relative; }

    // 1904-01-01 00:00:00 GMT: a date that is not there.
    static QDateTime noDate();

    QString stringForObjectValue(const QVariant& value) const; // null string: no text
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const;
    // The date format the style uses ("" when the style has none).
    QString dateFormat() const { return dateFormat_; }

    QVariantMap archive() const; // "TWStyle", "TWRelative"
    static TWDateFormatter fromArchive(const QVariantMap& archive);

private:
    int style_ = NoStyle;
    bool relative_ = true;
    QString dateFormat_; // with the time when the style shows one
};
