/*
 * Loads a generator library, obtains one interface from it and uses that to make thumbnails and
 * previews. A host can only come from load, which returns one once both callbacks are known to be
 * there, so the later calls need no checks. In each call the generator leaves its image in a
 * request struct; the host retains the image for the caller and then disposes of the request.
 */
#include "GeneratorHost.h"

#include <dlfcn.h>

std::unique_ptr<GeneratorHost> GeneratorHost::load(const QString& libraryPath, QString* problem) {
    // RTLD_NOW makes a missing symbol fail here, with a message, and not in the middle of a later
    // call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of other
    // libraries.
    void* library = dlopen(libraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *problem = QStringLiteral("cannot load the generator: %1").arg(QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    auto factory = reinterpret_cast<TWPlugInFactoryFunction>(dlsym(library, TW_PLUGIN_FACTORY_SYMBOL));
    if (factory == nullptr) {
        *problem = QStringLiteral("%1 has no generator factory").arg(libraryPath);
        // Closing is possible here and in the next check because no instance exists yet that could
        // need the code.
        dlclose(library);
        return nullptr;
    }
    auto instance = static_cast<TWQLGeneratorInterfaceStruct**>(factory(nullptr, kTWQLGeneratorTypeID));
    if (instance == nullptr) {
        *problem = QStringLiteral("the generator factory made no instance");
        dlclose(library);
        return nullptr;
    }
    void* queried = nullptr;
    const TWHRESULT result =
        (*instance)->QueryInterface(instance, kTWQLGeneratorCallbacksInterfaceID, &queried);
    // The queried interface holds its own reference; the factory's one is not needed.
    (*instance)->Release(instance);
    auto interface = static_cast<TWQLGeneratorInterfaceStruct**>(queried);
    // The order matters: the table may be read only after the result and the pointer have been
    // checked.
    if (result != TW_S_OK || interface == nullptr || (*interface)->GenerateThumbnailForURL == nullptr ||
        (*interface)->GeneratePreviewForURL == nullptr) {
        if (result == TW_S_OK && interface != nullptr) (*interface)->Release(interface);
        *problem = QStringLiteral("the generator does not offer the callbacks interface (result 0x%1)")
                       .arg(quint32(result), 8, 16, QLatin1Char('0'));
        // The library stays loaded: code of a live instance may still be referenced.
        return nullptr;
    }
    return std::unique_ptr<GeneratorHost>(new GeneratorHost(library, interface));
}

// Takes over the reference that load obtained; the destructor releases it.
GeneratorHost::GeneratorHost(void* library, TWQLGeneratorInterfaceStruct** interface)
    : library_(library), interface_(interface) {}

GeneratorHost::~GeneratorHost() {
    (*interface_)->Release(interface_);
    // The library is not unloaded: it brings in the texture libraries, whose registrations
    // with Qt live until the process ends.
    (void)library_;
}

TWCGImageRef GeneratorHost::thumbnail(const QString& path, const QString& contentType, int maximumSide) {
    // Both arrays must outlive the call, which is given pointers into them.
    const QByteArray pathBytes = path.toUtf8(), typeBytes = contentType.toUtf8();
    const TWURL url{pathBytes.constData()};
    // The limit is a square, so it bounds the longer side. The call's status is not looked at: a
    // request whose image is still null is the sign of failure.
    TWQLThumbnailRequest request{TWCGSizeMake(maximumSide, maximumSide), nullptr};
    (*interface_)
        ->GenerateThumbnailForURL(interface_, &request, &url, typeBytes.constData(), nullptr,
                                  request.maximumSize);
    // Retained before the request is disposed of, so the caller's reference outlasts the
    // request's.
    TWCGImageRef image = TWCGImageRetain(request.image);
    TWQLThumbnailRequestDispose(&request);
    return image;
}

TWCGImageRef GeneratorHost::preview(const QString& path, const QString& contentType) {
    const QByteArray pathBytes = path.toUtf8(), typeBytes = contentType.toUtf8();
    const TWURL url{pathBytes.constData()};
    TWQLPreviewRequest request{nullptr};
    (*interface_)->GeneratePreviewForURL(interface_, &request, &url, typeBytes.constData(), nullptr);
    TWCGImageRef image = TWCGImageRetain(request.image);
    TWQLPreviewRequestDispose(&request);
    return image;
}
