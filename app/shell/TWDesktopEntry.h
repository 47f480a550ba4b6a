#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// A freedesktop desktop entry: its [Desktop Entry] keys, the default application for a MIME
// type, and the Exec line's quoting in both directions.
class TWDesktopEntry {
public:
    static TWDesktopEntry fromFile(const QString& path); // empty when unreadable
    bool isValid() const { return !keys_.isEmpty(); }
    QString path() const { return path_; }
    QString value(const QString& key) const { return keys_.value(key); }

    // The folders holding applications/, most important first ($XDG_DATA_HOME, $XDG_DATA_DIRS).
    static QStringList applicationFolders();
    // The entry of a desktop file ID ("org.example.App.desktop"), "" when none is installed.
    static QString pathForDesktopID(const QString& desktopID);
    // The default application's entry for a MIME type: mimeapps.list defaults first, then the
    // associations of mimeinfo.cache; "" when there is none.
    static QString defaultApplicationForMimeType(const QString& mimeType);

    // The Exec line split into words with its field codes filled: %f/%u take the first file,
    // %F/%U all of them, %i/%c/%k as desktop entries define them, other codes dropped.
    QStringList execArguments(const QStringList& files) const;
    static QStringList splitExec(const QString& exec);
    // One Exec word for `argument`: quoted when it holds reserved characters, "%" doubled.
    static QString quoteExecArgument(const QString& argument);
    // A value as written into the file: backslashes doubled, line breaks as "\n".
    static QString escapeValue(const QString& value);

private:
    QString path_;
    QMap<QString, QString> keys_;
};
