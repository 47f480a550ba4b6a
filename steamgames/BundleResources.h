#pragma once

#include <QString>

namespace Gamewarden {

// A bundle (a folder such as "hl2_osx.app") among the program's resources: in the resource
// folder itself or one of its subfolders; "" when absent.
QString pathForBundleResource(const QString& name, const QString& type);

} // namespace Gamewarden
