#pragma once

#include <QString>

// The addon installer's names and what its process sets up before any window.
namespace VSSourceAddonApplication {
QString name();       // "Source Addon Tarnwick"
QString identifier(); // "com.quillmere.SourceAddonTarnwick": defaults domain, bus name, desktop ID
void configure();
} // namespace VSSourceAddonApplication
