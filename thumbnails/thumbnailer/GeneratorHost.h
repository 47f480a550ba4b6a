#pragma once

#include "thumbnails/host/TWQuickLook.h"

#include <QString>
#include <memory>

// Hosts a generator library the way a preview service does: loads it, makes an instance
// through its factory, queries the callbacks interface and releases the instance at the end.
class GeneratorHost {
public:
    // The host of the library at `libraryPath`, or none with the reason in *problem.
    static std::unique_ptr<GeneratorHost> load(const QString& libraryPath, QString* problem);
    ~GeneratorHost();
    GeneratorHost(const GeneratorHost&) = delete;
    GeneratorHost& operator=(const GeneratorHost&) = delete;

    // The image the generator gives, or NULL; the caller releases it.
    TWCGImageRef thumbnail(const QString& path, const QString& contentType, int maximumSide);
    TWCGImageRef preview(const QString& path, const QString& contentType);

private:
    GeneratorHost(void* library, TWQLGeneratorInterfaceStruct** interface);

    void* library_;
    TWQLGeneratorInterfaceStruct** interface_;
};
