/*
 * Registers how the main window makes its two Steam tool views, and keeps a view's frame in the
 * user defaults under a key the caller picks.
 */
#include "app/steamtools/TWSteamToolsViews.h"

#include <QWidget>

#include "app/controller/TWMainViews.h"
#include "app/shell/TWWindowAdditions.h"
#include "app/steamtools/TWOtherAppsHelperController.h"
#include "app/steamtools/TWSteamAppsRelocatorController.h"
#include "platform/TWUserDefaults.h"

namespace TWSteamToolsViews {

void install() {
    TWMainViews::setFactory(TWMainViews::SteamAppsRelocator,
                            [] { return std::make_unique<TWSteamAppsRelocatorController>(); });
    TWMainViews::setFactory(TWMainViews::OtherAppsHelper,
                            [] { return std::make_unique<TWOtherAppsHelperController>(); });
}

void restoreFrame(QWidget* view, const QString& key) {
    if (!view) return;
    TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
    // On first use the present frame is stored, so the read below gets a frame string and the view
    // stays where it is.
    if (defaults.stringForKey(key).isEmpty()) defaults.setObject(TWWindowAdditions::stringWithSavedFrame(view), key);
    TWWindowAdditions::setFrameFromString(view, defaults.stringForKey(key));
}

// A null view is skipped, which leaves the frame stored earlier in place.
void saveFrame(const QWidget* view, const QString& key) {
    if (view) TWUserDefaults::standardUserDefaults().setObject(TWWindowAdditions::stringWithSavedFrame(view), key);
}

} // namespace TWSteamToolsViews
