#pragma once

#include <QIcon>
#include <QWidget>
#include <memory>

#include "app/previews/TWPreviewContent.h"

class AKItem;
class QAudioOutput;
class QBuffer;
class QLabel;
class QMediaPlayer;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVideoWidget;
class TWImageView;
class TWInertTextBrowser;
class TWKeyValueHighlighter;

// What the preview shows of a package itself.
struct TWPreviewDocumentFacts {
    QString name;
    QString kind;
    qint64 size = -1;
    QIcon icon;
};

// The preview pane shared by the column browser, the Inspector and the Quick Look panel. It
// shows an archive item by its file type: pictures (textures through Pixmora) with their
// facts, text (key-value formats coloured), HTML that loads nothing, sounds and movies played
// from memory. Entries are read on the preview pool; one above the size cap shows its facts
// and a button that reads it anyway.
//
// The owner keeps the represented item alive: it clears the pane before the item's package
// closes (the package waits for reads still running).
class TWPreviewViewController : public QWidget {
    Q_OBJECT
public:
    explicit TWPreviewViewController(QWidget* parent = nullptr);
    ~TWPreviewViewController() override;

    bool isQuickLookPanel() const { return isQuickLookPanel_; }
    void setQuickLookPanel(bool quickLook);
    qint64 sizeCap() const { return sizeCap_; }
    void setSizeCap(qint64 bytes) { sizeCap_ = bytes; }

    // The represented object: an item, a package or nothing.
    void setItem(AKItem* item);
    void setDocument(const TWPreviewDocumentFacts& facts);
    void clear();
    AKItem* item() const { return item_; }

    // What is shown (for the panels, tests and screenshots).
    TWPreviewContent::Pane currentPane() const;
    bool isLoading() const { return loading_; }
    bool isTooLarge() const { return tooLarge_; }
    QImage shownImage() const;
    QString factsText() const;
    QString shownText() const;
    TWInertTextBrowser* webView() const { return webView_; }
    QPlainTextEdit* textView() const { return textView_; }
    TWKeyValueHighlighter* highlighter() const { return highlighter_; }
    QMediaPlayer* player() const { return player_; }
    QPushButton* previewAnywayButton() const { return previewAnyway_; }
    QString soundButtonImageName() const { return soundButtonImage_; }

    bool isPlayingSound() const;

public slots:
    void togglePlaySound();
    // Reads an item above the size cap all the same.
    void previewAnyway();

signals:
    // A read finished and its content is shown (or the item showed without reading).
    void previewShown();

private:
    QWidget* buildImagePane();
    QWidget* buildMediaPane(bool movie);
    QWidget* buildTextPane();
    QWidget* buildWebPane();
    void stopMedia();
    void startLoading(bool ignoreCap);
    void showContent(const TWPreviewContent& content);
    void showIconAndFacts(const QIcon& icon, const QStringList& facts);
    void showPane(TWPreviewContent::Pane pane);
    QStringList itemFacts() const;
    void setSoundButtonImage(const QString& name);
    void updatePosition();

    bool isQuickLookPanel_ = false;
    qint64 sizeCap_ = TWPreviewLoading::DefaultSizeCap;
    AKItem* item_ = nullptr;
    quint64 generation_ = 0;
    bool loading_ = false;
    bool tooLarge_ = false;

    QStackedWidget* box_;
    QWidget* imageViewView_ = nullptr;
    TWImageView* imageView_ = nullptr;
    QLabel* factsField_ = nullptr;
    QPushButton* previewAnyway_ = nullptr;
    QWidget* soundViewView_ = nullptr;
    QWidget* movieViewView_ = nullptr;
    QVideoWidget* videoView_ = nullptr;
    QWidget* textViewView_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    TWKeyValueHighlighter* highlighter_ = nullptr;
    QWidget* webViewView_ = nullptr;
    TWInertTextBrowser* webView_ = nullptr;
    QList<QToolButton*> playButtons_;
    QList<QSlider*> positionSliders_;
    QString soundButtonImage_ = QStringLiteral("play");

    QMediaPlayer* player_;
    QAudioOutput* audioOutput_ = nullptr;
    std::unique_ptr<QBuffer> mediaBuffer_;
    QByteArray mediaBytes_;
};
