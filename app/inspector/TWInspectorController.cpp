/*
 * Shows a floating window that describes the current selection: the package itself, one item, or a
 * total for several. Selection changes arrive as notifications, and selectedItemsDidChange chooses
 * the case and passes its values through setFields, so text, sizes, date and icon change together.
 * The document last described is remembered, which lets the window ignore the closing of another
 * one. Showing and closing the window both update a shared flag and a stored default before
 * telling observers.
 */
#include "app/inspector/TWInspectorController.h"

#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/documents/archive/TWHLDocument.h"
#include "app/documents/archive/TWItemIcons.h"
#include "app/inspector/TWInspectorView.h"
#include "app/previews/TWPreviewViewController.h"
#include "app/shell/TWDateFormatter.h"
#include "app/shell/TWFileSizeFormatter.h"
#include "archive/AKItem.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

namespace {

// Both keys must match those used by the sender of the selection notification; a missing one is
// read as nothing being selected.
const QString DocumentKey = QStringLiteral("TWSelectedItemsDocument");
const QString ItemsKey = QStringLiteral("TWSelectedItems");
const QString Missing = QStringLiteral("--");

// A tool window that reports its closing through a callback, so the controller hears of it however
// the window was closed.
class InspectorPanel : public QWidget {
public:
    explicit InspectorPanel(std::function<void()> willClose)
        : QWidget(nullptr, Qt::Tool | Qt::WindowCloseButtonHint), willClose_(std::move(willClose)) {
        // The window appears without taking the keyboard focus from the window the user is working
        // in.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // The callback runs only when the close was accepted; otherwise the window would be
        // recorded as closed while still on screen.
        if (event->isAccepted()) willClose_();
    }

private:
    std::function<void()> willClose_;
};

QString formattedSize(const QVariant& size) {
    const QString text = TWFileSizeFormatter().stringForObjectValue(size);
    // Only a null string becomes the placeholder; an empty but non-null text would be shown as it
    // is.
    return text.isNull() ? Missing : text;
}

QImage themeIcon(const char* name, const char* fallback) {
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    // The second name is tried only when the theme lacks the first. If both are absent the image
    // is null and the icon area stays blank.
    if (icon.isNull()) icon = QIcon::fromTheme(QLatin1String(fallback));
    return icon.pixmap(32, 32).toImage();
}

// The item's directory inside the package: its path without the last component.
QString folderInPackage(const AKItem& item) {
    const QString path = item.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/materials/a_floor.vtf" the last slash is at 10, which gives "/materials". For
    // "/readme" it is at 0 and for "readme" it is -1, and both give an empty string: the item lies
    // at the top of the package.
    return slash <= 0 ? QString() : path.left(slash);
}

} // namespace

// The window has no parent, so the controller deletes it itself. The callback captures this, which
// is sound because the window doesn't outlive the controller.
TWInspectorController::TWInspectorController(QObject* parent)
    : TWAuxiliaryWindowController(parent), window_(new InspectorPanel([this] { windowWillClose(); })) {
    window_->setObjectName(QStringLiteral("TWInspector"));
    auto* layout = new QVBoxLayout(window_);
    auto* header = new QHBoxLayout;
    iconImageView_ = new QLabel(window_);
    iconImageView_->setFixedSize(32, 32);
    nameField_ = new QLabel(window_);
    QFont bold = nameField_->font();
    bold.setBold(true);
    nameField_->setFont(bold);
    nameField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerSizeField_ = new QLabel(window_);
    header->addWidget(iconImageView_);
    auto* titles = new QVBoxLayout;
    titles->addWidget(nameField_);
    titles->addWidget(headerSizeField_);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    // Created without a parent, because it is handed to the pane below as its content.
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    kindField_ = new QLabel(general);
    sizeField_ = new QLabel(general);
    whereField_ = new TWSelfExpandingTextField(general);
    dateModifiedField_ = new QLabel(general);
    form->addRow(tr("Kind:"), kindField_);
    form->addRow(tr("Size:"), sizeField_);
    form->addRow(tr("Where:"), whereField_);
    form->addRow(tr("Modified:"), dateModifiedField_);
    generalPane_ = new TWInspectorView(tr("General:"), general, QStringLiteral("General"), window_);
    // Has to follow the creation of the pane, as the field is told which pane it sits in.
    whereField_->setInspectorView(generalPane_);
    layout->addWidget(generalPane_);

    previewViewController_ = new TWPreviewViewController;
    previewViewController_->setMinimumHeight(220);
    previewPane_ = new TWInspectorView(tr("Preview:"), previewViewController_, QStringLiteral("Preview"), window_);
    // The stretch of 1 gives spare height to the preview, while the general pane keeps what it
    // needs.
    layout->addWidget(previewPane_, 1);
    window_->resize(300, 560);

    // Registered without a particular sender, so the handler itself compares the sender where that
    // matters.
    TWNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("TWSelectedItemsDidChange"), nullptr,
                                                      [this](const TWNotification& note) { selectedItemsDidChange(note); });
    // Comes last because it writes to the labels and the preview made above.
    showNothing();
}

TWInspectorController::~TWInspectorController() {
    // The observer's callback captures this, so it is removed before anything is torn down.
    TWNotificationCenter::defaultCenter().removeObserver(this);
    // Deleting the window sends no close event, so windowWillClose isn't run and the stored
    // default keeps its value when the controller goes away with the window open.
    delete window_;
}

QWidget* TWInspectorController::window() const { return window_; }

void TWInspectorController::showWindow() {
    window_->show();
    window_->raise();
    // The flag and the default are set before the notification is posted, so an observer that
    // reads them sees the new state.
    TWAuxiliaryShownFlag(TWAuxiliaryKind::Inspector) = true;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::Inspector);
    TWUserDefaults::standardUserDefaults().setBool(true, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

void TWInspectorController::windowWillClose() {
    // The preview is emptied on closing, so it doesn't go on showing an item while the window is
    // hidden.
    previewViewController_->clear();
    TWAuxiliaryShownFlag(TWAuxiliaryKind::Inspector) = false;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::Inspector);
    TWUserDefaults::standardUserDefaults().setBool(false, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

// The text getters read back what the widgets show, so they can't differ from the screen. The icon
// comes from the stored image instead.
QString TWInspectorController::title() const { return window_->windowTitle(); }
QString TWInspectorController::name() const { return nameField_->text(); }
QString TWInspectorController::kind() const { return kindField_->text(); }
QString TWInspectorController::where() const { return whereField_->stringValue(); }
QString TWInspectorController::sizeText() const { return sizeField_->text(); }
QString TWInspectorController::headerSizeText() const { return headerSizeField_->text(); }
QString TWInspectorController::dateText() const { return dateModifiedField_->text(); }
QString TWInspectorController::representedFile() const { return window_->windowFilePath(); }
QImage TWInspectorController::icon() const { return icon_; }

// Takes every value at once, so no field can keep the text of an earlier selection. An invalid
// size or date is allowed.
void TWInspectorController::setFields(const QString& name, const QString& kind, const QString& where,
                                      const QVariant& size, const QDateTime& date, const QImage& icon) {
    nameField_->setText(name);
    kindField_->setText(kind);
    whereField_->setStringValue(where);
    // The raw size and date are kept beside their formatted text, which is rounded or shortened
    // for reading.
    sizeValue_ = size;
    sizeField_->setText(formattedSize(size));
    headerSizeField_->setText(formattedSize(size));
    dateModified_ = date;
    // An invalid date is not passed to the formatter; its text stays empty and becomes the
    // placeholder below.
    const QString dateText = date.isValid() ? TWDateFormatter(TWDateFormatter::MediumStyle, true).stringForObjectValue(date) : QString();
    dateModifiedField_->setText(dateText.isEmpty() ? Missing : dateText);
    icon_ = icon;
    iconImageView_->setPixmap(QPixmap::fromImage(icon));
}

void TWInspectorController::showNothing() {
    // Forgetting the document means that the next notification without a selection is accepted
    // whoever sent it.
    documentIdentity_ = nullptr;
    window_->setWindowTitle(tr("Info"));
    window_->setWindowFilePath({});
    previewViewController_->clear();
    setFields(Missing, Missing, Missing, {}, {}, themeIcon("text-x-generic", "unknown"));
}

void TWInspectorController::selectedItemsDidChange(const TWNotification& notification) {
    // An absent key gives a null pointer, as does an object of another class, so both take the
    // branch for no selection.
    auto* document = qobject_cast<TWHLDocument*>(notification.userInfo.value(DocumentKey).value<QObject*>());
    if (!document || !notification.userInfo.contains(ItemsKey)) {
        // A window closing: a background document's leaves the description as it is.
        if (documentIdentity_ && notification.object != documentIdentity_) return;
        showNothing();
        return;
    }
    // Recorded for every valid selection, an empty one included, because the test above compares
    // later senders with it.
    documentIdentity_ = document;
    const QList<AKItem*> items = notification.userInfo.value(ItemsKey).value<QList<AKItem*>>();
    const QString packagePath = document->fileName();
    // The date is that of the package file in all three cases; items and groups show it too.
    const QDateTime modified = QFileInfo(packagePath).lastModified();
    // With a document but no selected item, the package itself is described.
    if (items.isEmpty()) {
        window_->setWindowFilePath(packagePath);
        window_->setWindowTitle(tr("%1 Info").arg(document->displayName()));
        previewViewController_->setDocument({document->displayName(), document->kind(), document->fileSize(), document->image()});
        setFields(document->displayName(), document->kind(), packagePath, QVariant::fromValue<qint64>(document->fileSize()),
                  modified, QFileIconProvider().icon(QFileInfo(packagePath)).pixmap(32, 32).toImage());
    } else if (items.size() == 1) {
        AKItem* item = items.front();
        // An item inside a package has no file of its own, so the path left by an earlier
        // selection is cleared.
        window_->setWindowFilePath({});
        window_->setWindowTitle(tr("%1 Info").arg(item->name()));
        previewViewController_->setItem(item);
        // A copy at 32 pixels; the shared icon keeps its size.
        setFields(item->name(), item->kind(), packagePath + folderInPackage(*item),
                  QVariant::fromValue<qint64>(item->size()), modified,
                  TWItemIcons::iconForItem(*item).pixmap(32, 32).toImage());
    } else {
        // Adds up the known sizes only: 600, -1 and 40 give 640. Without the test, -1 turned into
        // an unsigned number would wrap the sum.
        quint64 sum = 0;
        for (const AKItem* item : items)
            if (item->size() > 0) sum += quint64(item->size()); // folders are -1
        window_->setWindowFilePath({});
        window_->setWindowTitle(tr("Multiple Item Info"));
        // There is no preview for a group, so the one of the previous item is removed.
        previewViewController_->clear();
        setFields(tr("%1 items").arg(items.size()), tr("%1 documents").arg(items.size()), packagePath,
                  QVariant::fromValue<quint64>(sum), modified, themeIcon("edit-copy", "text-x-generic"));
    }
}
