#pragma once

#include <QString>

// The path itself when nothing exists there (not even a dangling link); otherwise the first
// free "stem-N[.ext]" in the same folder, where a name already ending in "-N" (N a positive
// integer, its leading digits) counts on from N.
QString TWUniquePath(const QString& path);
