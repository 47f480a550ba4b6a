// `tarnwick demo [--keep FOLDER]`: shows the suite at work on sample files it makes itself:
// the contents by product code (see ../demo/DemoFiles.h), the packages by `tarnwick pack`.
#include "../Command.h"
#include "../demo/DemoFiles.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace Tarnwick::Cli {
namespace {

// Builds sample folders, a PAK and a picture, then runs the real commands on them in this process
// and shows each command line with its output. The work happens in a temporary folder or in the
// one given with --keep, which is made the current directory so the commands can use short
// relative names. The steps depend on one another: packages are made first, then inspected,
// searched and extracted. A failing command is reported and the demo goes on; the exit status
// reflects whether the check after extracting the PAK found an escaped file.
const QString Usage = QStringLiteral("usage: tarnwick demo [--keep FOLDER]");

// Makes the parent folders first, so callers can pass paths such as "maps/a.bsp" below a folder
// that does not exist yet. An existing file is replaced, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& contents) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Writes each (relative path, contents) below `folder`; false with a reason naming the file.
bool writeFiles(const QString& folder, const QList<QPair<QString, QByteArray>>& files, QString* reason) {
    // Stops at the first file that fails and leaves the earlier ones in place; `reason` is set
    // just in that case.
    for (const auto& [path, contents] : files)
        if (!writeFile(folder + QLatin1Char('/') + path, contents)) {
            *reason = QStringLiteral("cannot write %1").arg(folder + QLatin1Char('/') + path);
            return false;
        }
    return true;
}

// A small Source addon's folder: its description file, levels, a material and its texture, a
// sound and a page.
bool writeAddonFolder(const QString& folder, QString* reason) {
    // The texture is made before anything is written, so a failure here leaves no half-filled
    // folder, and its reason comes from textureFromPicture.
    const QByteArray texture = Demo::textureFromPicture(Demo::floorPicture(128, 128), reason);
    if (texture.isEmpty()) return false;
    // The contents feed later steps. The levels with no number, 2 and 10 show how names are
    // sorted, since plain text order would put sample_arena10 before sample_arena2, and
    // addonSteamAppID is what the second grep finds.
    return writeFiles(
        folder,
        {{QStringLiteral("addoninfo.txt"),
          "\"AddonInfo\"\n{\n\taddonTitle \"Tarnwick sample\"\n\taddonSteamAppID 550\n}\n"},
         {QStringLiteral("maps/sample_arena.bsp"), Demo::emptyLevel("sample_arena")},
         {QStringLiteral("maps/sample_arena2.bsp"), Demo::emptyLevel("sample_arena2")},
         {QStringLiteral("maps/sample_arena10.bsp"), Demo::emptyLevel("sample_arena10")},
         {QStringLiteral("materials/sample/floor.vmt"),
          "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"sample/floor\"\n}\n"},
         {QStringLiteral("materials/sample/floor.vtf"), texture},
         {QStringLiteral("sound/sample/bell.wav"), Demo::bellSound(0.4)},
         {QStringLiteral("scripts/sample_readme.html"), "<html><body><p>Sample addon</p></body></html>\n"}},
        reason);
}

// A game's content, large enough to fill several archives of a set.
bool writeContentFolder(const QString& folder, QString* reason) {
    QList<QPair<QString, QByteArray>> files;
    // Each size adds a texture and the material that names it. For 64 these are tile64.vtf and
    // tile64.vmt, whose $basetexture is "floors/tile64", a path below materials/ without the
    // extension.
    for (int size : {64, 128, 256}) {
        const QString name = QStringLiteral("materials/floors/tile%1").arg(size);
        const QByteArray texture = Demo::textureFromPicture(Demo::floorPicture(size, size), reason);
        if (texture.isEmpty()) return false;
        files.append({name + QStringLiteral(".vtf"), texture});
        files.append(
            {name + QStringLiteral(".vmt"), "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"floors/tile" +
                                                QByteArray::number(size) + "\"\n}\n"});
    }
    files.append({QStringLiteral("sound/ambient/chime.wav"), Demo::bellSound(1.5)});
    files.append({QStringLiteral("cfg/autoexec.cfg"), "sv_cheats 0\nhostname \"Tarnwick sample server\"\n"});
    return writeFiles(folder, files, reason);
}

// A package whose entry names try to climb out of the folder they are extracted to. No folder
// can hold such names, so it is made by hand.
bool writeHostilePackage(const QString& folder) {
    // Both climbing names end two levels above the folder they are extracted to: the second goes
    // into maps and then up three. The last entry is an ordinary name, so the package mixes both
    // kinds.
    return writeFile(folder + QStringLiteral("/hostile.pak"),
                     Demo::pakPackage({{"../../outside.txt", "escaped"},
                                       {"maps/../../../up.cfg", "escaped"},
                                       {"cfg/autoexec.cfg", "echo hello\n"}}));
}

// A picture with colour, a gradient and translucency, so conversions have something to show.
bool writePicture(const QString& path) {
    // The size keeps each channel within 0 to 255: x reaches 255 and y * 2 reaches 254. The left
    // half is opaque and the right half has alpha 128, so the pixel at x 200, y 100 is (200, 200,
    // 55, 128).
    QImage picture(256, 128, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x, y * 2, 255 - x, x < 128 ? 255 : 128));
    return picture.save(path);
}

void heading(const QString& text) {
    printOut(QStringLiteral("\n== %1\n").arg(text));
}

// Shows the command line, then runs it in this process.
void run(const QStringList& arguments) {
    // The words are joined with plain spaces and no quoting, for display; the command itself gets
    // the original list.
    printOut(QStringLiteral("\n$ tarnwick %1\n").arg(arguments.join(QLatin1Char(' '))));
    // Flushed so the command line appears ahead of whatever the command writes, even on standard
    // error.
    std::fflush(stdout);
    const int status = runCommandLine(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    // The status is shown to the reader and then dropped, so a failing step neither stops the demo
    // nor changes its own exit status.
    if (status != ExitOK) printOut(QStringLiteral("(exit status %1)\n").arg(status));
}

void showFolder(const QString& folder) {
    const QDir root(QFileInfo(folder).absoluteFilePath());
    QStringList paths;
    // Lists files at any depth, hidden ones included, so an unexpected dot file shows up too.
    // Folders are entered but not listed.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << root.relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to look the same from run to run.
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
    // Holds a value when no folder was asked for. Its destructor deletes the folder, so this
    // object has to outlive the last use of `path`, and its presence also selects the closing
    // message.
    std::optional<QTemporaryDir> temporary;
    QString path;
};

// Returns an empty string on success and otherwise the message for usageError.
QString prepareFolder(const QStringList& arguments, DemoFolder& folder) {
    QStringList operands = arguments;
    // Drops one "--" separator wherever it stands, so it is not counted as an operand.
    operands.removeOne(QStringLiteral("--"));
    if (operands.isEmpty()) {
        folder.temporary.emplace();
        if (!folder.temporary->isValid()) return QStringLiteral("cannot create a temporary folder");
        folder.path = folder.temporary->path();
        return {};
    }
    if (operands.size() != 2 || operands[0] != QLatin1String("--keep")) return Usage;
    const QString& kept = operands[1];
    // Hidden and system entries count as well, so a folder holding just a dot file is refused and
    // the demo does not mix its files with the user's.
    if (QFileInfo(kept).exists() &&
        !QDir(kept).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QStringLiteral("demo: %1 is not an empty folder").arg(printable(kept));
    if (!QDir().mkpath(kept)) return QStringLiteral("demo: cannot create the folder %1").arg(printable(kept));
    // Made absolute because runDemo changes the current directory, after which a relative path
    // would point elsewhere.
    folder.path = QDir(kept).absolutePath();
    return {};
}

int runDemo(const QStringList& arguments) {
    DemoFolder folder;
    if (const QString problem = prepareFolder(arguments, folder); !problem.isEmpty())
        return usageError(problem);
    printOut(QStringLiteral("Source Tarnwick %1 demo in %2\n")
                 .arg(QStringLiteral(TARNWICK_VERSION), printable(folder.path)));
    // This default covers writeHostilePackage, which reports failure without giving a reason; the
    // other two writers overwrite it.
    QString reason = QStringLiteral("the sample files could not be written");
    if (!writeAddonFolder(folder.path + QStringLiteral("/sample_addon"), &reason) ||
        !writeContentFolder(folder.path + QStringLiteral("/sample_content"), &reason) ||
        !writeHostilePackage(folder.path))
        return usageError(QStringLiteral("cannot write the sample files: %1").arg(reason));
    printOut(QStringLiteral(
        "Made two sample folders, an addon and a game's content, and a PAK whose names try to escape.\n"));
    // Remembered so the directory can be put back at the end. The commands below name their files
    // relative to the work folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path);

    heading(QStringLiteral("Making packages"));
    // No output is named here, yet later steps open sample_addon.vpk, so this has to come before
    // them.
    run({QStringLiteral("pack"), QStringLiteral("sample_addon"), QStringLiteral("--preload-ext"),
         QStringLiteral("vmt")});
    printOut(
        QStringLiteral("\nA game's content goes into a directory file and archives of a chosen size:\n"));
    // The name given is pak01.vpk, but the set is opened later through pak01_dir.vpk, its
    // directory file.
    run({QStringLiteral("pack"), QStringLiteral("sample_content"), QStringLiteral("-o"),
         QStringLiteral("pak01.vpk"), QStringLiteral("--split"), QStringLiteral("64K"),
         QStringLiteral("--version"), QStringLiteral("1")});

    heading(QStringLiteral("What a package is"));
    run({QStringLiteral("info"), QStringLiteral("sample_addon.vpk")});
    run({QStringLiteral("info"), QStringLiteral("pak01_dir.vpk")});

    heading(QStringLiteral("Its items, depth first, sorted by name as the archive views sort them"));
    run({QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("sample_addon.vpk")});
    run({QStringLiteral("list"), QStringLiteral("pak01_dir.vpk")});

    heading(QStringLiteral("Searching names and kinds, ignoring case"));
    // The levels are named in lower case, so "ARENA" finds them just because case is ignored.
    run({QStringLiteral("search"), QStringLiteral("sample_addon.vpk"), QStringLiteral("ARENA")});
    // No file or folder name in the sample addon contains "folder", so this search shows matching
    // by kind.
    run({QStringLiteral("search"), QStringLiteral("sample_addon.vpk"), QStringLiteral("folder")});

    heading(QStringLiteral("Searching inside the files, as grep does"));
    // The materials spell it "$basetexture", hence --ignore-case. The next search goes without it,
    // because "SteamAppID" appears in addoninfo.txt with that same case.
    run({QStringLiteral("grep"), QStringLiteral("--ignore-case"), QStringLiteral("BASETEXTURE"),
         QStringLiteral("pak01_dir.vpk")});
    run({QStringLiteral("grep"), QStringLiteral("--ext"), QStringLiteral("txt"), QStringLiteral("SteamAppID"),
         QStringLiteral("sample_addon.vpk")});

    heading(QStringLiteral("Extracting"));
    run({QStringLiteral("extract"), QStringLiteral("sample_addon.vpk"), QStringLiteral("-o"),
         QStringLiteral("out")});
    printOut(QStringLiteral("\nExtracting again keeps the existing files and writes unique names:\n"));
    // Must follow the full extraction into the same folder: unique names appear because
    // addoninfo.txt and the contents of scripts are already there.
    run({QStringLiteral("extract"), QStringLiteral("sample_addon.vpk"), QStringLiteral("-o"),
         QStringLiteral("out"), QStringLiteral("addoninfo.txt"), QStringLiteral("scripts")});
    showFolder(QStringLiteral("out"));

    heading(QStringLiteral("Hostile names never leave the destination"));
    run({QStringLiteral("list"), QStringLiteral("hostile.pak")});
    run({QStringLiteral("extract"), QStringLiteral("hostile.pak"), QStringLiteral("-o"),
         QStringLiteral("safe")});
    showFolder(QStringLiteral("safe"));
    // Paths here are relative to the work folder. "../../outside.txt" followed from safe/ comes
    // out at ../outside.txt, the first place looked at.
    const bool escaped = QFileInfo::exists(QStringLiteral("../outside.txt")) ||
                         QFileInfo::exists(QStringLiteral("outside.txt")) ||
                         QFileInfo::exists(QStringLiteral("up.cfg"));
    printOut(escaped ? QStringLiteral("Something escaped the destination!\n")
                     : QStringLiteral("Nothing was written outside safe/.\n"));

    heading(QStringLiteral("Textures"));
    // If the picture cannot be saved, for instance without a PNG writer, the four commands are
    // skipped because they all build on it.
    if (writePicture(QStringLiteral("gradient.png"))) {
        printOut(QStringLiteral("A 256x128 picture made for the demo becomes a compressed Valve texture "
                                "with mipmaps, and back:\n"));
        // DXT5 stores alpha as well as colour, so the translucent right half of the picture is
        // carried over.
        run({QStringLiteral("vtf"), QStringLiteral("create"), QStringLiteral("gradient.png"),
             QStringLiteral("gradient.vtf"), QStringLiteral("--format"), QStringLiteral("DXT5")});
        run({QStringLiteral("info"), QStringLiteral("gradient.vtf")});
        // Mipmap 1 is half the size in each direction, so back.png comes from a 128x64 level of
        // the 256x128 texture.
        run({QStringLiteral("convert"), QStringLiteral("gradient.vtf"), QStringLiteral("back.png"),
             QStringLiteral("--mipmap"), QStringLiteral("1")});
        run({QStringLiteral("info"), QStringLiteral("back.png")});
    }

    // Goes back before the temporary folder is deleted on return, so the process is not left
    // standing in a directory that no longer exists.
    QDir::setCurrent(previous);
    printOut(QStringLiteral("\nCommands available:\n"));
    // Read from the registered commands, so a newly registered one appears here without a change
    // to the demo.
    for (const Command& command : commands())
        if (command.name != QLatin1String("demo"))
            printOut(QStringLiteral("  tarnwick %1\n").arg(command.synopsis));
    // The text comes just ahead of the fact: a temporary folder is deleted when `folder` goes out
    // of scope as this function returns.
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
