// `tarnwick demo [--keep FOLDER]`: shows the suite at work on sample files it makes itself.
// The packages are still laid out by the test writers, since the suite has no package writer
// of its own; what they hold is made by product code (see ../demo/DemoFiles.h).
#include "../Command.h"
#include "../demo/DemoFiles.h"
#include "testsupport/ByteWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PAKWriter.h"
#include "testsupport/packages/VPKWriter.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace Tarnwick::Cli {
namespace {

const QString Usage = QStringLiteral("usage: tarnwick demo [--keep FOLDER]");

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> contentsOf(const QByteArray& data) {
    return {data.begin(), data.end()};
}

// A small Source addon: its description file, levels, a material and its texture, a sound and
// a page.
bool writeAddon(const QString& folder, QString* reason) {
    const QByteArray texture = Demo::textureFromPicture(Demo::floorPicture(128, 128), reason);
    if (texture.isEmpty()) return false;
    TestSupport::VPKFixture addon;
    addon.entries = {
        {"addoninfo.txt",
         bytes("\"AddonInfo\"\n{\n\taddonTitle \"Tarnwick sample\"\n\taddonSteamAppID 550\n}\n")},
        {"maps/sample_arena.bsp", contentsOf(Demo::emptyLevel("sample_arena"))},
        {"maps/sample_arena2.bsp", contentsOf(Demo::emptyLevel("sample_arena2"))},
        {"maps/sample_arena10.bsp", contentsOf(Demo::emptyLevel("sample_arena10"))},
        {"materials/sample/floor.vmt",
         bytes("\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"sample/floor\"\n}\n")},
        {"materials/sample/floor.vtf", contentsOf(texture)},
        {"sound/sample/bell.wav", contentsOf(Demo::bellSound(0.4))},
        {"scripts/sample_readme.html", bytes("<html><body><p>Sample addon</p></body></html>\n")},
    };
    if (!TestSupport::WriteVPK(addon, folder.toStdString(), "sample_addon").empty()) return true;
    *reason = QStringLiteral("the addon could not be written");
    return false;
}

// A Steam cache whose download stopped half way: one file cannot be extracted yet.
bool writeCache(const QString& folder) {
    TestSupport::CacheFixture cache;
    cache.cacheId = 240;
    cache.cacheVersion = 7;
    cache.files = {{"cstrike/maps/de_sample.bsp", contentsOf(Demo::emptyLevel("de_sample"))},
                   {"cstrike/readme.txt", bytes("Sample cache\n")},
                   {"cstrike/sound/radio.wav", contentsOf(Demo::bellSound(0.7))}};
    cache.files[2].storage = TestSupport::CacheFixtureFile::Storage::Partial;
    cache.files[2].presentBytes = 8192;
    return TestSupport::writeFile((folder + QStringLiteral("/sample.gcf")).toStdString(),
                                  TestSupport::buildGCF(cache));
}

// A picture with colour, a gradient and translucency, so conversions have something to show.
bool writePicture(const QString& path) {
    QImage picture(256, 128, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x, y * 2, 255 - x, x < 128 ? 255 : 128));
    return picture.save(path);
}

// A package whose entry names try to climb out of the folder they are extracted to.
bool writeHostilePackage(const QString& folder) {
    return TestSupport::writeFile((folder + QStringLiteral("/hostile.pak")).toStdString(),
                                  TestSupport::BuildPAK({{"../../outside.txt", bytes("escaped")},
                                                         {"maps/../../../up.cfg", bytes("escaped")},
                                                         {"cfg/autoexec.cfg", bytes("echo hello\n")}}));
}

void heading(const QString& text) {
    printOut(QStringLiteral("\n== %1\n").arg(text));
}

// Shows the command line, then runs it in this process.
void run(const QStringList& arguments) {
    printOut(QStringLiteral("\n$ tarnwick %1\n").arg(arguments.join(QLatin1Char(' '))));
    std::fflush(stdout);
    const int status = runCommandLine(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    if (status != ExitOK) printOut(QStringLiteral("(exit status %1)\n").arg(status));
}

void showFolder(const QString& folder) {
    const QDir root(QFileInfo(folder).absoluteFilePath());
    QStringList paths;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << root.relativeFilePath(it.next());
    paths.sort();
    QString text = QStringLiteral("Files now in %1/:\n").arg(printable(folder));
    for (const QString& path : paths)
        text +=
            QStringLiteral("  %1  %2\n").arg(QFileInfo(root.filePath(path)).size(), 8).arg(printable(path));
    printOut(text);
}

// The folder the demo works in: a temporary one, or with --keep FOLDER one that is new or empty
// and is left with the sample files.
struct DemoFolder {
    std::optional<QTemporaryDir> temporary;
    QString path;
};

QString prepareFolder(const QStringList& arguments, DemoFolder& folder) {
    QStringList operands = arguments;
    operands.removeOne(QStringLiteral("--"));
    if (operands.isEmpty()) {
        folder.temporary.emplace();
        if (!folder.temporary->isValid()) return QStringLiteral("cannot create a temporary folder");
        folder.path = folder.temporary->path();
        return {};
    }
    if (operands.size() != 2 || operands[0] != QLatin1String("--keep")) return Usage;
    const QString& kept = operands[1];
    if (QFileInfo(kept).exists() &&
        !QDir(kept).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QStringLiteral("demo: %1 is not an empty folder").arg(printable(kept));
    if (!QDir().mkpath(kept)) return QStringLiteral("demo: cannot create the folder %1").arg(printable(kept));
    folder.path = QDir(kept).absolutePath();
    return {};
}

int runDemo(const QStringList& arguments) {
    DemoFolder folder;
    if (const QString problem = prepareFolder(arguments, folder); !problem.isEmpty())
        return usageError(problem);
    printOut(QStringLiteral("Source Tarnwick %1 demo in %2\n")
                 .arg(QStringLiteral(TARNWICK_VERSION), printable(folder.path)));
    QString reason = QStringLiteral("the packages could not be written");
    if (!writeAddon(folder.path, &reason) || !writeCache(folder.path) || !writeHostilePackage(folder.path))
        return usageError(QStringLiteral("cannot write the sample packages: %1").arg(reason));
    printOut(QStringLiteral(
        "Built three sample packages: a VPK addon, a partly downloaded Steam cache (GCF) and a "
        "PAK whose names try to escape.\n"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path);

    heading(QStringLiteral("What a package is"));
    run({QStringLiteral("info"), QStringLiteral("sample_addon.vpk")});
    run({QStringLiteral("info"), QStringLiteral("sample.gcf")});

    heading(QStringLiteral("Its items, depth first, sorted by name as the archive views sort them"));
    run({QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("sample_addon.vpk")});
    printOut(
        QStringLiteral("\nA file of the cache is only partly downloaded, so it is hidden unless --all is "
                       "given:\n"));
    run({QStringLiteral("list"), QStringLiteral("sample.gcf")});
    run({QStringLiteral("list"), QStringLiteral("--all"), QStringLiteral("--long"),
         QStringLiteral("sample.gcf")});

    heading(QStringLiteral("Searching names and kinds, ignoring case"));
    run({QStringLiteral("search"), QStringLiteral("sample_addon.vpk"), QStringLiteral("ARENA")});
    run({QStringLiteral("search"), QStringLiteral("sample_addon.vpk"), QStringLiteral("folder")});

    heading(QStringLiteral("Extracting"));
    run({QStringLiteral("extract"), QStringLiteral("sample_addon.vpk"), QStringLiteral("-o"),
         QStringLiteral("out")});
    printOut(QStringLiteral("\nExtracting again keeps the existing files and writes unique names:\n"));
    run({QStringLiteral("extract"), QStringLiteral("sample_addon.vpk"), QStringLiteral("-o"),
         QStringLiteral("out"), QStringLiteral("addoninfo.txt"), QStringLiteral("scripts")});
    showFolder(QStringLiteral("out"));

    heading(QStringLiteral("Hostile names never leave the destination"));
    run({QStringLiteral("list"), QStringLiteral("hostile.pak")});
    run({QStringLiteral("extract"), QStringLiteral("hostile.pak"), QStringLiteral("-o"),
         QStringLiteral("safe")});
    showFolder(QStringLiteral("safe"));
    const bool escaped = QFileInfo::exists(QStringLiteral("../outside.txt")) ||
                         QFileInfo::exists(QStringLiteral("outside.txt")) ||
                         QFileInfo::exists(QStringLiteral("up.cfg"));
    printOut(escaped ? QStringLiteral("Something escaped the destination!\n")
                     : QStringLiteral("Nothing was written outside safe/.\n"));

    heading(QStringLiteral("Textures"));
    if (writePicture(QStringLiteral("gradient.png"))) {
        printOut(QStringLiteral("A 256x128 picture made for the demo becomes a compressed Valve texture "
                                "with mipmaps, and back:\n"));
        run({QStringLiteral("vtf"), QStringLiteral("create"), QStringLiteral("gradient.png"),
             QStringLiteral("gradient.vtf"), QStringLiteral("--format"), QStringLiteral("DXT5")});
        run({QStringLiteral("info"), QStringLiteral("gradient.vtf")});
        run({QStringLiteral("convert"), QStringLiteral("gradient.vtf"), QStringLiteral("back.png"),
             QStringLiteral("--mipmap"), QStringLiteral("1")});
        run({QStringLiteral("info"), QStringLiteral("back.png")});
    }

    QDir::setCurrent(previous);
    printOut(QStringLiteral("\nCommands available:\n"));
    for (const Command& command : commands())
        if (command.name != QLatin1String("demo"))
            printOut(QStringLiteral("  tarnwick %1\n").arg(command.synopsis));
    printOut(folder.temporary
                 ? QStringLiteral("\nThe sample files are removed now.\n")
                 : QStringLiteral("\nThe sample files are kept in %1.\n").arg(printable(folder.path)));
    return escaped ? ExitPartial : ExitOK;
}

const CommandRegistration registration(
    {QStringLiteral("demo"),
     QStringLiteral("demo [--keep FOLDER]"),
     QStringLiteral("Builds sample files and shows the suite at work on them."),
     runDemo,
     {{QStringLiteral("--keep"), QStringLiteral("Works in FOLDER (new or empty) and leaves the files there."),
       QStringLiteral("FOLDER")}}});

} // namespace
} // namespace Tarnwick::Cli
