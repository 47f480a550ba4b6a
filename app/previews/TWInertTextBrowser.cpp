#include "app/previews/TWInertTextBrowser.h"

TWInertTextDocument::TWInertTextDocument(QObject* parent) : QTextDocument(parent) {
    // A provider of our own, so a process-wide default provider is never asked either.
    setResourceProvider([this](const QUrl& name) {
        refused_ << name;
        return QVariant();
    });
}

QVariant TWInertTextDocument::loadResource(int, const QUrl& name) {
    // QTextDocument's own loader reads local files; never hand a request on.
    refused_ << name;
    return {};
}

TWInertTextBrowser::TWInertTextBrowser(QWidget* parent)
    : QTextBrowser(parent), document_(new TWInertTextDocument(this)) {
    setDocument(document_);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    setReadOnly(true);
}

void TWInertTextBrowser::showHtml(const QString& html) {
    document_->forgetRefusedResources();
    document_->clear();
    document_->setBaseUrl(QUrl());
    document_->setHtml(html);
}

QVariant TWInertTextBrowser::loadResource(int type, const QUrl& name) {
    return document_->loadResource(type, name);
}
