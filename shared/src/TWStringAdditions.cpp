/*
 * String helpers for natural ordering, character replacement, saved window frames and Mac OS Roman
 * text. Both orderings compare digit runs by value; the localized one asks a collator first and
 * falls back on the plain one when that finds no difference. The Pascal string functions convert
 * through TWMacRoman and keep the length in the first byte.
 */
#include "shared/TWStringAdditions.h"

#include "platform/TWMacRoman.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

namespace TWAdditions {

namespace {

// ASCII digits only, because compareDigitRuns relies on code order being the order of value.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Case folding with a fast path for ASCII, which is nearly every package entry name.
char32_t folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return u >= 'A' && u <= 'Z' ? char32_t(u + ('a' - 'A')) : char32_t(u);
    return c.toCaseFolded().unicode();
}

NSComparisonResult order(qint64 difference) {
    return difference < 0 ? NSOrderedAscending : difference > 0 ? NSOrderedDescending : NSOrderedSame;
}

// Compares the digit runs starting at a[i] and b[j] by value, moving i and j past them.
int compareDigitRuns(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    auto run = [](const QString& s, qsizetype& k) {
        // The last digit is kept even when it is zero, so "000" becomes "0" and not an empty run.
        while (k < s.size() && s[k] == QLatin1Char('0') && k + 1 < s.size() && isDigit(s[k + 1]))
            ++k;
        const qsizetype start = k;
        while (k < s.size() && isDigit(s[k]))
            ++k;
        return QStringView(s).mid(start, k - start);
    };
    const QStringView x = run(a, i), y = run(b, j);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1; // no leading zeros: longer is larger
    // At equal length, the order of the characters is the order of the values.
    return x.compare(y);
}

} // namespace

bool boolValue(const QString& string) {
    return string == QLatin1String("YES") || string == QLatin1String("yes");
}

QString slashToColon(const QString& string) {
    // Works on a copy. colonToSlash restores the original only if that held no colon: "a/b:c"
    // comes back as "a/b/c".
    return QString(string).replace(QLatin1Char('/'), QLatin1Char(':'));
}
QString colonToSlash(const QString& string) {
    return QString(string).replace(QLatin1Char(':'), QLatin1Char('/'));
}

QString stringByReplacing(const QString& string, const QString& target, const QString& replacement) {
    // QString::replace with an empty target would insert the replacement around every character.
    if (target.isEmpty()) return string;
    return QString(string).replace(target, replacement, Qt::CaseSensitive);
}

bool containsString(const QString& string, const QString& other) {
    // An empty search string counts as not contained, unlike in QString::contains.
    return !other.isEmpty() && string.contains(other, Qt::CaseSensitive);
}

NSComparisonResult caseInsensitiveNumericalCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const int result = compareDigitRuns(a, i, b, j);
            if (result != 0) return order(result);
            // Equal runs such as "07" and "7" have both been passed, so comparing goes on with
            // what follows them.
            continue;
        }
        const char32_t x = folded(a[i]), y = folded(b[j]);
        if (x != y) return order(qint64(x) - qint64(y));
        ++i;
        ++j;
    }
    // One string is used up here, and the one with text left sorts later: "file" comes before
    // "file2".
    return order(qint64(a.size() - i) - qint64(b.size() - j));
}

NSComparisonResult localizedCaseInsensitiveNumericalCompare(const QString& a, const QString& b) {
    // A collator is costly to make and not safe to share, so each thread keeps one per locale.
    thread_local QString collatorLocale;
    thread_local QCollator* collator = nullptr;
    const QLocale locale;
    // The name is compared on each call, so a change of the default locale takes effect at the
    // next comparison.
    if (!collator || collatorLocale != locale.name()) {
        delete collator;
        collator = new QCollator(locale);
        collator->setCaseSensitivity(Qt::CaseInsensitive);
        collator->setNumericMode(true);
        collatorLocale = locale.name();
    }
    const int result = collator->compare(a, b);
    if (result != 0) return order(result);
    // Strings the collation holds equal still differ when their characters do.
    return caseInsensitiveNumericalCompare(a, b);
}

QSizeF sizeForStringWithSavedFrame(const QString& savedFrame) {
    const QStringList parts = savedFrame.split(QLatin1Char(' '));
    // Empty parts count, so a double blank gives five parts and the result 0x0. "10 20 300 400"
    // gives 300x400.
    if (parts.size() != 4) return QSizeF(0, 0);
    return QSizeF(parts[2].toDouble(), parts[3].toDouble());
}

bool pascalString(const QString& string, QByteArray* buffer, int bufferSize) {
    // The length byte can hold at most 255, hence the limit of 256 bytes with the length included.
    if (!buffer || bufferSize < 1 || bufferSize > 256) return false;
    bool lossless = false;
    const QByteArray text = TWMacRoman::fromUnicode(string, &lossless);
    if (!lossless || text.size() > bufferSize - 1) return false;
    // The bytes are put together apart from the caller's buffer. "abc" with size 8 gives 3, the
    // three letters and four zeros.
    QByteArray result(bufferSize, '\0');
    result[0] = char(text.size());
    std::copy(text.cbegin(), text.cend(), result.begin() + 1);
    *buffer = result;
    return true;
}

QString stringWithPascalString(const QByteArray& pascalString) {
    if (pascalString.isEmpty()) return QString(QLatin1String(""));
    // The unsigned cast keeps lengths above 127 positive, and the minimum stops at the bytes
    // present: a length of 5 followed by two bytes yields two characters.
    const qsizetype length =
        qMin<qsizetype>(static_cast<unsigned char>(pascalString[0]), pascalString.size() - 1);
    return TWMacRoman::toUnicode(pascalString.mid(1, length));
}

QString stringFromMacRoman(const QByteArray& bytes) {
    return TWMacRoman::toUnicode(bytes);
}
QByteArray macRomanFromString(const QString& string, bool* lossless) {
    return TWMacRoman::fromUnicode(string, lossless);
}

} // namespace TWAdditions
