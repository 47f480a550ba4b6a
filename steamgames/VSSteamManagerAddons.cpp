// Installing Source addons: a VPK package whose addoninfo.txt names the Steam application it
// belongs to goes into that game's addons folder.
#include "Diagnostics.h"
#include "VSSteamManager.h"
#include "archive/AKArchiveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Gamewarden;

namespace {

constexpr const char* kClass = "VSSteamManager";
// The limit is 1,048,576 bytes, and the size check uses a strict comparison, so a description of
// exactly that size is still read.
constexpr int64_t kMaximumAddonInfoBytes = 1 << 20;
constexpr const char* kInstall = "installAddonAtPath:method:resultingPath:resultingGame:overwrite:error:";

void log(const QString& message) {
    logLine(kClass, kInstall, message);
}

// Gives back false so that a caller can report an addon error and leave in one return statement.
// Failures of file-system calls go through fileError instead, which keeps the errno value.
bool fail(TWError* error, VSSourceAddonErrorCode code, QVariantMap userInfo = {}) {
    setError(error, TWError(VSSourceAddonErrorDomain, code, std::move(userInfo)));
    return false;
}

// The leading decimal digits, optionally signed; 0 when the token does not start with a number.
long leadingInteger(const QString& token) {
    // The pattern is anchored at the start only, so trailing text is dropped: "440abc" gives 440,
    // while "abc440" does not match and gives 0.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+"));
    const QRegularExpressionMatch match = number.match(token);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const long value = match.captured().toLong(&ok);
    if (ok) return value;
    // The match holds nothing but a sign and digits, so a failed conversion means the number is
    // out of range. It is clamped towards its sign rather than becoming 0, which could pass for a
    // real ID.
    return match.captured().startsWith(QLatin1Char('-')) ? std::numeric_limits<long>::min()
                                                         : std::numeric_limits<long>::max();
}

// The text's tokens between runs of white space and line breaks, Unicode ones included.
QStringList tokensOf(const QString& text) {
    QStringList tokens;
    qsizetype start = -1;
    // The index runs one step past the end, and that extra step counts as a separator, so a token
    // touching the end is still collected. For "a  bc" the tokens are closed at i = 1 and i = 5;
    // the second space closes nothing because start is already -1.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text.at(i).isSpace();
        if (!separator && start < 0) start = i;
        if (separator && start >= 0) {
            tokens << text.mid(start, i - start);
            start = -1;
        }
    }
    return tokens;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// An error of the file system whose description says what was being done.
TWError fileError(int errnum, const QString& what, const QString& path) {
    TWError error = TWPOSIXError(errnum, path);
    // Inserting under an existing key replaces its value, so this text takes precedence over any
    // description the error already carried.
    error.userInfo.insert(
        NSLocalizedDescriptionKey,
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(errnum))));
    return error;
}

// Compares device and inode after following symbolic links, so two spellings of one file match. If
// either path cannot be examined the answer is false, which is the normal result for a destination
// that does not exist yet.
bool sameFile(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    return ::stat(native(a).constData(), &first) == 0 && ::stat(native(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A single write may accept fewer bytes than asked, so the rest is offered again from where it
// stopped. An interrupted call is repeated; a result of zero counts as failure, because looping on
// it might never end.
bool writeAll(int fd, const char* bytes, ssize_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(length));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= written;
    }
    return true;
}

// Copies `from` into a new hidden file in `folder` and returns its path; empty with the
// reason when any byte could not be written, leaving nothing behind.
QString copyToTemporary(const QString& from, const QString& folder, const QString& name, TWError* error) {
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, fileError(errno, QStringLiteral("cannot read"), from));
        return {};
    }
    struct stat info {};
    ::fstat(in, &info);
    // The temporary file sits in the destination folder so that the final rename stays on one file
    // system. For "map.vpk" the template is ".map.vpk.XXXXXX"; mkostemp overwrites the X
    // characters in this buffer, which afterwards holds the real name.
    QByteArray temporary = native(QDir(folder).filePath(QLatin1Char('.') + name + QStringLiteral(".XXXXXX")));
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        setError(error, fileError(errno, QStringLiteral("cannot write into"), folder));
        ::close(in);
        return {};
    }
    int failure = 0;
    bool readFailed = false;
    std::vector<char> buffer(1 << 17);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The flag records which side failed, because the error built at the end names the
            // source for a read failure and the folder for a write failure.
            failure = errno;
            readFailed = true;
        }
        if (got <= 0) break;
        if (!writeAll(out, buffer.data(), got)) {
            // A write that returned zero need not have set errno, and a failure value of 0 would
            // be taken for success, so EIO stands in.
            failure = errno ? errno : EIO;
            break;
        }
    }
    // mkostemp creates the file readable and writable by its owner only, so the source's
    // permission bits are copied over; the mask leaves out set-user-ID and similar bits. Each of
    // these steps runs only while nothing has failed, which keeps the first reason.
    if (!failure && ::fchmod(out, info.st_mode & 0777) != 0) failure = errno;
    // The data is flushed before the caller renames the file over an older addon, so that a crash
    // is less likely to leave the final name on incomplete contents.
    if (!failure && ::fsync(out) != 0) failure = errno;
    // The close call stands first in the condition so that the descriptor is released even after
    // an earlier failure. Its own error counts too, since some file systems report a lost write
    // only here.
    if (::close(out) != 0 && !failure) failure = errno;
    ::close(in);
    if (failure) {
        ::unlink(temporary.constData());
        setError(error, readFailed ? fileError(failure, QStringLiteral("cannot read"), from)
                                   : fileError(failure, QStringLiteral("cannot write into"), folder));
        return {};
    }
    return QFile::decodeName(temporary);
}

// Puts the addon at `destination`: renamed there when moving on one file system, otherwise
// copied under a temporary name beside it and renamed over it, so an addon it replaces is
// only gone once the new one is complete.
bool putInPlace(const QString& path, const QString& destination, bool move, TWError* error) {
    // rename silently replaces an existing file, so checkAddonsFolder must have approved the
    // destination before this function is called.
    if (move && ::rename(native(path).constData(), native(destination).constData()) == 0) return true;
    // EXDEV means the two paths are on different file systems, the one case where a move goes on
    // to the copy below. For a plain copy the first operand is false and errno is not consulted.
    if (move && errno != EXDEV) {
        log(QStringLiteral("failed to move item!"));
        setError(error, fileError(errno, QStringLiteral("cannot move the addon to"), destination));
        return false;
    }
    const QFileInfo target(destination);
    const QString temporary = copyToTemporary(path, target.path(), target.fileName(), error);
    // An empty path is the failure signal; copyToTemporary has already filled in the error, so
    // only the log line is added here.
    if (temporary.isEmpty()) {
        log(move ? QStringLiteral("failed to move item!") : QStringLiteral("failed to copy item!"));
        return false;
    }
    // A move leaves the addon in one place only: the original goes before the copy is named.
    if (move && ::unlink(native(path).constData()) != 0) {
        // errno is saved first because removing the temporary file may change it. The original is
        // still in place at this point, so dropping the copy loses nothing.
        const int reason = errno;
        ::unlink(native(temporary).constData());
        log(QStringLiteral("failed to move item!"));
        setError(error, fileError(reason, QStringLiteral("cannot remove the moved addon"), path));
        return false;
    }
    if (::rename(native(temporary).constData(), native(destination).constData()) != 0) {
        const int reason = errno;
        if (!move) ::unlink(native(temporary).constData()); // a moved addon's only copy stays
        log(move ? QStringLiteral("failed to move item!") : QStringLiteral("failed to copy item!"));
        // After a failed move the message names the temporary file as well, since the addon now
        // exists only under that hidden name and the user needs it to recover the file.
        setError(error, fileError(reason, QStringLiteral("cannot name the addon"),
                                  move ? temporary + QStringLiteral(" as ") + destination : destination));
        return false;
    }
    return true;
}

} // namespace

// Checks run from cheap to costly, and nothing on disk is changed until putInPlace: suffix, scan,
// file type, game ID, game lookup, then the destination. The result pointers may be null.
bool VSSteamManager::installAddonAtPath(const QString& path, VSSourceAddonInstallMethod method,
                                        QString* resultingPath, std::shared_ptr<VSGame>* resultingGame,
                                        bool overwrite, TWError* error) {
    if (resultingPath) *resultingPath = path;
    if (resultingGame) resultingGame->reset();
    // Only the text after the last dot counts, in either letter case: "Map.VPK" passes and
    // "map.vpk.zip" does not. A wrong suffix is refused before a scan can be started.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("vpk"))
        return fail(error, VSSourceAddonNotAnAddonFileError);
    // Clears what an earlier call may have left. A refusal to overwrite returns false without
    // setting an error, so a caller can recognise it only if the error is null from here on.
    setError(error, TWError());
    ensureScanned();

    // Symbolic links are followed, so a link to a regular file is accepted. A path that does not
    // exist fails here as well.
    if (!QFileInfo(path).isFile()) {
        log(QStringLiteral("item at path (%1) is a folder, not a file!").arg(path));
        return fail(error, VSSourceAddonNotAnAddonFileError);
    }
    long gameID = 0;
    QString text;
    if (!readAddonGameID(path, &gameID, &text, error)) return false;

    std::shared_ptr<VSGame> game;
    {
        // The lock covers only the walk through the table; the shared pointer keeps the chosen
        // game alive afterwards, and the file copy runs without holding up other threads. With
        // three games of one ID, where only the second and third have an addons folder, the first
        // is taken, then replaced by the second, and the third is ignored. The test for a negative
        // ID comes before the cast, which would turn -1 into a huge unsigned number.
        std::lock_guard lock(lock_);
        // The first game of that ID that takes addons, wherever it is installed; else the first.
        for (const auto& [known, candidate] : gamePathsAndGames_)
            if (gameID >= 0 && candidate->gameID() == static_cast<unsigned long>(gameID) &&
                (!game || (game->addonsFolderPath().isEmpty() && !candidate->addonsFolderPath().isEmpty())))
                game = candidate;
    }
    const QVariantMap gameIDInfo{{VSSourceAddonGameIDKey, qint64(gameID)}};
    if (!game) {
        log(QStringLiteral("could not find game for gameID == %1 for (%2)!").arg(gameID).arg(path));
        log(QStringLiteral("stringValue == %1").arg(text));
        return fail(error, VSSourceAddonGameNotFoundError, gameIDInfo);
    }
    // The lookup prefers a game with an addons folder, so reaching this means that no known game
    // of that ID has one. The caller gets the same code as for an unknown game.
    if (game->addonsFolderPath().isEmpty()) {
        log(QStringLiteral("addonsFolderPath is nil for %1 for (%2)!").arg(game->description(), path));
        return fail(error, VSSourceAddonGameNotFoundError, gameIDInfo);
    }

    const QString name = QFileInfo(path).fileName();
    const QString destination = QDir(game->addonsFolderPath()).filePath(name);
    // The same file may be reached through a link to the addons folder (a relocated SteamApps).
    if (destination == path || sameFile(destination, path)) {
        // This holds even when overwriting is allowed, and unlike the refusal in checkAddonsFolder
        // it does set an error.
        log(QStringLiteral("source and destination item are the same file; not overwriting!"));
        return fail(error, VSSourceAddonAlreadyInstalledError);
    }
    if (!checkAddonsFolder(game->addonsFolderPath(), name, overwrite, error)) return false;
    if (!putInPlace(path, destination, method == VSSourceAddonMoveMethod, error)) return false;

    // The results are replaced only after the file is in place, so each earlier return leaves the
    // values set at the top.
    if (resultingPath) *resultingPath = destination;
    if (resultingGame) *resultingGame = game;
    return true;
}

// Both gameID and text must point to real variables, as they are written without a null test. The
// text is handed back so that the caller can log it when no game matches.
bool VSSteamManager::readAddonGameID(const QString& path, long* gameID, QString* text, TWError* error) {
    // A file that cannot be read says so, rather than seeming to lack its description.
    if (const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else {
        setError(error, fileError(errno, QStringLiteral("cannot read"), path));
        return false;
    }
    TWError openError;
    const std::unique_ptr<AKVPKFile> package = AKVPKFile::initWithContentsOfFile(path, true, {}, &openError);
    // This is a bare pointer obtained from the package, which stays open until the function
    // returns; the text is taken out as a string before then.
    const AKFile* info = nullptr;
    if (package)
        if (const auto* file = dynamic_cast<const AKFile*>(package->itemAtPath(VSAddonInfoNameKey));
            file && file->fileType() == AKItemTextFileType)
            info = file;
    // Three cases end here: the package did not open, it has no such item, or the item is not a
    // text file. Only an error reported while opening is attached as the underlying one.
    if (!info) {
        log(QStringLiteral("item at path (%1) does not appear to contain a valid addoninfo.txt file!")
                .arg(path));
        QVariantMap userInfo;
        if (!openError.isNull()) userInfo.insert(NSUnderlyingErrorKey, openError.toVariantMap());
        return fail(error, VSSourceAddonNoAddonInfoError, userInfo);
    }

    // A description is a few lines; a huge one is not read into memory.
    if (info->size() > kMaximumAddonInfoBytes) {
        log(QStringLiteral("addoninfo.txt in (%1) is %2 bytes; not reading it!").arg(path).arg(info->size()));
        return fail(error, VSSourceAddonAddonInfoUnreadableError);
    }
    *text = info->stringValueByExtractingToTempFile(true);
    // The test is for a null string, not an empty one. An empty description therefore goes on and
    // fails below for lack of the key.
    if (text->isNull()) *text = info->stringValue();
    if (text->isNull()) {
        log(QStringLiteral("could not determine string encoding of addoninfo.txt file!"));
        return fail(error, VSSourceAddonAddonInfoUnreadableError);
    }

    if (!addonGameIDInText(*text, gameID)) {
        log(QStringLiteral("failed to find %1 key and/or value in addoninfo.txt in (%2)!")
                .arg(VSAddonSteamAppIDKey, path));
        log(QStringLiteral("stringValue == %1").arg(*text));
        return fail(error, VSSourceAddonNoGameIDError);
    }
    return true;
}

// For the text "addonSteamAppID 440 x" the key is token 0 and the ID comes from token 1, giving
// 440. Only the first occurrence of the key is considered. A value that is not a number still
// returns true, with an ID of 0; on false neither output is touched.
bool VSSteamManager::addonGameIDInText(const QString& text, long* gameID, QString* value) {
    const QStringList tokens = tokensOf(text);
    const qsizetype keyAt = tokens.indexOf(VSAddonSteamAppIDKey);
    if (keyAt < 0 || keyAt + 1 >= tokens.size()) return false;
    if (value) *value = tokens.at(keyAt + 1);
    *gameID = leadingInteger(tokens.at(keyAt + 1));
    return true;
}

bool VSSteamManager::checkAddonsFolder(const QString& folder, const QString& name, bool overwrite,
                                       TWError* error) {
    // The folder is opened only to prove that it exists and can be listed, and is closed again at
    // once; a failure is reported before any copying starts.
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
        setError(error, fileError(errno, QStringLiteral("cannot list"), folder));
        return false;
    }
    ::closedir(dir);
    const QString destination = QDir(folder).filePath(name);
    struct stat existing {};
    // lstat looks at a link itself, so even a dangling link counts as an item in the way. It is
    // not a regular file, so it is refused below with EEXIST even when overwriting is allowed.
    if (::lstat(native(destination).constData(), &existing) != 0) return true; // nothing in the way
    if (!overwrite) {
        log(QStringLiteral(
                "addons folder already contains an item named '%1' && overwrite == NO; not copying item...")
                .arg(name));
        return false;
    }
    // Only an earlier addon file is replaced; a folder or anything else of that name is kept.
    if (!S_ISREG(existing.st_mode)) {
        const int reason = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
        log(QStringLiteral("item at %1 is not a file; not replacing it!").arg(destination));
        TWError refused = TWPOSIXError(reason, destination);
        refused.userInfo.insert(NSLocalizedDescriptionKey,
                                QStringLiteral("%1 is %2, not an addon file; it is left as it is")
                                    .arg(destination, S_ISDIR(existing.st_mode)
                                                          ? QStringLiteral("a folder")
                                                          : QStringLiteral("not a file")));
        setError(error, refused);
        return false;
    }
    return true;
}
