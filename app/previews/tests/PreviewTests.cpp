// The preview pane offscreen: textures with their facts, the text fallback and key-value
// colouring, HTML that loads nothing, a sound played to its end, media told by content, and
// entries above the size cap.
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "PreviewFixtures.h"
#include "app/previews/TWInertTextBrowser.h"
#include "app/previews/TWKeyValueHighlighter.h"
#include "app/previews/TWPreviewContent.h"
#include "app/previews/TWPreviewReads.h"
#include "app/previews/TWPreviewViewController.h"
#include "archive/AKArchiveFile.h"
#include "archive/AKFolder.h"
#include "app/TWApplicationSetup.h"

using namespace PreviewFixtures;

namespace {

// Every test gets its own package, written to a temporary folder and opened, and a preview pane
// already on screen. Tests fetch entries with item() and bring them into the pane with show(). The
// order of the members matters: they are destroyed from last to first, so the pane goes before the
// archive whose items it holds, and the archive goes before the folder with its file.
class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        TWApplicationSetup::configure(); // the icon theme
        // The picture has to exist before the package is written, because its path is put into
        // docs/page.html. It is pure red so that the HTML test can find it by colour if it is ever
        // drawn.
        redImage_ = folder_.path(QStringLiteral("red.png"));
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(redImage_));
        archive_ = AKArchiveFile::archiveFileWithContentsOfFile(writePreviewVPK(folder_, redImage_),
                                                                AKArchiveFileDefaultMode, true, {});
        ASSERT_TRUE(archive_ && archive_->items());
        preview_.resize(400, 400);
        preview_.show();
    }
    // The pane lets go of its item first, then the reads still running on the archive are waited
    // for, since the archive is destroyed right after this and a read must not outlive it.
    void TearDown() override {
        preview_.clear();
        TWPreviewReads::waitForReadsOf(archive_.get());
    }
    // A missing path is recorded as a failure but still returns null, because a fatal assertion
    // cannot be used in a function that returns a value.
    AKItem* item(const char* path) {
        AKItem* found = archive_->itemAtPath(QLatin1String(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Shows the item and waits until its content is in place.
    bool show(AKItem* shown) {
        // The spy has to exist before setItem(), since some items are shown without a read and may
        // signal during that call. Such a signal is already in the list, and waiting for another
        // would run into the ten-second limit. False means that nothing was shown in that time.
        QSignalSpy done(&preview_, &TWPreviewViewController::previewShown);
        preview_.setItem(shown);
        return !done.isEmpty() || done.wait(10000);
    }

    ArchiveFixtures::Folder folder_;
    QString redImage_;
    std::unique_ptr<AKArchiveFile> archive_;
    TWPreviewViewController preview_;
};

} // namespace

TEST_F(Preview, TextureFillsTheFivePreviewStringsAndShowsItsPicture) {
    AKItem* texture = item("materials/wall.vtf");
    ASSERT_EQ(texture->fileType(), AKItemImageFileType) << texture->type().toStdString();
    ASSERT_TRUE(show(texture));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::ImagePane);
    EXPECT_EQ(texture->dimensions(), QStringLiteral("64 x 32"));
    EXPECT_EQ(texture->version(), QStringLiteral("7.2"));
    EXPECT_EQ(texture->compression(), QStringLiteral("DXT5"));
    EXPECT_EQ(texture->hasAlpha(), QStringLiteral("Yes"));
    EXPECT_EQ(texture->hasMipmaps(), QStringLiteral("No"));
    // The pane also shows icons as pictures, so being in the image pane proves little; the exact
    // 64 by 32 size is what tells the decoded texture from an icon.
    EXPECT_EQ(preview_.shownImage().size(), QSize(64, 32)) << "the texture, not its icon";
    EXPECT_TRUE(preview_.factsText().contains(QStringLiteral("Compression: DXT5")));
}

TEST_F(Preview, TextFallsBackToLatin1AndKeyValueFormatsAreColoured) {
    // In the Latin-1 file the byte 0xE9 is followed by a space, which is not valid UTF-8, so the
    // expected text can only come from the fallback, where 0xE9 is é and 0xEF is ï.
    const struct {
        const char* path;
        QString text;
        bool keyValues;
    } cases[] = {
        {"docs/latin1.txt", QStringLiteral("caf\u00e9 na\u00efve"), false},
        {"materials/wall.vmt", QString::fromLatin1(MaterialText), true},
    };
    // The order counts: the plain text comes first and must have no highlighter, and the material
    // comes last so that its document and highlighter are still in the pane for the colour checks
    // below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(show(item(c.path)));
        EXPECT_EQ(preview_.currentPane(), TWPreviewContent::TextPane);
        EXPECT_EQ(preview_.shownText(), c.text);
        EXPECT_EQ(preview_.highlighter() != nullptr, c.keyValues);
    }
    // The material's first line is a key, its second token on line 3 a value, the comment a comment.
    TWKeyValueHighlighter* highlighter = preview_.highlighter();
    ASSERT_NE(highlighter, nullptr);
    // A syntax highlighter puts its colours in the layout of each block, not in the document's own
    // character formats, so they are looked up there. The result is the colour of the range that
    // covers the token's first character. A token that is not found gives position -1, which no
    // range covers, and so an invalid colour. Blocks count from 0, so the third line is block 2.
    auto colourAt = [&](int blockNumber, const QString& token) {
        const QTextBlock block = preview_.textView()->document()->findBlockByNumber(blockNumber);
        const int at = int(block.text().indexOf(token));
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.start <= at && at < range.start + range.length) return range.format.foreground().color();
        return QColor();
    };
    using Role = TWKeyValueHighlighter;
    EXPECT_EQ(colourAt(0, QStringLiteral("Lightmapped")), highlighter->formatFor(Role::Key).foreground().color());
    EXPECT_EQ(colourAt(1, QStringLiteral("{")), highlighter->formatFor(Role::Brace).foreground().color());
    EXPECT_EQ(colourAt(2, QStringLiteral("$basetexture")), highlighter->formatFor(Role::Key).foreground().color());
    EXPECT_EQ(colourAt(2, QStringLiteral("brick/wall")), highlighter->formatFor(Role::Value).foreground().color());
    EXPECT_EQ(colourAt(2, QStringLiteral("the wall")), highlighter->formatFor(Role::Comment).foreground().color());
    EXPECT_EQ(colourAt(3, QStringLiteral("WIN32")), highlighter->formatFor(Role::Condition).foreground().color());
    // The condition stands between the key and its value on this line, so this also checks that
    // the value is still recognised after it. The token includes its quote, so the quote itself
    // must have the value's colour.
    EXPECT_EQ(colourAt(3, QStringLiteral("\"brick\"")), highlighter->formatFor(Role::Value).foreground().color());
}

// For vmt, vdf and res the extension decides alone, even with empty text, and its case does not
// matter. A txt file counts only when a name followed by a brace opens it, with comments skipped.
// Another extension such as cfg does not count even if its text has that shape.
TEST(PreviewKeyValueText, IsToldByExtensionOrByAnOpeningBraceInATxt) {
    const struct {
        const char* extension;
        const char* text;
        bool keyValues;
    } cases[] = {
        {"vmt", "anything", true},
        {"VDF", "", true},
        {"res", "", true},
        {"txt", "// a comment\n\"AddonInfo\"\n{\n}", true},
        {"txt", "lang { }", true},
        {"txt", "Just some notes about the addon.", false},
        {"cfg", "\"a\" { }", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWPreviewLoading::isKeyValueText(QLatin1String(c.extension), QLatin1String(c.text)), c.keyValues)
            << c.extension << " " << c.text;
}

TEST_F(Preview, HtmlLoadsNoResourceOfAnyKind) {
    QList<QUrl> handled;
    // This provider serves the whole process and is the place where a request would arrive if the
    // page's own document let it through. It records the address and supplies nothing.
    QTextDocument::setDefaultResourceProvider([&handled](const QUrl& url) {
        handled << url;
        return QVariant();
    });
    // A relative stylesheet in the current folder would colour the page if it were read.
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.dir.path()));
    QFile css(QStringLiteral("x.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("p { color: red; }");
    css.close();
    ASSERT_TRUE(show(item("docs/page.html")));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::WebPane);
    EXPECT_TRUE(preview_.shownText().contains(QStringLiteral("Hello from a package")));
    QCoreApplication::processEvents();
    // Grabbing renders the viewport into an image, so the check covers what is really painted and
    // not just what the document reports.
    const QImage drawn = preview_.webView()->viewport()->grab().toImage();
    // The provider refers to a local list, so it must be gone before the test returns; the current
    // folder is put back for the tests that follow.
    QTextDocument::setDefaultResourceProvider(nullptr);
    QDir::setCurrent(previousFolder);

    EXPECT_TRUE(handled.isEmpty()) << "the process-wide resource handler was asked for " << handled.size();
    TWInertTextDocument* document = preview_.webView()->inertDocument();
    // The refusal proves that the page did ask for its stylesheet. Without it, an empty list of
    // handled addresses could simply mean that nothing had been requested.
    EXPECT_TRUE(document->refusedResources().contains(QUrl(QStringLiteral("x.css"))));
    for (const QUrl& url : {QUrl(QStringLiteral("file:///etc/passwd")), QUrl::fromLocalFile(redImage_)})
        EXPECT_FALSE(document->resource(QTextDocument::ImageResource, url).isValid()) << url.toString().toStdString();
    // Both the image and the stylesheet would paint pure red, so one scan for that exact colour
    // covers the two. It stops at the first hit.
    bool anyRed = false;
    for (int y = 0; y < drawn.height() && !anyRed; ++y)
        for (int x = 0; x < drawn.width() && !anyRed; ++x) anyRed = drawn.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_FALSE(anyRed) << "neither the image file nor the stylesheet was drawn";
}

TEST_F(Preview, WavePlaysToItsEndAndAFolderSwitchesBackToThePicture) {
    AKItem* sound = item("sound/beep.wav");
    ASSERT_TRUE(show(sound));
    ASSERT_EQ(preview_.currentPane(), TWPreviewContent::SoundPane);
    QSignalSpy status(preview_.player(), &QMediaPlayer::mediaStatusChanged);
    preview_.togglePlaySound();
    EXPECT_EQ(preview_.soundButtonImageName(), QStringLiteral("pause"));
    bool ended = false;
    // The status is read before each wait, so an end that has already been reached is not missed.
    // A wait returns at the next status change or after 500 ms, which limits the loop to about 20
    // seconds.
    for (int waits = 0; waits < 40 && !ended; ++waits) {
        ended = preview_.player()->mediaStatus() == QMediaPlayer::EndOfMedia;
        if (!ended) status.wait(500);
    }
    EXPECT_TRUE(ended) << "status " << int(preview_.player()->mediaStatus()) << ", error "
                       << preview_.player()->errorString().toStdString();
    EXPECT_EQ(preview_.soundButtonImageName(), QStringLiteral("play"));
    // 2,000 samples at 8,000 per second last 250 ms; the lower bound leaves room for a player that
    // reports a slightly shorter length.
    EXPECT_GE(preview_.player()->duration(), 200) << "2,000 samples at 8 kHz";

    ASSERT_TRUE(show(item("sound")));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::ImagePane);
    EXPECT_FALSE(preview_.shownImage().isNull()) << "the folder's icon";
}

TEST(PreviewMedia, SoundsAndMoviesAreToldByTheirBytes) {
    const auto sound = TWPreviewContent::SoundPane;
    const auto movie = TWPreviewContent::MoviePane;
    const auto image = TWPreviewContent::ImagePane;
    // For each recognised format the fallback is the opposite pane, so a pass can only come from
    // the bytes; for unknown or short data the fallback itself is expected. WAVE and AVI differ
    // only in bytes 8 to 11, and MP4 and M4A only in the four bytes after "ftyp". Those two
    // literals are split because the f would otherwise be read as part of the hex escape.
    const struct {
        const char* name;
        QByteArray bytes;
        TWPreviewContent::Pane fallback;
        TWPreviewContent::Pane pane;
    } cases[] = {
        {"wave", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), movie, sound},
        {"avi", QByteArray("RIFF\x10\0\0\0AVI LIST", 16), sound, movie},
        {"riff tag without riff", QByteArray("XXXX\x10\0\0\0WAVEfmt ", 16), image, image},
        {"mp3 with a tag", QByteArray("ID3\x03\0\0\0\0\0\0", 10), movie, sound},
        {"mp3 frame (a .wav named file)", QByteArray::fromHex("fffb904400000000"), movie, sound},
        {"ogg vorbis", QByteArray("OggS\0\x02") + QByteArray(22, '\0') + "\x01vorbis", movie, sound},
        {"ogg theora", QByteArray("OggS\0\x02") + QByteArray(22, '\0') + "\x80theora", sound, movie},
        {"mp4", QByteArray("\0\0\0\x18" "ftypisom", 12), sound, movie},
        {"m4a", QByteArray("\0\0\0\x18" "ftypM4A ", 12), movie, sound},
        {"webm", QByteArray::fromHex("1a45dfa39f4286"), sound, movie},
        {"nothing known", QByteArray("plain bytes here"), sound, sound},
        {"too short", QByteArray("RI"), movie, movie},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWPreviewLoading::mediaPaneForData(c.bytes, c.fallback), c.pane) << c.name;
}

TEST_F(Preview, AnEntryAboveTheCapShowsItsFactsAndReadsOnlyWhenAsked) {
    // The entry holds 4,096 bytes, four times this cap, so showing it must stop at the facts.
    preview_.setSizeCap(1024);
    AKItem* big = item("docs/big.txt");
    ASSERT_TRUE(show(big));
    EXPECT_TRUE(preview_.isTooLarge());
    EXPECT_FALSE(preview_.isLoading());
    EXPECT_EQ(TWPreviewReads::readsInFlight(archive_.get()), 0) << "nothing is read";
    EXPECT_FALSE(preview_.previewAnywayButton()->isHidden());
    EXPECT_TRUE(preview_.factsText().contains(QStringLiteral("big.txt")));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::TooLargePane);

    // A new spy leaves out the signal sent when the facts were shown, so the wait below ends only
    // with the content that the button asked for.
    QSignalSpy done(&preview_, &TWPreviewViewController::previewShown);
    preview_.previewAnywayButton()->click();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::TextPane);
    EXPECT_EQ(preview_.shownText(), QString(4096, QLatin1Char('x')));
}

TEST_F(Preview, AResultForAnEarlierItemNeverReplacesTheLaterOne) {
    // The texture is set without waiting, so its read may still be running when the text replaces
    // it.
    preview_.setItem(item("materials/wall.vtf"));
    ASSERT_TRUE(show(item("docs/latin1.txt")));
    // Once the reads are finished and the queued events are handled, a late texture result has had
    // its chance to reach the pane; checking earlier could pass merely because it had not arrived.
    TWPreviewReads::waitForReadsOf(archive_.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::TextPane);
    EXPECT_EQ(preview_.item(), archive_->itemAtPath(QStringLiteral("docs/latin1.txt")));
}

TEST_F(Preview, AnEntryThatCannotBeExtractedKeepsThePaneAndShowsItsIcon) {
    const QString cachePath = ArchiveFixtures::writeCacheWithInvisibleFile(folder_);
    auto cache = AKArchiveFile::archiveFileWithContentsOfFile(cachePath, AKArchiveFileDefaultMode, true, {});
    ASSERT_TRUE(cache && cache->items());
    AKItem* locked = cache->itemAtPath(QStringLiteral("bin/locked.dll"));
    ASSERT_NE(locked, nullptr);
    ASSERT_EQ(locked->fileType(), AKItemNotExtractableFileType);
    // Text is shown first so that a kept pane can be recognised: had the locked file switched
    // panes as the folder does in the sound test, the image pane would be seen.
    ASSERT_TRUE(show(item("docs/latin1.txt")));
    ASSERT_EQ(preview_.currentPane(), TWPreviewContent::TextPane);
    ASSERT_TRUE(show(locked));
    EXPECT_EQ(preview_.currentPane(), TWPreviewContent::TextPane);
    EXPECT_FALSE(preview_.isLoading());
    EXPECT_FALSE(preview_.shownImage().isNull()) << "its picture is its icon";
    EXPECT_TRUE(preview_.factsText().contains(QStringLiteral("locked.dll")));
    // The second archive is local and is destroyed when this body ends, before TearDown() runs, so
    // the pane must drop its item here.
    preview_.clear();
}
