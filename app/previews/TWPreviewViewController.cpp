/*
 * Shows one item or package at a time in a stack of five panes, filled from content made on the
 * preview pool. setItem() clears the pane and shows the icon and facts at once; startLoading()
 * then either stops at the size cap or queues a read, whose result showContent() puts into the
 * matching pane. clear() raises a generation number, and a read finishing under an older number is
 * dropped. One player serves both the sound and the movie pane from a buffer over bytes held here,
 * so stopMedia() detaches it before those bytes go.
 */
#include "app/previews/TWPreviewViewController.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QApplication>
#include <QFontDatabase>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "app/documents/archive/TWItemIcons.h"
#include "app/previews/TWImageView.h"
#include "app/previews/TWInertTextBrowser.h"
#include "app/previews/TWKeyValueHighlighter.h"
#include "app/previews/TWPreviewReads.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKItem.h"

namespace {

QString sizeText(qint64 size) {
    return TWFileSizeFormatter().stringForObjectValue(QVariant::fromValue<qint64>(size));
}

// Any name but "pause" gives the play icon.
QIcon buttonIcon(const QString& name) {
    return QIcon::fromTheme(name == QLatin1String("pause") ? QStringLiteral("media-playback-pause")
                                                           : QStringLiteral("media-playback-start"));
}

} // namespace

TWPreviewViewController::TWPreviewViewController(QWidget* parent)
    : QWidget(parent), box_(new QStackedWidget(this)), player_(new QMediaPlayer(this)) {
    setObjectName(QStringLiteral("TWHLColumnPreviewView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    // The panes in TWPreviewContent::Pane order; the too-large pane is the image pane.
    box_->addWidget(imageViewView_ = buildImagePane());
    box_->addWidget(soundViewView_ = buildMediaPane(false));
    box_->addWidget(movieViewView_ = buildMediaPane(true));
    box_->addWidget(textViewView_ = buildTextPane());
    box_->addWidget(webViewView_ = buildWebPane());

    audioOutput_ = new QAudioOutput(this);
    player_->setAudioOutput(audioOutput_);
    // videoView_ is set by buildMediaPane(true), so the panes have to be built before this.
    player_->setVideoOutput(videoView_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) setSoundButtonImage(QStringLiteral("play"));
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        setSoundButtonImage(state == QMediaPlayer::PlayingState ? QStringLiteral("pause") : QStringLiteral("play"));
    });
    connect(player_, &QMediaPlayer::positionChanged, this, &TWPreviewViewController::updatePosition);
    connect(player_, &QMediaPlayer::durationChanged, this, &TWPreviewViewController::updatePosition);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& reason) {
        qWarning("[TWPreviewViewController player] %s", qPrintable(reason));
        setSoundButtonImage(QStringLiteral("play"));
    });
    // Comes last, since it reaches into the image pane, the player and the play buttons made
    // above.
    clear();
}

// The buffer and its bytes are members and die before the child player does, so the player has to
// let go of them here.
TWPreviewViewController::~TWPreviewViewController() { stopMedia(); }

QWidget* TWPreviewViewController::buildImagePane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    imageView_ = new TWImageView(pane);
    imageView_->setKeepsAspectRatio(true);
    imageView_->setImage({});
    factsField_ = new QLabel(pane);
    factsField_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    factsField_->setWordWrap(true);
    factsField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewAnyway_ = new QPushButton(tr("Preview Anyway"), pane);
    previewAnyway_->setVisible(false);
    connect(previewAnyway_, &QPushButton::clicked, this, &TWPreviewViewController::previewAnyway);
    layout->addWidget(imageView_, 1);
    layout->addWidget(factsField_);
    layout->addWidget(previewAnyway_, 0, Qt::AlignHCenter);
    return pane;
}

// Builds the sound or the movie pane; they differ only in what stands above the controls. Both add
// their button and slider to the shared lists, so the two sets of controls follow the one player
// together.
QWidget* TWPreviewViewController::buildMediaPane(bool movie) {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    if (movie) {
        videoView_ = new QVideoWidget(pane);
        videoView_->setMinimumSize(160, 120);
        layout->addWidget(videoView_, 1);
    } else {
        auto* picture = new TWImageView(pane);
        picture->setKeepsAspectRatio(true);
        layout->addWidget(picture, 1);
    }
    auto* controls = new QHBoxLayout;
    auto* play = new QToolButton(pane);
    play->setIcon(buttonIcon(QStringLiteral("play")));
    play->setToolTip(tr("Play"));
    connect(play, &QToolButton::clicked, this, &TWPreviewViewController::togglePlaySound);
    auto* position = new QSlider(Qt::Horizontal, pane);
    // sliderMoved comes only from the user's dragging, so the setValue() calls in updatePosition()
    // do not seek the player.
    connect(position, &QSlider::sliderMoved, player_, [this](int value) { player_->setPosition(value); });
    controls->addWidget(play);
    controls->addWidget(position, 1);
    layout->addLayout(controls);
    playButtons_ << play;
    positionSliders_ << position;
    return pane;
}

QWidget* TWPreviewViewController::buildTextPane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new QPlainTextEdit(pane);
    textView_->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The small size of the interface's font.
    font.setPointSizeF(std::max(7.0, QApplication::font().pointSizeF() * 0.85));
    textView_->setFont(font);
    // Materials indent with tabs; four columns keep their values in a narrow column.
    textView_->setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(textView_);
    return pane;
}

QWidget* TWPreviewViewController::buildWebPane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    webView_ = new TWInertTextBrowser(pane);
    layout->addWidget(webView_);
    return pane;
}

void TWPreviewViewController::setQuickLookPanel(bool quickLook) {
    isQuickLookPanel_ = quickLook;
    setObjectName(quickLook ? QStringLiteral("TWQuickLookPreviewView") : QStringLiteral("TWHLColumnPreviewView"));
}

// The image pane also serves items above the cap, so for that widget tooLarge_ tells the two cases
// apart.
TWPreviewContent::Pane TWPreviewViewController::currentPane() const {
    if (box_->currentWidget() == soundViewView_) return TWPreviewContent::SoundPane;
    if (box_->currentWidget() == movieViewView_) return TWPreviewContent::MoviePane;
    if (box_->currentWidget() == textViewView_) return TWPreviewContent::TextPane;
    if (box_->currentWidget() == webViewView_) return TWPreviewContent::WebPane;
    return tooLarge_ ? TWPreviewContent::TooLargePane : TWPreviewContent::ImagePane;
}

void TWPreviewViewController::showPane(TWPreviewContent::Pane pane) {
    // Indexed by the enum's value: TooLargePane is 5 and finds the image pane a second time. A new
    // or reordered Pane value needs the same change here.
    QWidget* const panes[] = {imageViewView_, soundViewView_, movieViewView_, textViewView_, webViewView_, imageViewView_};
    box_->setCurrentWidget(panes[pane]);
}

QImage TWPreviewViewController::shownImage() const { return imageView_->image(); }
QString TWPreviewViewController::factsText() const { return factsField_->text(); }
QString TWPreviewViewController::shownText() const {
    if (box_->currentWidget() == webViewView_) return webView_->toPlainText();
    return textView_->toPlainText();
}

bool TWPreviewViewController::isPlayingSound() const { return player_->playbackState() == QMediaPlayer::PlayingState; }

// Takes the media down from the outside in: the player lets go of the buffer, then the buffer
// goes, then the bytes it points to. Freeing either one earlier would leave the player or the
// buffer reading released memory.
void TWPreviewViewController::stopMedia() {
    player_->stop();
    player_->setSourceDevice(nullptr);
    mediaBuffer_.reset();
    mediaBytes_.clear();
    setSoundButtonImage(QStringLiteral("play"));
}

void TWPreviewViewController::clear() {
    // Makes a read still under way stale: its finish handler compares numbers and drops the
    // result.
    ++generation_;
    stopMedia();
    item_ = nullptr;
    loading_ = tooLarge_ = false;
    previewAnyway_->setVisible(false);
    imageView_->setImage({});
    factsField_->clear();
    showPane(TWPreviewContent::ImagePane);
}

void TWPreviewViewController::setDocument(const TWPreviewDocumentFacts& facts) {
    clear();
    showIconAndFacts(facts.icon, {facts.name, facts.kind, sizeText(facts.size)});
    emit previewShown();
}

// Needs a represented item. A negative size, as a folder has, gives no size line, and texture
// facts that are still empty are left out.
QStringList TWPreviewViewController::itemFacts() const {
    QStringList facts = {item_->name(), item_->kind()};
    if (item_->size() >= 0) facts << sizeText(item_->size());
    const std::pair<QString, QString> textureFacts[] = {
        {tr("Dimensions"), item_->dimensions()}, {tr("Version"), item_->version()},
        {tr("Compression"), item_->compression()}, {tr("Alpha"), item_->hasAlpha()},
        {tr("Mipmaps"), item_->hasMipmaps()},
    };
    for (const auto& [label, value] : textureFacts)
        if (!value.isEmpty()) facts << tr("%1: %2").arg(label, value);
    return facts;
}

void TWPreviewViewController::showIconAndFacts(const QIcon& icon, const QStringList& facts) {
    imageView_->setImage(icon.pixmap(128, 128).toImage());
    factsField_->setText(facts.join(QLatin1Char('\n')));
}

void TWPreviewViewController::setItem(AKItem* item) {
    if (!item) {
        clear();
        emit previewShown();
        return;
    }
    // Taken before clear(), which switches to the image pane and resets tooLarge_.
    const TWPreviewContent::Pane keptPane = currentPane();
    clear();
    item_ = item;
    showIconAndFacts(TWItemIcons::iconForItem(*item), itemFacts());
    const unsigned type = item->fileType();
    if (type == AKItemUnknownFileType || type == AKItemNotExtractableFileType) {
        // Nothing to read: the pane stays, its picture is the item's icon.
        showPane(keptPane == TWPreviewContent::TooLargePane ? TWPreviewContent::ImagePane : keptPane);
        emit previewShown();
        return;
    }
    // Shown by icon and facts alone, on the image pane that clear() has left in front; nothing is
    // read.
    if (type == AKItemOtherFileType) {
        emit previewShown();
        return;
    }
    startLoading(false);
}

void TWPreviewViewController::previewAnyway() {
    // Does nothing unless the shown item was held back by the cap, so a second call cannot start a
    // second read.
    if (!item_ || !tooLarge_) return;
    tooLarge_ = false;
    previewAnyway_->setVisible(false);
    startLoading(true);
}

void TWPreviewViewController::startLoading(bool ignoreCap) {
    // Only sizes above the cap are held back: with the default of 64 MiB, an item of 67108864
    // bytes is read and one of 67108865 is not. An unknown size of -1 passes too.
    if (!ignoreCap && item_->size() > sizeCap_) {
        tooLarge_ = true;
        factsField_->setText(factsField_->text() + QLatin1Char('\n') +
                             tr("Too large to preview at once (over %1).").arg(sizeText(sizeCap_)));
        previewAnyway_->setVisible(true);
        showPane(TWPreviewContent::ImagePane);
        emit previewShown();
        return;
    }
    loading_ = true;
    // The number this read belongs to. If item A starts loading at 5 and the user moves on to B,
    // clear() makes it 6, and A's result is dropped when it arrives.
    const quint64 generation = generation_;
    const AKItem* item = item_;
    // Shared by the worker and the finish handler, so the worker still has somewhere to write if
    // this widget is destroyed during the read. The GUI thread looks at it only after the future
    // has finished.
    auto result = std::make_shared<TWPreviewContent>();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, generation, result] {
        // Done before the generation test, so the watchers of stale reads are deleted as well.
        watcher->deleteLater();
        if (generation != generation_) return; // another object is shown by now
        loading_ = false;
        showContent(*result);
        emit previewShown();
    });
    // The worker captures the item and the result but not this widget. Counting the read against
    // the item's container is what lets the package's owner wait before the item goes away.
    watcher->setFuture(TWPreviewReads::run(item->container(), [item, result] { *result = TWPreviewLoading::load(*item); }));
}

// Runs on the GUI thread for the item still represented. It fills the pane first and brings it to
// the front last.
void TWPreviewViewController::showContent(const TWPreviewContent& content) {
    switch (content.pane) {
    case TWPreviewContent::ImagePane:
    case TWPreviewContent::TooLargePane:
        // The setters come before itemFacts() below, which reads these values back from the item.
        // Empty facts leave what the item already has.
        if (!content.dimensions.isEmpty()) item_->setDimensions(content.dimensions);
        if (!content.version.isEmpty()) item_->setVersion(content.version);
        if (!content.compression.isEmpty()) item_->setCompression(content.compression);
        if (!content.hasAlpha.isEmpty()) item_->setAlpha(content.hasAlpha);
        if (!content.hasMipmaps.isEmpty()) item_->setHasMipmaps(content.hasMipmaps);
        // Without a decoded picture, the icon set by setItem() stays.
        if (!content.image.isNull()) imageView_->setImage(content.image);
        factsField_->setText(itemFacts().join(QLatin1Char('\n')));
        break;
    case TWPreviewContent::TextPane:
        // Removed before the new text is set, so the old highlighter does not colour text that may
        // be plain or too long for it.
        delete highlighter_;
        highlighter_ = nullptr;
        textView_->setPlainText(content.text);
        if (content.isKeyValueText) {
            highlighter_ = new TWKeyValueHighlighter(textView_->document());
            highlighter_->rehighlight(); // at once, not on the next turn of the event loop
        }
        break;
    case TWPreviewContent::WebPane:
        webView_->showHtml(content.text);
        break;
    case TWPreviewContent::SoundPane:
    case TWPreviewContent::MoviePane:
        mediaBytes_ = content.media;
        // QBuffer works on mediaBytes_ itself, so the bytes must stay unchanged until stopMedia()
        // has detached the player. No older buffer is in use here, since setItem() cleared it
        // before loading.
        mediaBuffer_ = std::make_unique<QBuffer>(&mediaBytes_);
        mediaBuffer_->open(QIODevice::ReadOnly);
        // The name only hints the container to the back end; the bytes decide.
        player_->setSourceDevice(mediaBuffer_.get(), QUrl(QStringLiteral("preview:") + item_->name()));
        break;
    }
    showPane(content.pane);
}

void TWPreviewViewController::togglePlaySound() {
    // There is a buffer only while a sound or movie is loaded; without one the button does
    // nothing.
    if (!mediaBuffer_) return;
    if (isPlayingSound()) {
        player_->pause();
        setSoundButtonImage(QStringLiteral("play"));
    } else {
        player_->play();
        setSoundButtonImage(QStringLiteral("pause"));
    }
}

void TWPreviewViewController::setSoundButtonImage(const QString& name) {
    soundButtonImage_ = name;
    // Changes the buttons of both media panes, including the one not in front.
    for (QToolButton* button : std::as_const(playButtons_)) {
        button->setIcon(buttonIcon(name));
        button->setToolTip(name == QLatin1String("pause") ? tr("Pause") : tr("Play"));
    }
}

void TWPreviewViewController::updatePosition() {
    for (QSlider* slider : std::as_const(positionSliders_)) {
        // A slider being dragged is left alone, or playback would pull it from under the user's
        // hand.
        if (slider->isSliderDown()) continue;
        // The range is set before the value, which would otherwise be cut to the old range. The
        // player counts 64-bit milliseconds and the slider takes an int, so both are capped at
        // INT_MAX, about 24.8 days.
        slider->setRange(0, int(std::min<qint64>(player_->duration(), INT_MAX)));
        slider->setValue(int(std::min<qint64>(player_->position(), INT_MAX)));
    }
}
