#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

enum NSComparisonResult : int { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

namespace TWAdditions {

// True exactly for "YES" and "yes"; a null string is false.
bool boolValue(const QString& string);
// Every "/" replaced by ":" (and back): POSIX names to and from the HFS form.
QString slashToColon(const QString& string);
QString colonToSlash(const QString& string);
// Every occurrence of `target` replaced by `replacement`, exact character matching.
QString stringByReplacing(const QString& string, const QString& target, const QString& replacement);
// Case-sensitive substring test.
bool containsString(const QString& string, const QString& other);

// Case-insensitive ordering of the whole strings with runs of digits compared by value
// ("file2" before "file10"), other characters compared literally (by code unit after case folding).
NSComparisonResult caseInsensitiveNumericalCompare(const QString& a, const QString& b);
// The same ordering with the current locale's collation for the non-digit parts.
NSComparisonResult localizedCaseInsensitiveNumericalCompare(const QString& a, const QString& b);

// A saved frame "x y w h" (single blanks): the size (w, h); any other count of parts gives 0x0.
QSizeF sizeForStringWithSavedFrame(const QString& savedFrame);

// A length-prefixed Mac OS Roman string in a buffer of `bufferSize` bytes (1..256, zero-padded):
// the first byte is the length. False (buffer untouched) when the text does not fit in
// bufferSize - 1 bytes or has characters without a Mac OS Roman form.
bool pascalString(const QString& string, QByteArray* buffer, int bufferSize);
// From such bytes (first byte the length, cut to the bytes there); "" for empty input.
QString stringWithPascalString(const QByteArray& pascalString);
// Mac OS Roman <-> Unicode for single bytes (used by the Pascal strings and four-char codes).
QString stringFromMacRoman(const QByteArray& bytes);
QByteArray macRomanFromString(const QString& string, bool* lossless = nullptr);

} // namespace TWAdditions
