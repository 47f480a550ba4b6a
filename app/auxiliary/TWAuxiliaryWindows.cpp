#include "app/auxiliary/TWAuxiliaryWindows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/controller/TWAppState.h"
#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("TWAuxiliaryWindows", text); }

// Indexed by the enum's value, so the rows must keep the order of TWAuxiliaryKind.
const TWAuxiliaryDescription Descriptions[] = {
    {TWAuxiliaryKind::Inspector, tr("Inspector"), QStringLiteral("TWShouldShowInspector"),
     QStringLiteral("TWShouldShowInspectorDidChange")},
    {TWAuxiliaryKind::ViewOptions, tr("View Options"), QStringLiteral("TWShouldShowViewOptions"),
     QStringLiteral("TWShouldShowViewOptionsDidChange")},
    {TWAuxiliaryKind::QuickLook, tr("Quick Look"), QStringLiteral("TWShouldShowQuickLook"),
     QStringLiteral("TWShouldShowQuickLookDidChange")},
};

// Returns the slot itself, so setFactory() can assign through it. An empty function means no
// factory is registered. The array needs one slot for each enum value.
TWAuxiliaryWindows::Factory& factoryFor(TWAuxiliaryKind kind) {
    static TWAuxiliaryWindows::Factory factories[3];
    return factories[static_cast<int>(kind)];
}

// The panel's window tells its controller when it closes.
class PanelWindow : public QWidget {
public:
    explicit PanelWindow(std::function<void()> willClose)
        : QWidget(nullptr, Qt::Tool), willClose_(std::move(willClose)) {}
protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Checked after the base class has handled the event, so a refused close leaves the flag
        // and the stored default as they were.
        if (event->isAccepted()) willClose_();
    }
private:
    std::function<void()> willClose_;
};

} // namespace

const TWAuxiliaryDescription& TWAuxiliaryDescriptionFor(TWAuxiliaryKind kind) {
    return Descriptions[static_cast<int>(kind)];
}

// The reference points into the shared state, so assigning to the result changes it for all
// readers.
bool& TWAuxiliaryShownFlag(TWAuxiliaryKind kind) {
    TWAppState& state = TWAppState::shared();
    switch (kind) {
    case TWAuxiliaryKind::Inspector: return state.inspectorShown;
    case TWAuxiliaryKind::ViewOptions: return state.viewOptionsShown;
    case TWAuxiliaryKind::QuickLook: break;
    }
    return state.quickLookShown;
}

void TWAuxiliaryWindowController::performClose() {
    // Uses close() and not hide(), because only the close event leads to windowWillClose().
    if (QWidget* shown = window()) shown->close();
}

namespace TWAuxiliaryWindows {

void setFactory(TWAuxiliaryKind kind, Factory factory) { factoryFor(kind) = std::move(factory); }

bool isShared(TWAuxiliaryKind kind) { return kind == TWAuxiliaryKind::QuickLook; }

TWAuxiliaryWindowController* create(TWAuxiliaryKind kind) {
    if (isShared(kind)) {
        // Initialized on the first call only: a Quick Look factory must be registered before then,
        // and a later one is ignored.
        static TWAuxiliaryWindowController* shared =
            factoryFor(kind) ? factoryFor(kind)() : new TWPlaceholderPanelController(kind);
        return shared;
    }
    // Unlike the shared kind, each call here makes a new controller, and a factory set since the
    // last call takes effect.
    if (const Factory& factory = factoryFor(kind)) return factory();
    return new TWPlaceholderPanelController(kind);
}

} // namespace TWAuxiliaryWindows

TWPlaceholderPanelController::TWPlaceholderPanelController(TWAuxiliaryKind kind, QObject* parent)
    : TWAuxiliaryWindowController(parent), kind_(kind),
      window_(new PanelWindow([this] { windowWillClose(); })) {
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(kind);
    window_->setObjectName(description.defaultsKey);
    window_->setWindowTitle(description.title);
    // Keeps the keyboard focus in the window the user is working in when the panel appears.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_);
    auto* label = new QLabel(tr("No document"), window_);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    window_->resize(260, 300);
}

// Deleting the window does not run PanelWindow's close handling, so a panel still open at this
// point stays stored as shown.
TWPlaceholderPanelController::~TWPlaceholderPanelController() { delete window_; }

void TWPlaceholderPanelController::showWindow() {
    window_->show();
    window_->raise();
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(kind_);
    // The flag and the default are written before the notification goes out, so observers that
    // read either one see the new value.
    TWAuxiliaryShownFlag(kind_) = true;
    TWUserDefaults::standardUserDefaults().setBool(true, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}

void TWPlaceholderPanelController::windowWillClose() {
    const TWAuxiliaryDescription& description = TWAuxiliaryDescriptionFor(kind_);
    TWAuxiliaryShownFlag(kind_) = false;
    TWUserDefaults::standardUserDefaults().setBool(false, description.defaultsKey);
    TWNotificationCenter::defaultCenter().postNotificationName(description.notificationName, this);
}
