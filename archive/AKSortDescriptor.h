#pragma once

#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <string>
#include <string_view>
#include <vector>

class AKNode;

// How two values of one property compare.
enum class AKComparison {
    Compare,                         // numbers by value, strings literally
    CaseInsensitiveCompare,          // strings ignoring letter case
    CaseInsensitiveNumericalCompare, // ignoring case, digit runs by value (file2 before file10)
};

// One sort key: a property key of the items, a direction and a comparison. A list of them
// orders two items by the first key that tells them apart.
struct AKSortDescriptor {
    QString key;
    bool ascending = true;
    AKComparison comparison = AKComparison::Compare;

    // The keys the archive views offer.
    static AKSortDescriptor byName(bool ascending = true);
    static AKSortDescriptor bySize(bool ascending = true);
    static AKSortDescriptor byKind(bool ascending = true);

    // <0, 0 or >0 as `a` sorts before, with or after `b` under this key alone.
    int compare(const AKNode& a, const AKNode& b) const;
    static int compareValues(const QVariant& a, const QVariant& b, AKComparison comparison);

    QString description() const;
    bool operator==(const AKSortDescriptor& other) const = default;
};

using AKSortDescriptors = QList<AKSortDescriptor>;

// <0, 0 or >0 under the first key that tells the two apart.
int AKCompareNodes(const AKNode& a, const AKNode& b, const AKSortDescriptors& descriptors);
QString AKDescriptionOfSortDescriptors(const AKSortDescriptors& descriptors);

// One node's value under one key, read once per sort. A text compared with digit runs by value
// also gets `key`, bytes whose plain order is that comparison's order, so a sort compares
// them with memcmp instead of walking both texts every time.
struct AKSortValue {
    QVariant value; // may stay unread when keyed
    std::string key;
    bool keyed = false;
    // A signed integer (a size), also kept plain so two of them compare without the variant.
    bool isInteger = false;
    qint64 integer = 0;
    const AKNode* node = nullptr; // whose value it is
};
// A node's values for a list of keys, read once so that sorting a large folder does not read
// them at every comparison (and can read them apart from the comparisons).
using AKSortValues = QVarLengthArray<AKSortValue, 1>;
// The bytes that order like the case-insensitive numerical comparison of texts: equal keys
// for texts it holds the same, and memcmp order (a prefix first) for the rest.
std::string AKNumericalSortKey(QStringView text);
std::string AKNumericalSortKey(std::string_view ascii);
AKSortValues AKSortValuesOf(const AKNode& node, const AKSortDescriptors& descriptors);
// <0, 0 or >0 under the first key that tells the two value lists apart.
int AKCompareSortValues(const AKSortValues& a, const AKSortValues& b, const AKSortDescriptors& descriptors);
// The stable sorted order of `values`: element i is the old index of the row that goes at i.
std::vector<size_t> AKSortedOrder(const std::vector<AKSortValues>& values,
                                  const AKSortDescriptors& descriptors);
