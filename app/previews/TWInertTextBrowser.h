#pragma once

#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

// An HTML view for content from packages that loads nothing: no network, no file: and no
// relative resources. Every resource the page asks for is refused and remembered, and links
// are not followed.
class TWInertTextDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit TWInertTextDocument(QObject* parent = nullptr);
    QList<QUrl> refusedResources() const { return refused_; }
    void forgetRefusedResources() { refused_.clear(); }
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QList<QUrl> refused_;
};

class TWInertTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TWInertTextBrowser(QWidget* parent = nullptr);
    TWInertTextDocument* inertDocument() const { return document_; }
    void showHtml(const QString& html);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    TWInertTextDocument* document_;
};
