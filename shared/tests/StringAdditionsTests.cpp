/*
 * Pins down the exact results of the string helpers, mostly through small tables of inputs and
 * expected values. The ordering tests set a plain comparison beside a locale-aware one and show
 * where the two disagree. The parsing and Pascal-string tests centre on the limits: wrong field
 * counts, buffers that are too small and lengths that exceed the data.
 */
#include "shared/TWStringAdditions.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace TWAdditions;

namespace {

TEST(StringAdditions, BoolValueIsTrueOnlyForYes) {
    // The match is exact: only all-capital or all-lowercase spellings count, without trimming.
    const struct {
        QString text;
        bool value;
    } cases[] = {{"YES", true},   {"yes", true}, {"Yes", false}, {"NO", false},      {"no", false},
                 {"true", false}, {"1", false},  {"", false},    {QString(), false}, {" YES", false}};
    for (const auto& c : cases)
        EXPECT_EQ(boolValue(c.text), c.value) << qPrintable(c.text);
}

TEST(StringAdditions, SwapsReplacesAndContains) {
    EXPECT_EQ(slashToColon("a/b//c"), "a:b::c");
    EXPECT_EQ(colonToSlash("Disk:Folder:File"), "Disk/Folder/File");
    EXPECT_EQ(stringByReplacing("aXbXXc", "X", "--"), "a--b----c");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // last one stays.
    EXPECT_EQ(stringByReplacing("aaa", "aa", "b"), "ba");
    EXPECT_EQ(stringByReplacing("Abc", "a", "z"), "Abc") << "literal, case-sensitive";
    // An empty search text changes nothing, whereas QString::replace would insert the replacement
    // between the characters.
    EXPECT_EQ(stringByReplacing("abc", "", "z"), "abc");
    EXPECT_TRUE(containsString("materials/brick", "brick"));
    EXPECT_FALSE(containsString("materials/brick", "Brick"));
    // Also unlike QString::contains, which finds an empty string in any text.
    EXPECT_FALSE(containsString("abc", ""));
}

TEST(StringAdditions, CaseInsensitiveNumericalOrdering) {
    // Runs of digits compare by numeric value, so leading zeros do not matter: 007 equals 7 and is
    // below 8. In "v1.10" the second run is 10, which is above 9.
    const struct {
        QString a, b;
        NSComparisonResult result;
    } cases[] = {
        {"Map2", "map10", NSOrderedAscending},
        {"file2", "file10", NSOrderedAscending},
        {"file10", "file2", NSOrderedDescending},
        {"FILE", "file", NSOrderedSame},
        {"file007", "file7", NSOrderedSame},
        {"file007", "file8", NSOrderedAscending},
        {"a", "b", NSOrderedAscending},
        {"ab", "abc", NSOrderedAscending},
        {"abc", "ab", NSOrderedDescending},
        {"", "", NSOrderedSame},
        {"", "a", NSOrderedAscending},
        {"x9", "x", NSOrderedDescending},
        {"2", "a", NSOrderedAscending},
        {"v1.10", "v1.9", NSOrderedDescending},
        {"99999999999999999999999", "100000000000000000000000", NSOrderedAscending}, // beyond 64 bits
        {QString::fromUtf8("Äb"), QString::fromUtf8("äb"), NSOrderedSame},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveNumericalCompare(c.a, c.b), c.result)
            << qPrintable(c.a) << " vs " << qPrintable(c.b);
        // Negation turns ascending into descending and leaves same as zero, so each row also
        // checks the swapped arguments.
        EXPECT_EQ(caseInsensitiveNumericalCompare(c.b, c.a), NSComparisonResult(-c.result))
            << "antisymmetric";
    }
}

TEST(StringAdditions, LocalizedOrderingAgreesOnDigitsAndCase) {
    // Sets the default for the whole process, so tests that run later see it too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(localizedCaseInsensitiveNumericalCompare("Map2", "map10"), NSOrderedAscending);
    EXPECT_NE(localizedCaseInsensitiveNumericalCompare("abc", "ab"), NSOrderedSame);
    EXPECT_EQ(localizedCaseInsensitiveNumericalCompare("ABC", "abc"), NSOrderedSame);
    EXPECT_EQ(localizedCaseInsensitiveNumericalCompare(QString::fromUtf8("é"), "f"), NSOrderedAscending)
        << "the locale puts accented letters beside their base letter";
    // Without a locale the code points decide: U+00E9 lies above "f" at U+0066.
    EXPECT_EQ(caseInsensitiveNumericalCompare(QString::fromUtf8("é"), "f"), NSOrderedDescending);
}

TEST(StringAdditions, SavedFrameSize) {
    // The text has four fields, of which the last two are width and height; any other count gives
    // a zero size. A double blank creates an empty fifth field, so it fails as well.
    EXPECT_EQ(sizeForStringWithSavedFrame("10 20 300 400"), QSizeF(300, 400));
    EXPECT_EQ(sizeForStringWithSavedFrame("0 0 12.5 7"), QSizeF(12.5, 7));
    EXPECT_EQ(sizeForStringWithSavedFrame("10 20 300"), QSizeF(0, 0));
    EXPECT_EQ(sizeForStringWithSavedFrame("10 20 300 400 5"), QSizeF(0, 0));
    EXPECT_EQ(sizeForStringWithSavedFrame("10  20 300 400"), QSizeF(0, 0)) << "single blanks only";
    EXPECT_EQ(sizeForStringWithSavedFrame(""), QSizeF(0, 0));
}

TEST(StringAdditions, PascalStringsInMacRoman) {
    QByteArray buffer;
    // The last argument is the full buffer size, length byte included, and the result is padded to
    // it.
    ASSERT_TRUE(pascalString(QString::fromUtf8("Café"), &buffer, 32));
    ASSERT_EQ(buffer.size(), 32);
    // The literal is split after \x04 because C, a and f are hex digits and would be read as part
    // of the escape. 0x8E is é in Mac OS Roman.
    EXPECT_EQ(buffer.left(6), QByteArray("\x04"
                                         "Caf\x8e",
                                         5) +
                                  '\0');
    EXPECT_EQ(stringWithPascalString(buffer), QString::fromUtf8("Café"));

    // The tightest fit: one length byte plus three characters fill the four bytes.
    ASSERT_TRUE(pascalString("abc", &buffer, 4));
    EXPECT_EQ(buffer, QByteArray("\x03"
                                 "abc"));
    // A refused conversion must leave the caller's buffer as it was. Sizes 0 and 257 are out of
    // range, since one length byte can describe at most 255 characters, 256 bytes in all.
    const QByteArray before = buffer;
    EXPECT_FALSE(pascalString("abcd", &buffer, 4)) << "does not fit";
    EXPECT_FALSE(pascalString(QString::fromUtf8("\u4E00"), &buffer, 32)) << "no Mac OS Roman form";
    EXPECT_FALSE(pascalString("a", &buffer, 0));
    EXPECT_FALSE(pascalString("a", &buffer, 257));
    EXPECT_EQ(buffer, before);
    ASSERT_TRUE(pascalString(QString(255, 'x'), &buffer, 256));
    // The cast is needed where char is signed and the byte would read as -1.
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 255);

    EXPECT_EQ(stringWithPascalString(QByteArray("\x09"
                                                "ab",
                                                3)),
              "ab")
        << "a length beyond the bytes is cut";
    EXPECT_EQ(stringWithPascalString(QByteArray()), "");
    EXPECT_EQ(stringWithPascalString(QByteArray("\x00"
                                                "zz",
                                                3)),
              "");
}

} // namespace
