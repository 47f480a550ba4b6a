/*
 * Reads an addon's description file into an AddonInfo and records in words what would stop the
 * installer. readAddonInfo goes from cheap checks to costly ones: existence, file type, size,
 * opening, then decoding and searching the text. Each failed check returns at once with the fields
 * gathered so far. A missing file returns the default record without a problem, so callers tell
 * that case by `present`.
 */
#include "AddonInfo.h"

#include "VSSteamManager.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace Gamewarden {
namespace {

constexpr qint64 MaximumAddonInfoBytes = 1 << 20; // the installer reads no larger description

// A null string means failure and an empty one means valid empty input; decode relies on that
// difference. Stateless makes a sequence cut off at the end an error instead of holding it for a
// next call.
QString decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text.isNull() ? QStringLiteral("") : text;
}

QString decode(const QByteArray& bytes) {
    QString text;
    // A UTF-8 mark is skipped here because the next step tries UTF-8 anyway.
    if (const auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8)
        text = decodeStrictly(bytes, *bom);
    if (text.isNull()) text = decodeStrictly(bytes, QStringConverter::Utf8);
    // Latin 1 gives every byte a character, so this last resort cannot fail.
    if (text.isNull()) text = QString::fromLatin1(bytes);
    return text;
}

// The value after the key addontitle (any case, quoted or not), without its quotes.
QString titleIn(const QString& text) {
    // The key must start the text or follow white space, so "myaddontitle" does not match. A
    // quoted value may contain blanks but no line break; an unquoted one ends at the first blank,
    // so addontitle Big Map gives "Big".
    static const QRegularExpression title(
        QStringLiteral("(?:^|\\s)\"?addontitle\"?\\s+(?:\"([^\"\\r\\n]*)\"|(\\S+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = title.match(text);
    if (!match.hasMatch()) return {};
    return match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
}

} // namespace

QString AddonInfo::summary() const {
    return title.isEmpty() ? QStringLiteral("Addon for Steam app %1 (no addontitle)").arg(gameID)
                           : QStringLiteral("Addon for Steam app %1: %2").arg(gameID).arg(title);
}

AddonInfo readAddonInfo(const QString& folder) {
    AddonInfo info;
    const QString path = folder + QStringLiteral("/addoninfo.txt");
    const QFileInfo file(path);
    if (!file.exists()) return info;
    info.present = true;
    if (!file.isFile()) {
        info.problem = QStringLiteral("addoninfo.txt is not a file");
        return info;
    }
    // A file of exactly 1048576 bytes still passes.
    if (file.size() > MaximumAddonInfoBytes) {
        info.problem =
            QStringLiteral("addoninfo.txt is %1 bytes, more than the addon installer reads").arg(file.size());
        return info;
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        info.problem = QStringLiteral("cannot read addoninfo.txt: %1").arg(input.errorString());
        return info;
    }
    const QString text = decode(input.readAll());
    info.readable = true;
    // Set before the game is looked up, so a description with a bad ID still reports its title.
    info.title = titleIn(text);
    QString value;
    if (!VSSteamManager::addonGameIDInText(text, &info.gameID, &value)) {
        info.problem = QStringLiteral(
            "addoninfo.txt has no addonSteamAppID followed by a value (written without quotes), so the "
            "addon installer cannot tell its game");
        return info;
    }
    // Zero and negative numbers count as no ID.
    info.hasGameID = info.gameID > 0;
    if (!info.hasGameID)
        info.problem =
            QStringLiteral("the value after addonSteamAppID in addoninfo.txt, \"%1\", is no Steam app ID")
                .arg(value);
    return info;
}

} // namespace Gamewarden
