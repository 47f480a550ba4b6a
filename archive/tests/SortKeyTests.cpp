// The precomputed name keys must order exactly as the numerical comparison they stand for,
// ties included, or a folder built with keys would come out in another order than before.
#include "AKSortDescriptor.h"
#include "shared/TWStringAdditions.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>

namespace {

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int keyOrder(const QString& a, const QString& b) {
    return sign(AKNumericalSortKey(a).compare(AKNumericalSortKey(b)));
}

int textOrder(const QString& a, const QString& b) {
    return sign(int(TWAdditions::caseInsensitiveNumericalCompare(a, b)));
}

TEST(NumericalSortKey, OrdersAsTheComparison) {
    const struct {
        QString a, b;
        int order;
    } cases[] = {
        {"file2", "file10", -1},
        {"Map2", "map10", -1},
        {"FILE", "file", 0},
        {"file007", "file7", 0},
        {"a0", "a00", 0},
        {"file007", "file8", -1},
        {"ab", "abc", -1},
        {"", "a", -1},
        {"x9", "x", 1},
        {"2", "a", -1},
        {"!", "0", -1},      // a character below the digits
        {"1", ":", -1},      // and one just above them
        {"a1b", "a01c", -1}, // equal runs, decided after them
        {"v1.10", "v1.9", 1},
        {"99999999999999999999999", "100000000000000000000000", -1},
        {"a12345678", "a123456789", -1}, // eight digits against nine: the length's two forms
        {"a9", "a10", -1},
        {QString(200, u'9'), QString(199, u'9') + "a", 1},   // a run over 127 digits
        {QString(20000, u'1'), QString(300, u'9'), 1},       // and over 16,383
        {QString::fromUtf8("Äb"), QString::fromUtf8("äb"), 0},
        {QString::fromUtf8("é"), "f", 1},
        {QString::fromUtf8("\u00e9"), QString::fromUtf8("\u0800"), -1}, // two- and three-byte forms
        {QString(QChar(0xD800)), QString(QChar(0xFFFF)), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOrder(c.a, c.b), c.order) << qPrintable(c.a) << " vs " << qPrintable(c.b);
        EXPECT_EQ(keyOrder(c.a, c.b), c.order) << qPrintable(c.a) << " vs " << qPrintable(c.b);
        EXPECT_EQ(keyOrder(c.b, c.a), -c.order) << qPrintable(c.b) << " vs " << qPrintable(c.a);
    }
}

// Names from a small alphabet of letters in both cases, digits (zeros most) and a few other
// characters, so runs, ties and prefixes meet often.
TEST(NumericalSortKey, AgreesWithTheComparisonOnManyNames) {
    const char16_t alphabet[] = u"aAbB0000001289/:._-~\u00c4\u00e4\u0130";
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 14);
    std::uniform_int_distribution<size_t> unit(0, std::size(alphabet) - 2);
    auto name = [&] {
        QString text;
        for (int i = length(random); i > 0; --i)
            text += QChar(alphabet[unit(random)]);
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString a = name(), b = name();
        ASSERT_EQ(keyOrder(a, b), textOrder(a, b)) << qPrintable(a) << " vs " << qPrintable(b);
    }
}

} // namespace
