#include "AKSortDescriptor.h"

#include "AKNode.h"
#include "AKPlatform.h"

#include <algorithm>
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

int sign(auto difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

} // namespace

int AKSortDescriptor::compareValues(const QVariant& a, const QVariant& b, AKComparison comparison) {
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        // The common case (names and kinds), without copying the strings out.
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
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
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double ||
            a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Float)
            return sign(a.toDouble() - b.toDouble());
        if (a.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULongLong) {
            const qulonglong x = a.toULongLong(), y = b.toULongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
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

AKSortValues AKSortValuesOf(const AKNode& node, const AKSortDescriptors& descriptors) {
    AKSortValues values;
    for (const AKSortDescriptor& descriptor : descriptors)
        values.append(node.valueForKey(descriptor.key));
    return values;
}

int AKCompareSortValues(const AKSortValues& a, const AKSortValues& b, const AKSortDescriptors& descriptors) {
    for (qsizetype k = 0; k < descriptors.size(); ++k) {
        const int result = AKSortDescriptor::compareValues(a[k], b[k], descriptors[k].comparison);
        if (result != 0) return descriptors[k].ascending ? result : -result;
    }
    return 0;
}

std::vector<size_t> AKSortedOrder(const std::vector<AKSortValues>& values,
                                  const AKSortDescriptors& descriptors) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (descriptors.isEmpty()) return order;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return AKCompareSortValues(values[a], values[b], descriptors) < 0;
    });
    return order;
}
