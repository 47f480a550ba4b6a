// Text entries as strings (the addon installer reads an addon's description this way).
#include "AKFile.h"
#include "AKPlatform.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace {

const char* const Method = "stringValueByExtractingToTempFile:";

// Strict decoding: null when the bytes are not valid in the encoding.
QString decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text.isNull() ? QStringLiteral("") : text;
}

QString decodeAscii(const QByteArray& bytes) {
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) > 0x7F) return {};
    return QString::fromLatin1(bytes);
}

// Reads a text file back, recognising a byte-order mark and otherwise taking UTF-8, then
// ISO Latin 1; logs the encoding used.
QString readWithDetectedEncoding(const QString& path, const char* className) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        akLog(className, Method, QStringLiteral("string creation error == %1").arg(file.errorString()));
        return {};
    }
    const QByteArray bytes = file.readAll();
    QString text;
    QString encodingName;
    if (const auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8) {
        text = decodeStrictly(bytes, *bom);
        encodingName = QString::fromLatin1(QStringConverter::nameForEncoding(*bom));
    }
    if (text.isNull()) {
        text = decodeStrictly(bytes, QStringConverter::Utf8);
        encodingName = QStringLiteral("Unicode (UTF-8)");
    }
    if (text.isNull()) {
        text = QString::fromLatin1(bytes);
        encodingName = QStringLiteral("Western (ISO Latin 1)");
    }
    akLog(className, Method, QStringLiteral("usedEncoding == %1").arg(encodingName));
    return text;
}

} // namespace

QString AKFile::stringValueByExtractingToTempFile(bool extractToTempFile) const {
    if (fileType() != AKItemHTMLFileType && fileType() != AKItemTextFileType) return {};
    const QByteArray bytes = data();
    if (bytes.isNull()) {
        akLog(className(), Method, QStringLiteral("failed to extract data!"));
        return {};
    }
    if (extractToTempFile) {
        // A private folder made by mkdtemp, not a guessable name in the shared temporary folder.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/com.quillmere.SourceAddonTarnwick-XXXXXX"));
        if (!folder.isValid()) {
            akLog(className(), Method, QStringLiteral("failed to create tempDirectory to extract file in!"));
            return {};
        }
        folder.setAutoRemove(false);
        QString text;
        QFile file(folder.filePath(QStringLiteral("temp.txt")));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
            file.close();
            text = readWithDetectedEncoding(file.fileName(), className());
        } else {
            akLog(className(), Method, QStringLiteral("string creation error == %1").arg(file.errorString()));
        }
        if (!folder.remove()) akLog(className(), Method, QStringLiteral("failed to cleanup temp folder!"));
        return text;
    }
    QString text = decodeStrictly(bytes, QStringConverter::Utf8);
    if (!text.isNull()) return text;
    akLog(className(), Method, QStringLiteral("failed to create string with NSUTF8StringEncoding"));
    text = decodeAscii(bytes);
    if (!text.isNull()) return text;
    akLog(className(), Method, QStringLiteral("failed to create string with NSASCIIStringEncoding"));
    // Every byte sequence is valid ISO Latin 1, so this is the last word.
    return QString::fromLatin1(bytes);
}
