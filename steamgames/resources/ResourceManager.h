#pragma once

#include "ForkStorage.h"
#include "ResourceForkFormat.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The resource layer the resource files sit on: open forks as resource files by reference
// number, one current file, resources read and changed in memory and written back on update
// or close. Process-wide and guarded by one lock, like the classic Resource Manager whose
// calls and statuses it follows.
namespace Gamewarden::ResourceManager {

using RefNum = int16_t;

constexpr int8_t kReadPermission = 1;
constexpr int8_t kReadWritePermission = 3;

// Creates an empty resource map in the fork; kDupFNErr when the fork already has content.
ResourceStatus createResourceFile(const QString& path, ForkKind fork);
// Opens the fork: kEofErr for an empty fork, kMapReadErr for one that is not a sane map,
// kPermErr when read-write access is refused. The file becomes the current one.
ResourceStatus openResourceFile(const QString& path, ForkKind fork, int8_t permission, RefNum* refNum);
// Writes back changes (nothing to do when unchanged).
ResourceStatus updateResFile(RefNum refNum);
// Writes back changes and closes.
ResourceStatus closeResFile(RefNum refNum);

RefNum curResFile();
void useResFile(RefNum refNum);
// Whether the open file was opened read-only.
bool isReadOnly(RefNum refNum);

// Calls on the current resource file.
int count1Types();
ResourceStatus get1IndType(int index, uint32_t* type); // 1-based
int count1Resources(uint32_t type);
// The index-th (1-based) resource of the type, or its ID; nullopt with kResNotFound.
std::optional<ForkResource> get1IndResource(uint32_t type, int index, ResourceStatus* status);
std::optional<ForkResource> get1Resource(uint32_t type, int16_t id, ResourceStatus* status);
ResourceStatus addResource(const QByteArray& data, uint32_t type, int16_t id,
                           const std::optional<QByteArray>& name);
ResourceStatus removeResource(uint32_t type, int16_t id);
ResourceStatus setResAttrs(uint32_t type, int16_t id, uint8_t attributes);

// Makes a file current for the scope and restores the previous one afterwards.
class CurrentFileScope {
public:
    explicit CurrentFileScope(RefNum refNum) : previous_(curResFile()) { useResFile(refNum); }
    ~CurrentFileScope() { useResFile(previous_); }
    CurrentFileScope(const CurrentFileScope&) = delete;
    CurrentFileScope& operator=(const CurrentFileScope&) = delete;

private:
    RefNum previous_;
};

} // namespace Gamewarden::ResourceManager
