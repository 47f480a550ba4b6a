#pragma once

#include <QDateTime>
#include <QVariant>

#include "app/auxiliary/TWAuxiliaryWindows.h"

class QLabel;
class TWInspectorView;
class TWPreviewViewController;
class TWSelfExpandingTextField;
struct TWNotification;

// The Inspector: a floating panel that describes the selection of the front archive
// document: the package when nothing is selected, one item, or a summary of several. Only the
// closing of the document it describes blanks it.
class TWInspectorController : public TWAuxiliaryWindowController {
    Q_OBJECT
public:
    explicit TWInspectorController(QObject* parent = nullptr);
    ~TWInspectorController() override;

    void showWindow() override;
    QWidget* window() const override;
    void selectedItemsDidChange(const TWNotification& notification);

    // The values shown (the size fields hold numbers, the date field a date; "--" is shown
    // for a missing value).
    QString title() const;
    QString name() const;
    QString kind() const;
    QString where() const;
    QVariant sizeValue() const { return sizeValue_; }
    QString sizeText() const;
    QString headerSizeText() const;
    QDateTime dateModified() const { return dateModified_; }
    QString dateText() const;
    QString representedFile() const;
    QImage icon() const;
    TWPreviewViewController* previewViewController() const { return previewViewController_; }
    TWInspectorView* previewPane() const { return previewPane_; }

private:
    void windowWillClose();
    void showNothing();
    void setFields(const QString& name, const QString& kind, const QString& where, const QVariant& size,
                   const QDateTime& date, const QImage& icon);

    QWidget* window_;
    QLabel* iconImageView_;
    QLabel* nameField_;
    QLabel* headerSizeField_;
    QLabel* dateModifiedField_;
    QLabel* kindField_;
    QLabel* sizeField_;
    TWSelfExpandingTextField* whereField_;
    TWInspectorView* generalPane_;
    TWInspectorView* previewPane_;
    TWPreviewViewController* previewViewController_;
    QVariant sizeValue_;
    QDateTime dateModified_;
    QImage icon_;
    const void* documentIdentity_ = nullptr; // compared with closing notifications, never used
};
