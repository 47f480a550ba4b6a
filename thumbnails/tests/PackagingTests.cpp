// The thumbnailer entry and the desktop-integration install.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The tests read the packaging files from the source tree named by TW_SOURCE_DIR. With the
// variable unset the path would start at the root folder.
QString sourcePath(const QString& relative) {
    return qEnvironmentVariable("TW_SOURCE_DIR") + QLatin1Char('/') + relative;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Key-value pairs of one group of a desktop-style file.
QMap<QString, QString> entryGroup(const QString& text, const QString& group) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Any line starting with a bracket ends the current group, and only an exact match of
            // the whole line opens the wanted one.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        } else if (inGroup && line.contains(QLatin1Char('='))) {
            // The first equals sign splits the line, so "A=b=c" gives the key "A" and the value
            // "b=c". Spaces around the sign are kept, and a repeated key keeps its last value.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            keys.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return keys;
}

// The MIME package's names (types and aliases) of the types with a glob for `extension`.
QSet<QString> mimeNamesForExtension(const QString& extension, QString* mainType) {
    QSet<QString> names;
    QFile file(sourcePath(QStringLiteral("packaging/mime/source-tarnwick.xml")));
    // The empty set goes back with mainType untouched, which the caller notices by its name still
    // being empty.
    if (!file.open(QIODevice::ReadOnly)) return names;
    QXmlStreamReader xml(&file);
    QString current;
    QStringList aliases;
    // The file is read once from top to bottom, so a type's aliases have to stand before its glob
    // to be included.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("mime-type")) {
            current = xml.attributes().value(QLatin1String("type")).toString();
            // Aliases belong to a single type, so the list starts afresh with each one.
            aliases.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("alias")) {
            aliases.append(xml.attributes().value(QLatin1String("type")).toString());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("glob") &&
                   xml.attributes().value(QLatin1String("pattern")) == QStringLiteral("*.") + extension) {
            *mainType = current;
            // When several types share the extension, the names of all of them are collected,
            // while mainType ends up as the last.
            names.insert(current);
            for (const QString& alias : aliases)
                names.insert(alias);
        }
    }
    return names;
}

} // namespace

// Ties the thumbnailer entry to the MIME package: the main type of each extension must be listed,
// and each listed type must be a name or alias that the package gives to one of the two.
TEST(TexpeekPackaging, ThumbnailerEntryRunsTheProgramForTheTextureTypes) {
    const QMap<QString, QString> entry =
        entryGroup(readText(sourcePath(QStringLiteral("packaging/thumbnailer/texpeek.thumbnailer"))),
                   QStringLiteral("Thumbnailer Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("TryExec")), QStringLiteral("texpeek-thumbnailer"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("texpeek-thumbnailer -s %s %i %o"));

    QString vtf, dds;
    const QSet<QString> known = mimeNamesForExtension(QStringLiteral("vtf"), &vtf) +
                                mimeNamesForExtension(QStringLiteral("dds"), &dds);
    ASSERT_FALSE(vtf.isEmpty());
    ASSERT_FALSE(dds.isEmpty());
    // A closing semicolon would leave an empty last piece, which would fail the check against the
    // known names.
    QStringList types = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains(vtf));
    EXPECT_TRUE(types.contains(dds));
    for (const QString& type : types)
        EXPECT_TRUE(known.contains(type)) << type.toStdString();
}

namespace {

// Runs the install script with XDG_DATA_HOME in a temporary folder and a PATH made of the
// fixture's own tools folder, so database tools present on the machine are not found through it. A
// test adds the recording tools it wants before it calls install(). After a run that finished,
// errors_ holds the script's standard error for the failure messages.
class TexpeekDesktopIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // Of these paths only the tools folder is created here. The data folder is left to the
        // script, and the calls file appears when a recording tool first runs.
        data_ = folder_.filePath(QStringLiteral("data"));
        tools_ = folder_.filePath(QStringLiteral("tools"));
        calls_ = folder_.filePath(QStringLiteral("calls"));
        ASSERT_TRUE(QDir().mkpath(tools_));
    }

    // A stand-in for a database tool that records how it was called.
    void addRecordingTool(const QString& name) {
        QFile tool(tools_ + QLatin1Char('/') + name);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The tool appends its own name and arguments, so one file shows the calls of several
        // tools in the order they were made.
        tool.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, calls_).toUtf8());
        // Closing writes out the buffered text and comes before the tool is run, because Linux
        // refuses to execute a file that is still open for writing.
        tool.close();
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    }

    // Runs the script with PATH holding only the stand-ins and the basic tools it uses.
    int install(const QStringList& arguments) {
        // The links carry the plain command names, as the script looks them up through PATH. Those
        // already made are kept when a test calls install() again.
        for (const char* basic : {"sh", "mkdir", "cp", "sed", "mv", "dirname", "cat"}) {
            const QString link = tools_ + QLatin1Char('/') + QLatin1String(basic);
            if (!QFileInfo::exists(link))
                QFile::link(QStandardPaths::findExecutable(QLatin1String(basic)), link);
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data_);
        environment.insert(QStringLiteral("PATH"), tools_);
        process.setProcessEnvironment(environment);
        // The script is passed to sh as an argument, so it needs no execute permission of its own.
        process.start(tools_ + QStringLiteral("/sh"),
                      QStringList{sourcePath(QStringLiteral("packaging/install-desktop-integration"))} +
                          arguments);
        // A result of -1 means the script did not start, took longer than 30 seconds or crashed,
        // which keeps these cases apart from its own exit codes.
        if (!process.waitForFinished(30000)) return -1;
        errors_ = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // QTemporaryDir deletes the folder with all its content when the fixture is destroyed, so each
    // test starts from an empty one.
    QTemporaryDir folder_;
    QString data_, tools_, calls_, errors_;
};

} // namespace

TEST_F(TexpeekDesktopIntegration, InstallsTheEntriesAndRefreshesTheDatabases) {
    addRecordingTool(QStringLiteral("update-mime-database"));
    addRecordingTool(QStringLiteral("update-desktop-database"));
    ASSERT_EQ(install({}), 0) << errors_.toStdString();
    // Without --bindir the installed files must equal those in the source tree.
    EXPECT_EQ(readText(data_ + QStringLiteral("/mime/packages/source-tarnwick.xml")),
              readText(sourcePath(QStringLiteral("packaging/mime/source-tarnwick.xml"))));
    EXPECT_EQ(readText(data_ + QStringLiteral("/thumbnailers/texpeek.thumbnailer")),
              readText(sourcePath(QStringLiteral("packaging/thumbnailer/texpeek.thumbnailer"))));
    // Comparing the whole log fixes the order of the two updates, their arguments and that each
    // tool ran just once.
    EXPECT_EQ(
        readText(calls_),
        QStringLiteral("update-mime-database %1/mime\nupdate-desktop-database %1/applications\n").arg(data_));
}

// No recording tool is added, so PATH offers neither database tool, and the script must still end
// with 0.
TEST_F(TexpeekDesktopIntegration, WithoutTheDatabaseToolsTheFilesAreStillInstalled) {
    ASSERT_EQ(install({}), 0) << errors_.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data_ + QStringLiteral("/thumbnailers/texpeek.thumbnailer")));
    EXPECT_TRUE(QFileInfo::exists(data_ + QStringLiteral("/mime/packages/source-tarnwick.xml")));
    EXPECT_FALSE(QFileInfo::exists(calls_));
}

TEST_F(TexpeekDesktopIntegration, AProgramFolderIsWrittenIntoTheEntry) {
    struct Case {
        QString folder, tryExec, exec;
    };
    // The second folder holds a space, quotes, $, & and %. In Exec the program's path is put in
    // quotes, the inner quotes and $ get a backslash and 50% becomes 50%%, while TryExec keeps the
    // folder unchanged.
    const Case cases[] = {
        {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/bin/texpeek-thumbnailer"),
         QStringLiteral("/usr/local/bin/texpeek-thumbnailer -s %s %i %o")},
        // Exec is split like a command line and expands % codes; TryExec is taken as it is.
        {QStringLiteral("/opt/my \"odd\" $dir & 50%"),
         QStringLiteral("/opt/my \"odd\" $dir & 50%/texpeek-thumbnailer"),
         QStringLiteral("\"/opt/my \\\"odd\\\" \\$dir & 50%%/texpeek-thumbnailer\" -s %s %i %o")},
    };
    // Both runs install into the same data folder, so the second also shows that an existing entry
    // is replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        ASSERT_EQ(install({QStringLiteral("--bindir"), c.folder}), 0) << errors_.toStdString();
        const QMap<QString, QString> entry =
            entryGroup(readText(data_ + QStringLiteral("/thumbnailers/texpeek.thumbnailer")),
                       QStringLiteral("Thumbnailer Entry"));
        EXPECT_EQ(entry.value(QStringLiteral("TryExec")), c.tryExec);
        EXPECT_EQ(entry.value(QStringLiteral("Exec")), c.exec);
        EXPECT_TRUE(entry.value(QStringLiteral("MimeType")).contains(QStringLiteral("image/x-dds")));
    }
    // Wrong usage, here an option without its value and an unknown option, has its own exit code,
    // distinct from the -1 of a run that did not end normally.
    EXPECT_EQ(install({QStringLiteral("--bindir")}), 2);
    EXPECT_EQ(install({QStringLiteral("--unknown")}), 2);
}
