#pragma once

#include "TWResource.h"
#include "platform/TWError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// The error domain of resource files; code 4998 is a fork that failed the sanity check.
extern const QString TWResourceFileErrorDomain;
constexpr qint64 TWResourceFileNotSaneError = 4998;

// Which fork holds the resources.
enum TWResourceFork : uint8_t {
    TWResourceForkAutomatic = 0,
    TWResourceForkResource = 1,
    TWResourceForkData = 2, // a "datafork-based resource file"
};
// Access to the file.
enum TWResourcePermission : int8_t { TWResourceReadOnly = 1, TWResourceReadWrite = 3 };

// Checks the fork's header and map before anything trusts them. Returns the status of
// reading the fork (0 also for a missing file, which is not sane) or -199 when not sane.
int16_t TWCheckResourceFileSanity(const QString& path, TWResourceFork fork, bool* sane);

// One fork of a file opened as a classic resource file. Opening remembers the first 'plst'
// and the first 'icns' resource. Changes are written by saveChanges() and on closing.
class TWResourceFile {
public:
    ~TWResourceFile();
    TWResourceFile(const TWResourceFile&) = delete;
    TWResourceFile& operator=(const TWResourceFile&) = delete;

    static std::unique_ptr<TWResourceFile> initWithContentsOfFile(const QString& path, int8_t permission,
                                                                  uint8_t fork, TWError* error);
    static std::unique_ptr<TWResourceFile> initWithContentsOfURL(const QUrl& url, int8_t permission,
                                                                 uint8_t fork, TWError* error);
    // Read only, fork chosen automatically.
    static std::unique_ptr<TWResourceFile> initWithContentsOfFile(const QString& path, TWError* error);
    static std::unique_ptr<TWResourceFile> initWithContentsOfURL(const QUrl& url, TWError* error);
    // Read and write, the given fork; a missing fork is created empty.
    static std::unique_ptr<TWResourceFile> initForUpdatingWithContentsOfFile(const QString& path,
                                                                             uint8_t fork, TWError* error);
    static std::unique_ptr<TWResourceFile> initForUpdatingWithContentsOfURL(const QUrl& url, uint8_t fork,
                                                                            TWError* error);

    bool addResource(const TWResource* resource, TWError* error);
    bool removeResource(const TWResource* resource, TWError* error);
    // Replaces any resource of the type and ID.
    bool addData(const QByteArray& data, uint32_t resourceType, int16_t resourceID,
                 const QString& resourceName, TWError* error);
    // A resource that does not exist counts as removed.
    bool removeDataForResourceType(uint32_t resourceType, int16_t resourceID, TWError* error);
    bool saveChanges(TWError* error);
    void closeResourceFile();

    std::optional<QByteArray> dataForResourceType(uint32_t resourceType, int16_t resourceID, TWError* error);
    bool setAttributeFlags(int16_t attributes, uint32_t resourceType, int16_t resourceID, TWError* error);

    const QString& filePath() const { return filePath_; }
    int16_t fileReference() const { return fileReference_; }
    uint8_t fork() const { return fork_; }
    int8_t permission() const { return permission_; }
    const TWResource* plistResource() const { return plistResource_.get(); }
    const TWResource* customIconResource() const { return customIconResource_.get(); }

private:
    TWResourceFile() = default;
    bool open(const QString& path, int8_t permission, uint8_t fork, TWError* error);
    bool isWritable() const;

    QString filePath_;
    int16_t fileReference_ = 0;
    uint8_t fork_ = TWResourceForkAutomatic;
    int8_t permission_ = TWResourceReadWrite;
    std::unique_ptr<TWResource> plistResource_;
    std::unique_ptr<TWResource> customIconResource_;
};
