#pragma once

#include <QString>

// The program's resources. The resource folder is, in order: $TW_RESOURCE_DIR; beside the
// program, ../share/source-tarnwick (an install, or the build tree, which mirrors the source's
// packaging folder there) or, inside an application bundle, Contents/Resources; beside the
// twplatform library, ../share/source-tarnwick (or ../../share/source-tarnwick).
class TWBundle {
public:
    static QString resourcePath(); // "" when none was found
    // The path of resource `name` with extension `type` (may be empty, or given in name): the
    // resource folder itself first, then its subfolders; "" when absent.
    static QString pathForResource(const QString& name, const QString& type);
    // The same below `subfolder` of the resource folder only.
    static QString pathForResource(const QString& name, const QString& type, const QString& subfolder);
    // The folder of the running executable and of the twplatform library.
    static QString executableFolder();
    static QString libraryFolder();
};
