/*
 * Checks the texts that the file size and date formatters produce, the values they refuse, and
 * what survives archiving. A null string means that a value or style cannot be formatted, while
 * "--" is a real text for an unknown size or date. The size unit is shared by the formatters, so
 * the latest units type set also affects instances built earlier. Expected texts such as "1,023
 * bytes" and "3/4/20" need US English as the default locale.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "app/shell/TWDateFormatter.h"
#include "app/shell/TWFileSizeFormatter.h"

namespace {

// The first two fields go to the constructor. In the rows, units 3 divides by 1024 and units 2 by
// 1000; style 0 gives the byte count, 1 the scaled size and 2 both.
struct SizeRow {
    unsigned units;
    unsigned style;
    QVariant value;
    const char* expected; // nullptr: no text
};

TEST(FileSizeFormatter, FormatsTheTableOfSizes) {
    // With units 3, 1536 bytes are 1.5 KB and read "2 KB", while 1535 fall just short and read "1
    // KB". The unit is picked before rounding, so 1048575 stays "1,024 KB". One byte still reads
    // "1 KB", so that a file with content does not look empty. Values above the signed range count
    // as unsigned: the largest but one gives "16 EB".
    const SizeRow rows[] = {
        {3, 1, qint64(0), "Zero KB"},
        {3, 2, qint64(0), "Zero KB (Zero bytes)"},
        {3, 1, qint64(1), "1 KB"},
        {3, 0, qint64(1023), "1,023 bytes"},
        {3, 2, qint64(1023), "1 KB (1,023 bytes)"},
        {3, 1, qint64(1536), "2 KB"}, // half rounds up
        {3, 1, qint64(1535), "1 KB"},
        {3, 1, qint64(1048575), "1,024 KB"},
        {3, 1, qint64(1048576), "1 MB"},
        {3, 1, qint64(1572864), "1.5 MB"},
        {3, 1, qint64(1073741824), "1 GB"},
        {3, 1, qint64(1610612736), "1.5 GB"},
        {3, 1, qint64(1099511627776LL) * 3, "3 TB"},
        {3, 1, qint64(1125899906842624LL), "1 PB"},
        {3, 1, qint64(1152921504606846976LL), "1 EB"},
        {2, 2, qint64(2500000), "2.5 MB (2,500,000 bytes)"},
        {2, 1, qint64(999), "1 KB"},
        {2, 1, qint64(1000), "1 KB"},
        {2, 1, qint64(1234567890), "1.23 GB"},
        {1, 1, qint64(1500), "2 KB"}, // the system convention is decimal
        {3, 1, qint64(-1), "--"},
        {3, 2, qint64(-1), "--"},
        {3, 1, QVariant::fromValue(~0ULL), "--"}, // its signed value is -1
        {3, 1, QVariant::fromValue(~0ULL - 1), "16 EB"},
        {3, 1, QVariant(QStringLiteral("1024")), nullptr},
        {3, 1, QVariant(), nullptr},
        {3, 7, qint64(12), nullptr}, // unknown style below one unit
    };
    for (const SizeRow& row : rows) {
        // Built anew for each row, because the row's units must be the ones in force when its text
        // is made.
        const TWFileSizeFormatter formatter(row.units, row.style);
        const QString text = formatter.stringForObjectValue(row.value);
        // isNull() is stricter than isEmpty(): an empty but non-null text would fail here.
        if (row.expected)
            EXPECT_EQ(text.toStdString(), row.expected) << row.value.toString().toStdString();
        else
            EXPECT_TRUE(text.isNull()) << text.toStdString();
    }
}

TEST(FileSizeFormatter, UnitIsSharedByEveryFormatter) {
    TWFileSizeFormatter binary(3, 1);
    const TWFileSizeFormatter other(3, 1);
    EXPECT_EQ(other.stringForObjectValue(qint64(1536)), QStringLiteral("2 KB"));
    // Changing one formatter moves the unit for both. 1536 bytes read "2 KB" either way, as 1.5
    // and 1.536 both round up, so unit() is the check that shows the change.
    binary.setUnitsType(2);
    EXPECT_EQ(TWFileSizeFormatter::unit(), 1000u);
    EXPECT_EQ(other.stringForObjectValue(qint64(1536)), QStringLiteral("2 KB"));
    EXPECT_EQ(other.stringForObjectValue(qint64(1400)), QStringLiteral("1 KB"));
    binary.setUnitsType(9); // unknown: the unit stays, the type is kept
    EXPECT_EQ(TWFileSizeFormatter::unit(), 1000u);
    EXPECT_EQ(binary.unitsType(), 9u);
}

TEST(FileSizeFormatter, NeverParsesAndArchivesItsSettings) {
    const TWFileSizeFormatter formatter(3, 2);
    QString reason;
    QVariant value;
    // Parsing is refused even for a text the formatter could have produced, and the reason is
    // filled in.
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("2 KB"), &reason));
    EXPECT_EQ(reason, QStringLiteral("Why the hell is this being called?"));
    const TWFileSizeFormatter copy = TWFileSizeFormatter::fromArchive(formatter.archive());
    EXPECT_EQ(copy.unitsType(), 3u);
    EXPECT_EQ(copy.style(), 2u);
    // An old archive without the units key keeps the units under the style key.
    const TWFileSizeFormatter old = TWFileSizeFormatter::fromArchive({{QStringLiteral("TWFileSizeFormatterStyle"), 2u}});
    EXPECT_EQ(old.unitsType(), 2u);
    // Such an archive holds no separate style, so the style becomes 1.
    EXPECT_EQ(old.style(), 1u);
}

// Relative words reach one day to either side. At two days the text falls back to the formatter's
// own dateFormat(), which the expected rows reuse so that they do not fix a pattern.
TEST(DateFormatter, SaysTheDaysAroundTodayAndFormatsTheRest) {
    const TWDateFormatter formatter(TWDateFormatter::ShortStyle, true);
    const QDate today = QDate::currentDate();
    const QString time = QLocale().toString(QTime(9, 15), QLocale::ShortFormat);
    struct Row {
        QDate date;
        QString expected;
    } rows[] = {
        {today.addDays(-1), QStringLiteral("Yesterday, ") + time},
        {today, QStringLiteral("Today, ") + time},
        {today.addDays(1), QStringLiteral("Tomorrow, ") + time},
        {today.addDays(2), QLocale().toString(QDateTime(today.addDays(2), QTime(9, 15)), formatter.dateFormat())},
        {today.addDays(-2), QLocale().toString(QDateTime(today.addDays(-2), QTime(9, 15)), formatter.dateFormat())},
    };
    for (const Row& row : rows)
        EXPECT_EQ(formatter.stringForObjectValue(QDateTime(row.date, QTime(9, 15))).toStdString(),
                  row.expected.toStdString());
    EXPECT_FALSE(formatter.stringForObjectValue(QDateTime(today.addDays(2), QTime(9, 15))).startsWith(QStringLiteral("Tomorrow")));
}

TEST(DateFormatter, StylesNoDateAndNonDates) {
    // A Wednesday, with an afternoon hour that reads 5:05 on a twelve-hour clock.
    const QDateTime date(QDate(2020, 3, 4), QTime(17, 5));
    const TWDateFormatter shortDate(TWDateFormatter::ShortDateStyle, false);
    EXPECT_EQ(shortDate.stringForObjectValue(date), QStringLiteral("3/4/20"));
    // Styles 1 to 4 include the time, unlike the short date style. Looking for "5:05" alone leaves
    // the layout around it to the locale.
    for (int style = 1; style <= 4; ++style) {
        const QString text = TWDateFormatter(style, false).stringForObjectValue(date);
        EXPECT_TRUE(text.contains(QStringLiteral("5:05"))) << style << " " << text.toStdString();
    }
    EXPECT_TRUE(TWDateFormatter(TWDateFormatter::MediumStyle, false).stringForObjectValue(date).contains(QStringLiteral("Mar")));
    EXPECT_TRUE(TWDateFormatter(TWDateFormatter::LongStyle, false).stringForObjectValue(date).contains(QStringLiteral("March")));
    EXPECT_TRUE(TWDateFormatter(TWDateFormatter::FullStyle, false).stringForObjectValue(date).contains(QStringLiteral("Wednesday")));
    // The weekday is what sets the full style apart from the long one.
    EXPECT_FALSE(TWDateFormatter(TWDateFormatter::LongStyle, false).stringForObjectValue(date).contains(QStringLiteral("Wednesday")));
    EXPECT_EQ(shortDate.stringForObjectValue(TWDateFormatter::noDate()), QStringLiteral("--"));
    // The marker for "no date" is a fixed moment, measured here from the start of 2001 in UTC:
    // 3061152000 seconds are 35430 whole days earlier. It must stay exact, since the formatter has
    // to recognise it to print "--".
    EXPECT_EQ(TWDateFormatter::noDate().toSecsSinceEpoch() - QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(),
              -3061152000LL);
    // Text that is not a date, an unknown style and a formatter without a style all give a null
    // string, not the "--" of noDate().
    EXPECT_TRUE(shortDate.stringForObjectValue(QStringLiteral("yesterday")).isNull());
    EXPECT_TRUE(TWDateFormatter(9, false).stringForObjectValue(date).isNull());
    EXPECT_TRUE(TWDateFormatter().stringForObjectValue(date).isNull()); // no style yet
}

TEST(DateFormatter, ParsesWithItsStyleAndArchives) {
    const TWDateFormatter formatter(TWDateFormatter::ShortDateStyle, false);
    QVariant value;
    ASSERT_TRUE(formatter.getObjectValue(&value, QStringLiteral("3/4/20"), nullptr));
    // Just the month is compared, because a two-digit year leaves the century open.
    EXPECT_EQ(value.toDateTime().date().month(), 3);
    QString reason;
    // A failed parse must explain itself through the reason, which the successful call above may
    // leave out by passing nullptr.
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("not a date"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    const TWDateFormatter copy = TWDateFormatter::fromArchive(formatter.archive());
    // Style 0 is ShortDateStyle, so it differs from a formatter that has no style yet.
    EXPECT_EQ(copy.style(), 0);
    EXPECT_FALSE(copy.isRelative());
}

} // namespace
