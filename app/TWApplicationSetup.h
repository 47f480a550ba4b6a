#pragma once

// What every process showing the application's windows sets up first: names, the defaults
// domain, the window icon and an icon theme to fall back on.
namespace TWApplicationSetup {
void configure();
}
