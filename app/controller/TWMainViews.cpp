/*
 * Keeps the static table of the main window's views and looks its rows up by tag. Each row starts
 * with a factory that builds a titled placeholder pane, and setFactory() swaps in another one. A
 * factory runs when a view is wanted, so a swap affects controllers made afterwards and not those
 * already built.
 */
#include "app/controller/TWMainViews.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A titled pane for a view whose controller is not there yet.
class TWPlaceholderViewController : public TWController {
public:
    TWPlaceholderViewController(const QString& title, const QString& text) {
        // Has no parent, so the base class deletes it with the controller unless a window has
        // adopted it by then.
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("TWPlaceholderView"));
        auto* layout = new QVBoxLayout(view);
        layout->setContentsMargins(24, 20, 24, 20);
        auto* heading = new QLabel(title, view);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setBold(true);
        heading->setFont(font);
        auto* body = new QLabel(text, view);
        body->setWordWrap(true);
        body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        layout->addWidget(heading);
        // The stretch of 1 gives the text all spare height and keeps the heading at the top.
        layout->addWidget(body, 1);
        // The controller is not marked resizable, so didSwitchToView() pins the window at its
        // current size; the pane needs a sensible size of its own beforehand.
        view->resize(520, 300);
        setView(view);
    }
};

QString tr(const char* text) { return QCoreApplication::translate("TWMainViews", text); }

QList<TWMainView>& rows() {
    // Built on the first call, which is also when the titles are translated; a translator
    // installed later does not change them. The placeholder texts are translated each time their
    // factory runs.
    static QList<TWMainView> table = {
        {TWMainViews::SteamAppsRelocator, tr("Steam Apps Re-locator"), QStringLiteral("TWSteamAppsRelocatorIdentifier"),
         QStringLiteral("TWSteamAppsRelocatorView"), QStringLiteral("drive-harddisk"),
         [] {
             return std::make_unique<TWPlaceholderViewController>(
                 tr("Steam Apps Re-locator"),
                 tr("Moves your SteamApps folder to another disk: copy it there, choose the copy, and the original is "
                    "set aside with a link to the copy in its place."));
         }},
        {TWMainViews::OtherAppsHelper, tr("Other Apps Helper"), QStringLiteral("TWOtherAppsHelperIdentifier"),
         QStringLiteral("TWOtherAppsHelperView"), QStringLiteral("input-gaming"),
         [] {
             return std::make_unique<TWPlaceholderViewController>(
                 tr("Other Apps Helper"),
                 tr("Lists your installed Source games, helps them so mouse-driver software recognises them, and "
                    "launches them through Steam."));
         }},
    };
    return table;
}

} // namespace

namespace TWMainViews {

const QList<TWMainView>& table() { return rows(); }

// Returns the row inside the static list, not a copy, or null for an unknown tag, which callers
// must check.
const TWMainView* view(unsigned tag) {
    for (const TWMainView& row : rows())
        if (row.tag == tag) return &row;
    return nullptr;
}

void setFactory(unsigned tag, std::function<std::unique_ptr<TWController>()> factory) {
    // The factory is moved into the matching row, which relies on tags being unique. An unknown
    // tag changes nothing.
    for (TWMainView& row : rows())
        if (row.tag == tag) row.factory = std::move(factory);
}

} // namespace TWMainViews
