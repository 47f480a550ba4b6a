#include "platform/TWUniquePath.h"

#include <QFile>
#include <limits>
#include <sys/stat.h>

namespace {

bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The value of the leading digits of `text` (0 when it starts with none). Saturates rather
// than overflows on absurdly long digit runs.
qint64 leadingInteger(const QString& text) {
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max() / 2;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QString TWUniquePath(const QString& path) {
    if (path.isEmpty() || !somethingAt(path)) return path;

    // A trailing "/" would make the last component empty; the folder itself is meant.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : trimmed.left(slash + 1);
    const QString name = trimmed.mid(slash + 1);

    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);

    QString stem = base;
    qint64 number = 0;
    const qsizetype dash = base.lastIndexOf(QLatin1Char('-'));
    if (dash >= 0) {
        const qint64 suffix = leadingInteger(base.mid(dash + 1));
        if (suffix > 0) {
            stem = base.left(dash);
            number = suffix;
        }
    }
    for (;;) {
        ++number;
        QString candidate = folder + stem + QStringLiteral("-%1").arg(number);
        if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
        if (!somethingAt(candidate)) return candidate;
    }
}
