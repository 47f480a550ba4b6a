/*
 * Builds a floating tool window with three stacked pages: a "No document" label, the list options
 * and the browser options. Notifications choose the page: a view switch or a mode change brings up
 * the list or browser page, and a selection notice can bring back the label once no other document
 * is open. Controls on the option pages are bound to the user defaults both ways, with an edit
 * writing the key and an observer carrying outside changes back to the control. Showing and
 * closing the window record its state and then announce it.
 */
#include "app/documents/archive/TWViewOptionsController.h"

#include "app/documents/archive/TWHLDocument.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The same string names the preference and the entry in the notifications' user info. Mode 1 is
// the list and 2 the browser.
const QString ViewModeKey = QStringLiteral("TWDocumentViewMode");

TWUserDefaults& defaults() {
    return TWUserDefaults::standardUserDefaults();
}

// The panel's window tells its controller when it closes.
class ViewOptionsPanel : public QWidget {
public:
    explicit ViewOptionsPanel(std::function<void()> willClose)
        : QWidget(nullptr, Qt::Tool | Qt::WindowCloseButtonHint), willClose_(std::move(willClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // A close event can be ignored, in which case the window stays open and must not be
        // recorded as closed.
        if (event->isAccepted()) willClose_();
    }

private:
    std::function<void()> willClose_;
};

} // namespace

TWViewOptionsController::TWViewOptionsController(QObject* parent)
    : TWAuxiliaryWindowController(parent), window_(new ViewOptionsPanel([this] { windowWillClose(); })),
      contentBox_(new QStackedWidget(window_)) {
    window_->setObjectName(QStringLiteral("TWViewOptions"));
    window_->setWindowTitle(tr("View Options"));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(contentBox_);
    noViewOptionsView_ = buildNoOptions();
    listViewOptionsView_ = buildListOptions();
    browserViewOptionsView_ = buildBrowserOptions();
    // A stacked widget shows the first page added until told otherwise, so the "No document" page
    // must come first.
    for (QWidget* view : {noViewOptionsView_, listViewOptionsView_, browserViewOptionsView_})
        contentBox_->addWidget(view);
    window_->resize(260, 300);

    TWNotificationCenter& center = TWNotificationCenter::defaultCenter();
    // This controller is the observer for all three registrations, so the destructor can drop them
    // with one call.
    center.addObserver(this, QStringLiteral("TWWillSwitchView"), nullptr,
                       [this](const TWNotification& note) { switchToView(&note.userInfo); });
    center.addObserver(this, QStringLiteral("TWDocumentViewModeDidChange"), nullptr,
                       [this](const TWNotification& note) {
                           documentViewMode_ = note.userInfo.value(ViewModeKey).toInt();
                           showOptions(documentViewMode_);
                       });
    center.addObserver(this, QStringLiteral("TWSelectedItemsDidChange"), nullptr,
                       [this](const TWNotification& note) {
                           // A notice that names a document with a selection means there is still
                           // something to show options for.
                           if (note.userInfo.contains(QStringLiteral("TWSelectedItemsDocument"))) return;
                           // A closing window posts this; only when no other document is left is there
                           // nothing to show.
                           for (TWHLDocument* document : TWHLDocument::openDocuments())
                               if (static_cast<void*>(document) != note.object) return;
                           window_->setWindowTitle(tr("View Options"));
                           noViewOptionsField_->setText(tr("No document"));
                           contentBox_->setCurrentWidget(noViewOptionsView_);
                       });
    // This needs the pages in place, as it may select one; with no user info it starts from the
    // mode stored in the preferences.
    switchToView(nullptr);
}

TWViewOptionsController::~TWViewOptionsController() {
    // The notification handlers capture this controller and the preference handlers capture plain
    // pointers to controls, so both kinds are removed before the window and its controls are
    // deleted.
    TWNotificationCenter::defaultCenter().removeObserver(this);
    for (quint64 token : std::as_const(defaultsObservers_))
        defaults().removeObserver(token);
    // The panel was created without a parent, so no parent widget deletes it.
    delete window_;
}

QWidget* TWViewOptionsController::window() const {
    return window_;
}

int TWViewOptionsController::shownOptions() const {
    // The numbers match the view modes, with 0 for the "No document" page.
    if (contentBox_->currentWidget() == listViewOptionsView_) return 1;
    if (contentBox_->currentWidget() == browserViewOptionsView_) return 2;
    return 0;
}

QString TWViewOptionsController::noDocumentText() const {
    return noViewOptionsField_->text();
}

void TWViewOptionsController::showOptions(int mode) {
    // Another mode, such as 0, leaves the current page in place.
    if (mode == 1)
        contentBox_->setCurrentWidget(listViewOptionsView_);
    else if (mode == 2)
        contentBox_->setCurrentWidget(browserViewOptionsView_);
}

void TWViewOptionsController::switchToView(const QVariantMap* userInfo) {
    int mode = 0;
    if (userInfo) {
        // Switches of views with another name are ignored before the title or the mode is touched.
        if (userInfo->value(QStringLiteral("TWViewName")).toString() != QLatin1String("TWView")) return;
        if (userInfo->contains(QStringLiteral("TWDocumentName")))
            window_->setWindowTitle(userInfo->value(QStringLiteral("TWDocumentName")).toString());
        mode = userInfo->value(ViewModeKey).toInt();
        documentViewMode_ = mode;
        // The title and the stored mode are already updated at this point; only the page stays as
        // it was.
        if (mode == 0) return;
    } else {
        mode = int(defaults().integerForKey(ViewModeKey));
    }
    showOptions(mode);
}

void TWViewOptionsController::changeListViewIconSize(int tag) {
    // The tag is the icon size itself, because the radio buttons use 16 and 32 as their ids.
    defaults().setInteger(tag, QStringLiteral("TWListViewIconSize"));
}

void TWViewOptionsController::showWindow() {
    window_->show();
    window_->raise();
    // The flag and the preference are both set before the notification goes out, so an observer
    // that reads them finds the new state.
    TWAuxiliaryShownFlag(TWAuxiliaryKind::ViewOptions) = true;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::ViewOptions);
    defaults().setBool(true, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

void TWViewOptionsController::windowWillClose() {
    // Called from the panel's close event, this mirrors showWindow, again with the state stored
    // before it is announced.
    TWAuxiliaryShownFlag(TWAuxiliaryKind::ViewOptions) = false;
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(TWAuxiliaryKind::ViewOptions);
    defaults().setBool(false, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

QWidget* TWViewOptionsController::buildNoOptions() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    noViewOptionsField_ = new QLabel(tr("No document"), view);
    noViewOptionsField_->setAlignment(Qt::AlignCenter);
    // Disabling the label only greys its text.
    noViewOptionsField_->setEnabled(false);
    layout->addWidget(noViewOptionsField_);
    return view;
}

namespace {

// A check box bound to a boolean preference both ways.
QCheckBox* boolOption(const QString& title, const QString& key, QWidget* parent, QList<quint64>& observers) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(key);
    // The first value is set before the signal is connected, so building the page writes nothing
    // to the preferences.
    box->setChecked(defaults().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
        // An unchanged value is not written again, which would notify the key's observers for
        // nothing.
        if (defaults().boolForKey(key) != on) defaults().setBool(on, key);
    });
    // The observer is not tied to the box's lifetime, so its token goes to the caller's list,
    // which the destructor uses to remove it.
    observers << defaults().addObserver(key, [box](const QString&, const QVariant& value) {
        // With signals blocked, a change that comes from the preferences does not run the toggled
        // handler and write back.
        const QSignalBlocker quiet(box);
        box->setChecked(value.toBool());
    });
    return box;
}

// A text-size spin box bound to an integer preference both ways.
QSpinBox* sizeOption(const QString& key, QWidget* parent, QList<quint64>& observers) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(key);
    // The spin box clamps to this range: a stored 30 shows as 24. The preference itself stays 30
    // until the user changes the value, since both ways of loading it avoid the write.
    spin->setRange(9, 24);
    spin->setSuffix(QStringLiteral(" pt"));
    spin->setValue(int(defaults().integerForKey(key)));
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [key](int value) {
        if (defaults().integerForKey(key) != value) defaults().setInteger(value, key);
    });
    observers << defaults().addObserver(key, [spin](const QString&, const QVariant& value) {
        // Without the blocker a clamped value would be written over the preference that was just
        // set.
        const QSignalBlocker quiet(spin);
        spin->setValue(value.toInt());
    });
    return spin;
}

} // namespace

QWidget* TWViewOptionsController::buildListOptions() {
    auto* view = new QWidget;
    auto* form = new QFormLayout(view);
    form->addRow(tr("Text size:"),
                 sizeOption(QStringLiteral("TWListViewFontSize"), view, defaultsObservers_));
    auto* icons = new QButtonGroup(view);
    auto* small = new QRadioButton(tr("Small icons"), view);
    auto* large = new QRadioButton(tr("Large icons"), view);
    small->setObjectName(QStringLiteral("TWListViewIconSize16"));
    large->setObjectName(QStringLiteral("TWListViewIconSize32"));
    // The ids are the stored sizes, so idClicked can pass its number straight to
    // changeListViewIconSize.
    icons->addButton(small, 16);
    icons->addButton(large, 32);
    auto checkIconSize = [icons](qint64 size) {
        // A stored size without a button, such as 48, gives null and leaves the choice as it is.
        if (QAbstractButton* button = icons->button(int(size))) {
            const QSignalBlocker quiet(icons);
            button->setChecked(true);
        }
    };
    checkIconSize(defaults().integerForKey(QStringLiteral("TWListViewIconSize")));
    // idClicked reports clicks, not setChecked calls, so loading a size from the preferences does
    // not write it back.
    connect(icons, &QButtonGroup::idClicked, this, &TWViewOptionsController::changeListViewIconSize);
    defaultsObservers_ << defaults().addObserver(
        QStringLiteral("TWListViewIconSize"),
        [checkIconSize](const QString&, const QVariant& value) { checkIconSize(value.toInt()); });
    form->addRow(tr("Icon size:"), small);
    form->addRow(QString(), large);
    form->addRow(new QLabel(tr("Show columns:"), view));
    form->addRow(boolOption(tr("Size"), QStringLiteral("TWShouldShowSizeColumn"), view, defaultsObservers_));
    form->addRow(boolOption(tr("Kind"), QStringLiteral("TWShouldShowKindColumn"), view, defaultsObservers_));
    // The browser page has a box for the same key; each box observes the key, so a change in one
    // shows in the other.
    form->addRow(boolOption(tr("Show invisible items"), QStringLiteral("TWShouldShowInvisibleItems"), view,
                            defaultsObservers_));
    return view;
}

QWidget* TWViewOptionsController::buildBrowserOptions() {
    auto* view = new QWidget;
    auto* form = new QFormLayout(view);
    form->addRow(tr("Text size:"),
                 sizeOption(QStringLiteral("TWBrowserFontAndIconSize"), view, defaultsObservers_));
    form->addRow(
        boolOption(tr("Show icons"), QStringLiteral("TWBrowserShouldShowIcons"), view, defaultsObservers_));
    form->addRow(boolOption(tr("Show preview column"), QStringLiteral("TWBrowserShouldShowPreview"), view,
                            defaultsObservers_));
    auto* sortBy = new QComboBox(view);
    sortBy->setObjectName(QStringLiteral("TWBrowserSortBy"));
    // The preference stores the position in this list: 0 for name, 1 for size, 2 for kind.
    // Reordering the entries would change the meaning of stored values.
    sortBy->addItems({tr("Name"), tr("Size"), tr("Kind")});
    const QString key = QStringLiteral("TWBrowserSortBy");
    sortBy->setCurrentIndex(int(defaults().integerForKey(key)));
    // Connected only after the list is filled and the stored index set; filling an empty combo box
    // selects entry 0, which would otherwise be written over the user's choice.
    connect(sortBy, &QComboBox::currentIndexChanged, sortBy, [key](int index) {
        if (defaults().integerForKey(key) != index) defaults().setInteger(index, key);
    });
    defaultsObservers_ << defaults().addObserver(key, [sortBy](const QString&, const QVariant& value) {
        // The blocker keeps an index that comes from the preferences from being written back.
        const QSignalBlocker quiet(sortBy);
        sortBy->setCurrentIndex(value.toInt());
    });
    form->addRow(tr("Arrange by:"), sortBy);
    form->addRow(boolOption(tr("Show invisible items"), QStringLiteral("TWShouldShowInvisibleItems"), view,
                            defaultsObservers_));
    return view;
}
