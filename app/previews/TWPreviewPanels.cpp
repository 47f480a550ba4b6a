/*
 * Ties each auxiliary window kind to its maker: a new Inspector for every factory call, but the
 * shared controller for Quick Look.
 */
#include "app/previews/TWPreviewPanels.h"

#include "app/inspector/TWInspectorController.h"
#include "app/quicklook/TWQuickLookController.h"

void TWRegisterPreviewPanels() {
    TWAuxiliaryWindows::setFactory(TWAuxiliaryKind::Inspector, [] { return new TWInspectorController; });
    TWAuxiliaryWindows::setFactory(TWAuxiliaryKind::QuickLook,
                                   [] { return TWQuickLookController::sharedQuickLookController(); });
}
