// The dispatcher: help for every command, option checking, "--", and the JSON, quiet and
// verbose forms of the package commands compared with their text output.
#include "TarnwickProcess.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The command names `tarnwick help` lists.
QStringList commandNames() {
    // The names come from the program's own help text, so a command added there is picked up by
    // the tests that loop over this list. A help line counts when exactly two spaces precede its
    // first word: "  demo [--keep FOLDER]" yields "demo", while a line indented further has a
    // space where the pattern wants a word and is skipped.
    QStringList names;
    // MultilineOption lets ^ match after each newline; without it the pattern could match only at
    // the very start of the help text.
    static const QRegularExpression line(QStringLiteral("^  (\\S+)"), QRegularExpression::MultilineOption);
    for (const auto& match : line.globalMatch(tarnwick({QStringLiteral("help")}).out))
        names << match.captured(1);
    return names;
}

// Literals reach this through std::string, so they end at their first NUL and the terminating NUL
// is not part of the stored file content.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A parse error is recorded as a test failure, but the null document is still returned, and
// callers then see an empty array or object. EXPECT is needed here because ASSERT works only in
// functions returning void.
QJsonDocument parsed(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << text.toStdString();
    return document;
}

// Models the cleaning the text output applies: one '?' for each control character, so the length
// stays the same. "odd\x1b]0;title\aname.txt" becomes "odd?]0;title?name.txt"; the brackets and
// letters of the sequence are ordinary characters and stay.
QString printed(QString name) {
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    return name;
}

TEST(Cli, OverviewListsCommandsAndSucceeds) {
    // Asking for the overview is a success, in contrast to the run without arguments below, which
    // prints the same kind of usage text to standard output but exits 2.
    for (const char* flag : {"--help", "-h", "help"}) {
        const Outcome run = tarnwick({QString::fromLatin1(flag)});
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_TRUE(run.out.startsWith(QLatin1String("usage: tarnwick"))) << flag;
        // The newlines on both sides pin the whole line, so extra text after the synopsis of demo
        // would fail.
        EXPECT_TRUE(run.out.contains(QLatin1String("\n  demo [--keep FOLDER]\n"))) << flag;
    }
    const Outcome none = tarnwick({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.startsWith(QLatin1String("usage: tarnwick")));
}

TEST(Cli, VersionPrintsProgramAndVersion) {
    const Outcome run = tarnwick({QStringLiteral("--version")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.startsWith(QLatin1String("tarnwick "))) << run.out.toStdString();
}

TEST(Cli, UnknownCommandIsAUsageError) {
    // The unknown name arrives once as the command itself and once as the operand of help; both
    // routes must give the same message and exit status.
    for (const QStringList& arguments : {QStringList{QStringLiteral("frobnicate")},
                                         QStringList{QStringLiteral("help"), QStringLiteral("frobnicate")}}) {
        const Outcome run = tarnwick(arguments);
        EXPECT_EQ(run.status, 2);
        // Errors belong on standard error, so a script that reads standard output gets nothing to
        // misread.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QLatin1String("unknown command 'frobnicate'"))) << run.err.toStdString();
    }
}

TEST(Cli, EveryCommandHasTheSameHelpThreeWays) {
    const QStringList names = commandNames();
    // Guards the loop below: if the help layout changed and the pattern found no names, the loop
    // would run zero times and the test would pass without checking a command.
    ASSERT_TRUE(names.contains(QStringLiteral("list")) && names.contains(QStringLiteral("extract")));
    for (const QString& name : names) {
        // This output is the reference with which the two flag forms are compared in full.
        const Outcome help = tarnwick({QStringLiteral("help"), name});
        EXPECT_EQ(help.status, 0) << name.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: tarnwick ") + name)) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QLatin1String("\noptions:\n")));
        EXPECT_TRUE(help.out.contains(QLatin1String("-h, --help")));
        for (const char* flag : {"--help", "-h"}) {
            // Help wins over missing operands and is found after other arguments.
            const Outcome run = tarnwick({name, QStringLiteral("some-operand"), QString::fromLatin1(flag)});
            EXPECT_EQ(run.status, 0) << name.toStdString() << " " << flag;
            EXPECT_EQ(run.out, help.out) << name.toStdString() << " " << flag;
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
    }
}

TEST(Cli, UnknownOptionsAreUsageErrorsWithTheUsageLine) {
    for (const QString& name : commandNames()) {
        if (name == QLatin1String("help")) continue;
        const Outcome run = tarnwick({name, QStringLiteral("--frobnicate"), QStringLiteral("x")});
        EXPECT_EQ(run.status, 2) << name.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << name.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("unknown option '--frobnicate'")))
            << run.err.toStdString();
        // The leading newline requires the usage text to start on its own line, after the error
        // message, and to be the usage of this command rather than the general one.
        EXPECT_TRUE(run.err.contains(QStringLiteral("\nusage: tarnwick ") + name)) << run.err.toStdString();
    }
    // Options of one command are not options of another; --json only where it is offered.
    const Outcome json =
        tarnwick({QStringLiteral("extract"), QStringLiteral("--json"), QStringLiteral("p.vpk")});
    // The test creates no p.vpk, so the message below has to come from checking the options and
    // not from trying to open the package.
    EXPECT_EQ(json.status, 2);
    EXPECT_TRUE(json.err.contains(QLatin1String("unknown option '--json'")));
    // Here -o is the last argument, so nothing is left to be its value; the message names the
    // placeholder DIR from the usage text.
    const Outcome missingValue =
        tarnwick({QStringLiteral("extract"), QStringLiteral("p.vpk"), QStringLiteral("-o")});
    EXPECT_EQ(missingValue.status, 2);
    EXPECT_TRUE(missingValue.err.contains(QLatin1String("-o needs a value (DIR)")))
        << missingValue.err.toStdString();
}

// Gives each test a temporary folder of its own with two small packages in it, a VPK and a GCF, so
// that files one test extracts cannot satisfy the checks of another. The sizes and names set up
// here are what the counts in the tests below depend on.
class PackageOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // both packages being there.
        ASSERT_TRUE(folder.isValid());
        TestSupport::VPKFixture vpk;
        // Five files in four folders (maps, materials, materials/brick, sound) make the 9 items
        // that the extract test counts. Adding or moving an entry changes that number. One name
        // carries escape and bell characters to show how the text and JSON forms treat them.
        vpk.entries = {{"addoninfo.txt", bytes("\"AddonInfo\" {}\n")},
                       {"maps/arena.bsp", bytes(std::string(3000, 'b'))},
                       {"materials/brick/wall.vmt", bytes("\"LightmappedGeneric\" {}\n")},
                       {"materials/brick/odd\x1b]0;title\aname.txt", bytes("odd")},
                       {"sound/Arena Theme.wav", bytes(std::string(70000, 'w'))}};
        // The base name starts with a dash on purpose: DoubleDashEndsOptions needs a package whose
        // bare file name looks like an option.
        ASSERT_FALSE(TestSupport::WriteVPK(vpk, folder.path().toStdString(), "-addon").empty());
        TestSupport::CacheFixture cache;
        cache.files = {{"cstrike/readme.txt", bytes("hello\n")},
                       {"cstrike/sound/radio.wav", bytes(std::string(20000, 'r'))}};
        // The second file is marked as partly stored, 8192 of its 20000 bytes. This gives the
        // cache content that cannot be extracted completely, which the --all listing and the
        // extractable counts of info need.
        cache.files[1].storage = TestSupport::CacheFixtureFile::Storage::Partial;
        cache.files[1].presentBytes = 8192;
        ASSERT_TRUE(TestSupport::writeFile(gcf().toStdString(), TestSupport::buildGCF(cache)));
    }
    // The path begins with the temporary folder and not with the dash, so a test may pass it
    // without "--". The bare file name does need it.
    QString vpk() const { return folder.filePath(QStringLiteral("-addon.vpk")); }
    QString gcf() const { return folder.filePath(QStringLiteral("cache.gcf")); }

    // Each object of a JSON item list against the line `list --long` or `search --long` printed.
    static void expectSameItems(const QString& json, const QString& text) {
        // The ASSERT lines below leave only this helper, not the test that called it; the caller
        // goes on with its next package or query.
        const QJsonDocument document = parsed(json);
        ASSERT_TRUE(document.isArray());
        const QJsonArray items = document.array();
        // Skipping empty parts drops the piece after the final newline, which would otherwise make
        // one line more than there are items. An empty result gives zero lines and matches an
        // empty array.
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(items.size(), lines.size()) << json.toStdString() << text.toStdString();
        // Items are paired by position, so the two forms must also agree on the order.
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonObject item = items[i].toObject();
            // The long form has three fields separated by tabs: size, kind and path.
            const QStringList fields = lines[i].split(QLatin1Char('\t'));
            ASSERT_EQ(fields.size(), 3) << lines[i].toStdString();
            // A folder has no size: the text shows "-" and the JSON holds null. isNull() is false
            // for a key that is absent, so the size key has to be present for folders too.
            const bool folder = item.value(QStringLiteral("type")).toString() == QLatin1String("folder");
            EXPECT_EQ(fields[0], folder ? QStringLiteral("-")
                                        : QString::number(item.value(QStringLiteral("size")).toInteger()));
            EXPECT_TRUE(folder ? item.value(QStringLiteral("size")).isNull()
                               : item.value(QStringLiteral("size")).isDouble());
            EXPECT_EQ(fields[1], item.value(QStringLiteral("kind")).toString());
            const QString path = item.value(QStringLiteral("path")).toString();
            // The JSON path is the stored one, so it is cleaned here before it is compared with
            // the text, which also marks a folder with a trailing slash.
            EXPECT_EQ(fields[2], printed(path) + (folder ? QStringLiteral("/") : QString()));
            EXPECT_TRUE(path.endsWith(item.value(QStringLiteral("name")).toString()));
            // An absent key is not a bool, so this also requires the field to be present on
            // folders and files alike.
            EXPECT_TRUE(item.value(QStringLiteral("extractable")).isBool());
        }
    }

    QTemporaryDir folder;
};

TEST_F(PackageOutput, ListAndSearchAsJsonMatchTheirTextForm) {
    for (const QString& package : {vpk(), gcf()})
        for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--all")}}) {
            const Outcome text = tarnwick(QStringList{QStringLiteral("list"), QStringLiteral("--long")} +
                                          extra + QStringList{QStringLiteral("--"), package});
            const Outcome json = tarnwick(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                                          extra + QStringList{QStringLiteral("--"), package});
            ASSERT_EQ(text.status, 0) << text.err.toStdString();
            ASSERT_EQ(json.status, 0) << json.err.toStdString();
            expectSameItems(json.out, text.out);
        }
    // Names exactly as stored: the text form cleans the escape sequence, JSON keeps it escaped.
    const Outcome json =
        tarnwick({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--"), vpk()});
    EXPECT_TRUE(json.out.contains(QLatin1String("odd\\u001b]0;title\\u0007name.txt")))
        << json.out.toStdString();
    // The parsed form must give back the exact stored name, control characters included, so that a
    // script can use it to address the item.
    bool found = false;
    for (const QJsonValue& item : parsed(json.out).array())
        found |= item.toObject().value(QStringLiteral("name")).toString() ==
                 QLatin1String("odd\x1b]0;title\aname.txt");
    EXPECT_TRUE(found);

    // Without --all, the partly stored file of the cache must not appear as an item that cannot be
    // extracted.
    const Outcome hidden = tarnwick({QStringLiteral("list"), QStringLiteral("--json"), gcf()});
    for (const QJsonValue& item : parsed(hidden.out).array())
        EXPECT_TRUE(item.toObject().value(QStringLiteral("extractable")).toBool())
            << "only --all lists hidden items";

    // The last query matches nothing, so it compares zero items with zero lines. That would hold
    // for several spellings of an empty result, which is why the exact output is checked
    // separately below.
    for (const char* text : {"arena", "folder", "zzz"}) {
        const QStringList query{QStringLiteral("--"), vpk(), QString::fromLatin1(text)};
        const Outcome lines = tarnwick(QStringList{QStringLiteral("search"), QStringLiteral("-l")} + query);
        const Outcome objects =
            tarnwick(QStringList{QStringLiteral("search"), QStringLiteral("--json")} + query);
        ASSERT_EQ(objects.status, 0) << objects.err.toStdString();
        expectSameItems(objects.out, lines.out);
    }
    // No match is still a complete JSON document, so a script can parse the output without
    // treating this case specially.
    EXPECT_EQ(tarnwick({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--"), vpk(),
                        QStringLiteral("zzz")})
                  .out,
              QStringLiteral("[]\n"));
}

TEST_F(PackageOutput, InfoAsJsonMatchesItsTextForm) {
    for (const QString& package : {vpk(), gcf()}) {
        const Outcome text = tarnwick({QStringLiteral("info"), QStringLiteral("--"), package});
        const Outcome json =
            tarnwick({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--"), package});
        ASSERT_EQ(json.status, 0) << json.err.toStdString();
        const QJsonObject object = parsed(json.out).object();
        // The text form is turned into a map from label to value, so the checks below do not
        // depend on the order of its lines.
        QMap<QString, QString> labelled;
        for (const QString& line : text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The split is at the first ": ", so a value that contains the same two characters
            // stays whole.
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            labelled.insert(line.left(colon), line.mid(colon + 2));
        }
        // Formats a JSON number as the text form prints it. An absent key reads as 0, so optional
        // fields are tested for presence first.
        auto number = [&](const char* key) {
            return QString::number(object.value(QLatin1String(key)).toInteger());
        };
        EXPECT_EQ(object.value(QStringLiteral("path")).toString(), package);
        EXPECT_EQ(labelled.value(QStringLiteral("Kind")), object.value(QStringLiteral("kind")).toString());
        EXPECT_EQ(labelled.value(QStringLiteral("File type")),
                  number("fileType") + QStringLiteral(" (") +
                      object.value(QStringLiteral("fileTypeName")).toString() + QLatin1Char(')'));
        EXPECT_EQ(labelled.value(QStringLiteral("Items")), number("items") + QStringLiteral(" (") +
                                                               number("extractableItems") +
                                                               QStringLiteral(" extractable)"));
        EXPECT_EQ(labelled.value(QStringLiteral("Files")), number("files"));
        EXPECT_EQ(labelled.value(QStringLiteral("Total bytes")), number("totalBytes") + QStringLiteral(" (") +
                                                                     number("extractableBytes") +
                                                                     QStringLiteral(" extractable)"));
        // A package without a version has null in the JSON and "-" in the text.
        const QJsonValue version = object.value(QStringLiteral("version"));
        EXPECT_EQ(labelled.value(QStringLiteral("Version")),
                  version.isNull() ? QStringLiteral("-") : version.toString());
        // These fields do not apply to both kinds of package. The label and the key must be
        // present or absent together, and the numbers are compared only when they are there.
        for (const auto& [label, key] : {std::pair{"Archive count", "archiveCount"},
                                         {"Package ID", "packageID"},
                                         {"Block size", "blockSize"},
                                         {"Used blocks", "usedBlocks"}}) {
            EXPECT_EQ(labelled.contains(QLatin1String(label)), object.contains(QLatin1String(key))) << key;
            if (object.contains(QLatin1String(key))) {
                EXPECT_EQ(labelled.value(QLatin1String(label)), number(key)) << key;
            }
        }
    }
    const Outcome gcfJson = tarnwick({QStringLiteral("info"), QStringLiteral("--json"), gcf()});
    const QJsonObject cache = parsed(gcfJson.out).object();
    EXPECT_EQ(cache.value(QStringLiteral("files")).toInteger(), 2);
    // The partly stored radio.wav makes the difference: its missing bytes count towards the total
    // but cannot be extracted.
    EXPECT_LT(cache.value(QStringLiteral("extractableBytes")).toInteger(),
              cache.value(QStringLiteral("totalBytes")).toInteger());
}

TEST_F(PackageOutput, DoubleDashEndsOptions) {
    // "-addon.vpk" looks like an option until "--" says otherwise.
    const QString name = QStringLiteral("-addon.vpk");
    for (const QString& command : {QStringLiteral("list"), QStringLiteral("info")}) {
        // Running in the fixture folder lets the package be given by its bare name, which begins
        // with the dash.
        const Outcome asOption = tarnwick({command, name}, folder.path());
        EXPECT_EQ(asOption.status, 2) << command.toStdString();
        EXPECT_TRUE(asOption.err.contains(QLatin1String("unknown option '-addon.vpk'")))
            << asOption.err.toStdString();
        const Outcome asName = tarnwick({command, QStringLiteral("--"), name}, folder.path());
        EXPECT_EQ(asName.status, 0) << command.toStdString() << asName.err.toStdString();
        // One check serves both commands of the loop, whose outputs differ, so either text will
        // do.
        EXPECT_TRUE(asName.out.contains(QLatin1String("addoninfo.txt")) ||
                    asName.out.contains(QLatin1String("Valve package")))
            << asName.out.toStdString();
    }
    // A command without options of its own gets only operands.
    const Outcome unhelp =
        tarnwick({QStringLiteral("unhelp-game"), QStringLiteral("--"), QStringLiteral("-no-such-game")},
                 folder.path());
    // The status alone would not tell a rejected option from an unknown game. The quoted name in
    // the message shows that the dashed word arrived as an operand.
    EXPECT_EQ(unhelp.status, 2);
    EXPECT_TRUE(unhelp.err.contains(QLatin1String("no installed game is called '-no-such-game'")))
        << unhelp.err.toStdString();
    // After "--" even "-x" is the text to search for, and a search succeeds whether or not
    // something matches.
    const Outcome search =
        tarnwick({QStringLiteral("search"), QStringLiteral("--"), name, QStringLiteral("-x")}, folder.path());
    EXPECT_EQ(search.status, 0) << search.err.toStdString();
    // Options placed before "--" still work. The relative folder out is resolved against the
    // fixture folder, where the extracted file is then looked for.
    const Outcome extract = tarnwick({QStringLiteral("extract"), QStringLiteral("-o"), QStringLiteral("out"),
                                      QStringLiteral("--"), name, QStringLiteral("maps")},
                                     folder.path());
    EXPECT_EQ(extract.status, 0) << extract.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("out/maps/arena.bsp"))));
}

TEST_F(PackageOutput, ExtractQuietAndVerbose) {
    const Outcome normal =
        tarnwick({QStringLiteral("extract"), QStringLiteral("--output=normal"), vpk()}, folder.path());
    EXPECT_EQ(normal.status, 0) << normal.err.toStdString();
    // Folders count as items: 5 files and the folders maps, materials, materials/brick and sound
    // make 9.
    EXPECT_TRUE(normal.out.startsWith(QLatin1String("Extracted 9 of 9 items"))) << normal.out.toStdString();
    // A single newline means that the summary is the whole normal output, with no line per item.
    EXPECT_EQ(normal.out.count(QLatin1Char('\n')), 1);

    const Outcome quiet = tarnwick({QStringLiteral("extract"), QStringLiteral("-q"), vpk(),
                                    QStringLiteral("-o"), QStringLiteral("quiet")},
                                   folder.path());
    EXPECT_EQ(quiet.status, 0) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    // With both streams empty, the file on disk is the proof that the quiet run did its work.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("quiet/sound/Arena Theme.wav"))));

    const Outcome verbose = tarnwick({QStringLiteral("extract"), QStringLiteral("--verbose"), vpk(),
                                      QStringLiteral("-o"), QStringLiteral("verbose")},
                                     folder.path());
    EXPECT_EQ(verbose.status, 0) << verbose.err.toStdString();
    const QStringList lines = verbose.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Nine item lines and the summary line make 10.
    ASSERT_EQ(lines.size(), 10) << verbose.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("maps/")));
    EXPECT_TRUE(lines.contains(QStringLiteral("sound/Arena Theme.wav")));
    EXPECT_TRUE(lines.contains(QStringLiteral("materials/brick/odd?]0;title?name.txt")))
        << "names are cleaned";
    EXPECT_TRUE(lines.last().startsWith(QLatin1String("Extracted 9 of 9 items")));

    const Outcome both = tarnwick(
        {QStringLiteral("extract"), QStringLiteral("-q"), QStringLiteral("-v"), vpk()}, folder.path());
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.contains(QLatin1String("exclude each other")));
}

// Names that carry terminal escape sequences (clear the screen, set the window title) reach no
// message or line unchanged, whichever command prints them.
TEST(OutputCleaning, EscapeSequencesInNamesNeverReachTheTerminal) {
    QTemporaryDir folder;
    // Both sequences start with the escape character, and the second ends with a bell; these are
    // the control characters the loop below looks for.
    const std::string clear = "\x1b[2J", title = "\x1b]0;owned\a";
    // Two of the stored names also contain ".." parts, so that extraction meets unusual paths as
    // well as the plain third name.
    ASSERT_TRUE(TestSupport::writeFile(folder.filePath(QStringLiteral("hostile.pak")).toStdString(),
                                       TestSupport::BuildPAK({{"maps" + clear + "/../up.cfg", bytes("x")},
                                                              {"cfg" + title + "/../../x.cfg", bytes("x")},
                                                              {"ok" + clear + ".txt", bytes("fine")}})));
    // This file is not created, so the commands given it have to report a name that itself
    // contains the sequence.
    const QString missing = folder.filePath(QString::fromStdString("gone" + clear + ".vpk"));
    const QString dataPath = folder.filePath(QString::fromStdString("data" + title));
    // Here the sequence is in the name of a real folder on disk, used below as part of the output
    // path.
    ASSERT_TRUE(QDir().mkpath(dataPath));
    // The sequences come in by different doors: names stored in the package, an item asked for but
    // absent, an output folder, a missing package, an option and a command. Exit statuses are not
    // compared, since some of these runs are meant to fail.
    const QList<QStringList> runs{
        {QStringLiteral("extract"), QStringLiteral("hostile.pak"), QStringLiteral("-o"),
         QStringLiteral("out")},
        {QStringLiteral("extract"), QStringLiteral("-v"), QStringLiteral("hostile.pak"), QStringLiteral("-o"),
         QStringLiteral("again")},
        {QStringLiteral("extract"), QStringLiteral("hostile.pak"),
         QString::fromStdString("no" + clear + "such")},
        {QStringLiteral("extract"), QStringLiteral("hostile.pak"), QStringLiteral("-o"),
         dataPath + QStringLiteral("/f")},
        {QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("hostile.pak")},
        {QStringLiteral("search"), QStringLiteral("hostile.pak"), QStringLiteral("cfg")},
        {QStringLiteral("list"), missing},
        {QStringLiteral("info"), missing},
        {QStringLiteral("search"), missing, QStringLiteral("x")},
        {QStringLiteral("list"), QString::fromStdString("--bad" + clear)},
        {QString::fromStdString("cmd" + title)},
    };
    for (const QStringList& arguments : runs) {
        const Outcome run = tarnwick(arguments, folder.path());
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString();
        // A run that printed nothing would pass the character check below without testing
        // anything.
        EXPECT_FALSE(run.out.isEmpty() && run.err.isEmpty()) << what;
        // The category covers the escape character and the bell. Newline and tab belong to it too,
        // but they are the separators of the output itself, so they are let through.
        for (const QString& text : {run.out, run.err})
            for (QChar c : text)
                EXPECT_TRUE(c.category() != QChar::Other_Control || c == QLatin1Char('\n') ||
                            c == QLatin1Char('\t'))
                    << what << " printed control character " << int(c.unicode())
                    << " in: " << text.toStdString();
    }
    // The file stays readable under its cleaned name; JSON keeps the stored name escaped.
    const Outcome json = tarnwick(
        {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("hostile.pak")}, folder.path());
    EXPECT_TRUE(json.out.contains(QLatin1String("ok\\u001b[2J.txt"))) << json.out.toStdString();
}

} // namespace
