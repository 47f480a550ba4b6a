#pragma once

// The application's process-wide state, shared with the documents and the auxiliary windows;
// written on the GUI thread only.
struct TWAppState {
    unsigned systemVersion = 0;
    bool viewOptionsShown = false;
    bool inspectorShown = false;
    bool quickLookShown = false;
    int interfaceSounds = 1;
    bool needSpotlightReimport = false;
    bool needSourceAddonTarnwickRegister = false;

    static TWAppState& shared();
    // GNOME's event-sounds setting where gsettings exists, else on.
    static int readInterfaceSounds();
};
