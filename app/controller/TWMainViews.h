#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/controller/TWController.h"

// The main window's two views. Each row names the view's tag, window title, toolbar item and
// interface; the Steam tools replace the factories with their controllers, and until then a
// titled placeholder pane stands in.
struct TWMainView {
    unsigned tag;
    QString title;
    QString toolbarIdentifier;
    QString interfaceName;
    QString iconName;
    std::function<std::unique_ptr<TWController>()> factory;
};

namespace TWMainViews {
enum : unsigned { SteamAppsRelocator = 1, OtherAppsHelper = 2 };
const QList<TWMainView>& table();
const TWMainView* view(unsigned tag);
// Installs the controller factory of a view (a factory that returns nothing: the interface
// failed to load, which is logged and leaves the view empty).
void setFactory(unsigned tag, std::function<std::unique_ptr<TWController>()> factory);
} // namespace TWMainViews
