/*
 * Orders nodes by a list of descriptors, where the first one that tells two nodes apart decides.
 * Two paths lead there: comparing nodes directly reads their values on each call, while sorting
 * many reads them beforehand into sort values, turned where possible into byte keys or integers,
 * and then sorts indexes by those. Both paths are meant to agree, so a change to the comparison
 * rules has to reach the key building too. The sort values point back at their nodes, which must
 * outlive them.
 */
#include "AKSortDescriptor.h"

#include "AKNode.h"
#include "AKPlatform.h"

#include <algorithm>
#include <cstring>
#include <numeric>

AKSortDescriptor AKSortDescriptor::byName(bool ascending) {
    return {QStringLiteral("name"), ascending, AKComparison::CaseInsensitiveNumericalCompare};
}

AKSortDescriptor AKSortDescriptor::bySize(bool ascending) {
    return {QStringLiteral("size"), ascending, AKComparison::Compare};
}

AKSortDescriptor AKSortDescriptor::byKind(bool ascending) {
    return {QStringLiteral("kind"), ascending, AKComparison::CaseInsensitiveCompare};
}

namespace {

// A type outside this list, such as short, is compared as text, where 10 comes before 9.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Generic so that a fraction survives: 2.5 - 2.0 gives 0.5 and so 1, where an int parameter would
// cut it to 0.
int sign(auto difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

} // namespace

int AKSortDescriptor::compareValues(const QVariant& a, const QVariant& b, AKComparison comparison) {
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        // The common case (names and kinds), without copying the strings out.
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        // QString::compare calls a null and an empty string equal, so null is settled first: it
        // sorts before empty, and two nulls tie.
        if (x.isNull() || y.isNull()) return x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
        switch (comparison) {
        case AKComparison::CaseInsensitiveCompare:
            return sign(x.compare(y, Qt::CaseInsensitive));
        case AKComparison::CaseInsensitiveNumericalCompare:
            return sign(akCaseInsensitiveNumericalCompare(x, y));
        case AKComparison::Compare:
            break;
        }
        return sign(x.compare(y, Qt::CaseSensitive));
    }
    // An absent value sorts before any present one.
    const bool aNull = a.isNull(), bNull = b.isNull();
    if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        // One floating operand is enough to compare both as double.
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double ||
            a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Float)
            return sign(a.toDouble() - b.toDouble());
        if (a.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULongLong) {
            const qulonglong x = a.toULongLong(), y = b.toULongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // Compared rather than subtracted, since the difference of two 64-bit values can overflow.
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QString x = a.toString(), y = b.toString();
    switch (comparison) {
    case AKComparison::CaseInsensitiveCompare:
        return sign(x.compare(y, Qt::CaseInsensitive));
    case AKComparison::CaseInsensitiveNumericalCompare:
        return sign(akCaseInsensitiveNumericalCompare(x, y));
    case AKComparison::Compare:
        break;
    }
    return sign(x.compare(y, Qt::CaseSensitive));
}

int AKSortDescriptor::compare(const AKNode& a, const AKNode& b) const {
    const int result = compareValues(a.valueForKey(key), b.valueForKey(key), comparison);
    // compareValues returns only -1, 0 or 1, so negating is enough to reverse it. Descending order
    // therefore puts absent values last.
    return ascending ? result : -result;
}

QString AKSortDescriptor::description() const {
    const char* selector = comparison == AKComparison::Compare ? "compare:"
                           : comparison == AKComparison::CaseInsensitiveCompare
                               ? "caseInsensitiveCompare:"
                               : "caseInsensitiveNumericalCompare:";
    return QStringLiteral("(%1, %2, %3)")
        .arg(key, ascending ? QStringLiteral("ascending") : QStringLiteral("descending"),
             QLatin1String(selector));
}

// Later descriptors are read only on a tie, and an empty list makes any two nodes equal.
int AKCompareNodes(const AKNode& a, const AKNode& b, const AKSortDescriptors& descriptors) {
    for (const AKSortDescriptor& descriptor : descriptors)
        if (const int result = descriptor.compare(a, b); result != 0) return result;
    return 0;
}

QString AKDescriptionOfSortDescriptors(const AKSortDescriptors& descriptors) {
    QStringList parts;
    for (const AKSortDescriptor& descriptor : descriptors)
        parts << descriptor.description();
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

namespace {

// A unit as its UTF-8 form (lone surrogates too): bytewise order is the units' order, and no
// unit's bytes are a prefix of another's.
void appendUnit(std::string& key, char16_t unit) {
    if (unit < 0x80) {
        key.push_back(char(unit));
    } else if (unit < 0x800) {
        // For example U+00E9 becomes the bytes C3 A9.
        key.push_back(char(0xC0 | (unit >> 6)));
        key.push_back(char(0x80 | (unit & 0x3F)));
    } else {
        key.push_back(char(0xE0 | (unit >> 12)));
        key.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
        key.push_back(char(0x80 | (unit & 0x3F)));
    }
}

bool isAsciiDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

char16_t foldedUnit(char16_t unit) {
    // ASCII letters fold to lower case without a Unicode lookup. As the folded letters start at
    // 0x61, '_' (0x5F) sorts before both A and a.
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
    return QChar(unit).toCaseFolded().unicode();
}

} // namespace

namespace {

// A digit run's token starts with its length, in bytes that order like the lengths: '0' to
// '7' for runs of one to eight digits, '8' then 1, 2 or 5 more bytes for longer ones. Every
// such byte lies where the digits do among other characters, which is all a run is compared
// with there.
void appendRunLength(std::string& key, uint32_t length) {
    if (length <= 8) {
        key.push_back(char('0' + length - 1));
        return;
    }
    // The byte after '8' shows which form follows and rises with the length: 9 digits give 09, 300
    // digits give 81 2C, and runs from 0x4000 digits start with C0 and then hold the length in
    // four bytes, highest first.
    key.push_back('8');
    if (length < 0x80) {
        key.push_back(char(length));
    } else if (length < 0x4000) {
        key.push_back(char(0x80 | (length >> 8)));
        key.push_back(char(length & 0xFF));
    } else {
        key.push_back(char(0xC0));
        for (int shift = 24; shift >= 0; shift -= 8)
            key.push_back(char((length >> shift) & 0xFF));
    }
}

template <typename Unit>
std::string numericalSortKey(const Unit* units, qsizetype size) {
    // A digit run is one token: its length without leading zeros, then those digits, so runs
    // compare by value and "007" equals "7". Every other unit is its folded case.
    std::string key;
    key.reserve(size_t(size) + 4);
    for (qsizetype i = 0; i < size;) {
        if (!isAsciiDigit(char16_t(units[i]))) {
            appendUnit(key, foldedUnit(char16_t(units[i++])));
            continue;
        }
        // Stops at the run's last digit, so 000 keeps a single 0. The length passed to
        // appendRunLength is thus at least 1, which its '0' + length - 1 relies on.
        while (units[i] == Unit('0') && i + 1 < size && isAsciiDigit(char16_t(units[i + 1])))
            ++i;
        const qsizetype start = i;
        while (i < size && isAsciiDigit(char16_t(units[i])))
            ++i;
        // file9 becomes file09 and file12 becomes file112: the length byte, 0 against 1, puts 9
        // before 12 before the digits themselves are looked at.
        appendRunLength(key, uint32_t(i - start));
        for (qsizetype d = start; d < i; ++d)
            key.push_back(char(units[d]));
    }
    return key;
}

} // namespace

std::string AKNumericalSortKey(QStringView text) {
    return numericalSortKey(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// Read as unsigned char, because plain char may be signed and a byte from 0x80 up would then widen
// to a different unit. Both overloads share one template, so an ASCII name gets the same key from
// its bytes as from its text.
std::string AKNumericalSortKey(std::string_view ascii) {
    return numericalSortKey(reinterpret_cast<const unsigned char*>(ascii.data()), qsizetype(ascii.size()));
}

// Adds one value for each descriptor, in the same order, because AKCompareSortValues pairs values
// and descriptors by index.
AKSortValues AKSortValuesOf(const AKNode& node, const AKSortDescriptors& descriptors) {
    AKSortValues values;
    for (const AKSortDescriptor& descriptor : descriptors) {
        AKSortValue value;
        value.node = &node;
        if (descriptor.comparison == AKComparison::CaseInsensitiveNumericalCompare) {
            // Names straight from the package's bytes, without making their text.
            if (node.numericalSortKeyForKey(descriptor.key, &value.key)) {
                // The plain value stays unset on this path; plainValue fetches it from the node if
                // a comparison turns out to need it.
                value.keyed = true;
                values.append(std::move(value));
                continue;
            }
            value.value = node.valueForKey(descriptor.key);
            if (value.value.typeId() == QMetaType::QString) {
                const QString& text = *static_cast<const QString*>(value.value.constData());
                // A null text sorts before every other; it stays with the plain comparison.
                if (!text.isNull()) {
                    value.key = AKNumericalSortKey(text);
                    value.keyed = true;
                }
            }
        } else {
            value.value = node.valueForKey(descriptor.key);
            const int type = value.value.typeId();
            // Signed integers are copied out once, which spares the sort a variant conversion at
            // each comparison. Other types stay in the variant for compareValues.
            if (type == QMetaType::Int || type == QMetaType::Long || type == QMetaType::LongLong) {
                value.isInteger = true;
                value.integer = value.value.toLongLong();
            }
        }
        values.append(std::move(value));
    }
    return values;
}

namespace {

int compareKeys(const std::string& a, const std::string& b) {
    // memcmp compares bytes as unsigned, which the multi-byte units and the length bytes depend
    // on. When one key begins the other, the shorter comes first, so file precedes file1.
    const size_t common = std::min(a.size(), b.size());
    if (const int result = common ? std::memcmp(a.data(), b.data(), common) : 0; result != 0)
        return result < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A keyed value's plain value, read only when it meets one without a key.
QVariant plainValue(const AKSortValue& value, const QString& key) {
    if (value.keyed && !value.value.isValid() && value.node) return value.node->valueForKey(key);
    return value.value;
}

int compareOne(const AKSortValue& a, const AKSortValue& b, const AKSortDescriptor& descriptor) {
    if (a.keyed && b.keyed) return compareKeys(a.key, b.key);
    if (a.isInteger && b.isInteger) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    if (!a.keyed && !b.keyed) return AKSortDescriptor::compareValues(a.value, b.value, descriptor.comparison);
    // A key means nothing next to a value without one, so a mixed pair goes back to plain values
    // on both sides.
    return AKSortDescriptor::compareValues(plainValue(a, descriptor.key), plainValue(b, descriptor.key),
                                           descriptor.comparison);
}

} // namespace

// Both lists must come from AKSortValuesOf with these same descriptors, as a[k] and b[k] are read
// for every index up to a difference.
int AKCompareSortValues(const AKSortValues& a, const AKSortValues& b, const AKSortDescriptors& descriptors) {
    for (qsizetype k = 0; k < descriptors.size(); ++k) {
        const int result = compareOne(a[k], b[k], descriptors[k]);
        if (result != 0) return descriptors[k].ascending ? result : -result;
    }
    return 0;
}

std::vector<size_t> AKSortedOrder(const std::vector<AKSortValues>& values,
                                  const AKSortDescriptors& descriptors) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (descriptors.isEmpty()) return order;
    // Sorts positions and leaves the values where they are: a result of {2, 0, 1} means the third
    // value comes first. The sort is stable, so ties such as a1 and a01, whose keys are equal,
    // keep their incoming order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return AKCompareSortValues(values[a], values[b], descriptors) < 0;
    });
    return order;
}
