/*
 * Holds one resource as a plain value object, filled either from the current resource file or from
 * values the caller passes in. Both routes store the fields first and then call parseResourceData,
 * which a subclass can override to decode the bytes; if that fails, the factories return null.
 * After loading, the object has no link to the file: setters change its own fields and mark it
 * changed, and nothing here writes it back.
 */
#include "TWResource.h"

#include "../Diagnostics.h"
#include "ResourceManager.h"
#include "platform/TWMacRoman.h"

using namespace Gamewarden;

namespace {
constexpr const char* kClass = "TWResource";
}

std::unique_ptr<TWResource> TWResource::resourceWithType(uint32_t type, int16_t index, TWError* error) {
    return initWithType(type, index, error);
}

std::unique_ptr<TWResource> TWResource::initWithType(uint32_t type, int16_t index, TWError* error) {
    // The constructor is protected, so std::make_unique could not reach it; a static member can
    // call new directly.
    std::unique_ptr<TWResource> resource(new TWResource);
    if (!resource->loadFromCurrentFile(type, index, error)) return nullptr;
    return resource;
}

std::unique_ptr<TWResource> TWResource::initWithType(uint32_t type, const QByteArray& resourceData,
                                                     int16_t resourceID, const QString& resourceName,
                                                     int16_t resourceIndex, int16_t resourceAttributes,
                                                     bool resChanged, bool copy, TWError* error) {
    std::unique_ptr<TWResource> resource(new TWResource);
    if (!resource->loadFromMemory(type, resourceData, resourceID, resourceName, resourceIndex,
                                  resourceAttributes, resChanged, copy, error))
        return nullptr;
    return resource;
}

// Runs as a virtual call after construction has finished, so an override in a subclass is reached.
// It receives no bytes as an argument and has to read them from the stored fields.
bool TWResource::parseResourceData(TWError*) {
    return true;
}

bool TWResource::loadFromCurrentFile(uint32_t type, int16_t index, TWError* error) {
    if (!getResourceInfo(type, index, error)) {
        logLine(kClass,
                "initWithType:index:error:", QStringLiteral("*** ERROR: [self getResourceInfo:] failed!"));
        return false;
    }
    // The fields have just been read from the resource file, so they count as unchanged. This
    // comes before parsing, which leaves an override free to mark the resource as changed.
    resChanged_ = false;
    if (!parseResourceData(error)) {
        logLine(kClass,
                "initWithType:index:error:", QStringLiteral("*** ERROR: [self parseResourceData:] failed!"));
        return false;
    }
    return true;
}

bool TWResource::loadFromMemory(uint32_t type, const QByteArray& data, int16_t id, const QString& name,
                                int16_t index, int16_t attributes, bool changed, bool copy, TWError* error) {
    resourceType_ = type;
    resourceID_ = id;
    // QByteArray and QString share their bytes until written; a copy detaches them now.
    resourceName_ = copy ? QString(name.constData(), name.size()) : name;
    resourceData_ = copy ? QByteArray(data.constData(), data.size()) : data;
    // The size is taken from the bytes and not from the caller, so both agree at this point.
    resourceSize_ = int32_t(data.size());
    resourceIndex_ = index;
    resourceAttributes_ = attributes;
    resChanged_ = changed;
    if (!parseResourceData(error)) {
        logLine(
            kClass,
            "initWithType:resourceData:resourceID:resourceName:resourceIndex:resourceAttributes:resChanged:"
            "copy:error:",
            QStringLiteral("*** ERROR: [self parseResourceData:] failed!"));
        return false;
    }
    return true;
}

// Copies the index-th resource of the type into the fields. When the lookup fails, the status goes
// to the log and to error, and the fields keep their earlier values.
bool TWResource::getResourceInfo(uint32_t type, int16_t index, TWError* error) {
    ResourceStatus status = kNoErr;
    const std::optional<ForkResource> found = ResourceManager::get1IndResource(type, index, &status);
    if (!found) {
        logLine(kClass, "getResourceInfo:", QStringLiteral("ERROR: GetResInfo() returned %1").arg(status));
        setError(error, osStatusError(status));
        return false;
    }
    resourceType_ = found->type;
    resourceID_ = found->id;
    // A resource without a name gets a null QString, so callers testing isEmpty() cannot tell it
    // from one stored with a zero-length name.
    resourceName_ = found->name ? TWMacRoman::toUnicode(*found->name) : QString();
    resourceData_ = found->data;
    resourceSize_ = int32_t(found->data.size());
    resourceIndex_ = index;
    resourceAttributes_ = found->attributes;
    return true;
}

// Like the setters below, this marks the object changed even when the new value equals the old
// one.
void TWResource::setResourceType(uint32_t type) {
    resourceType_ = type;
    resChanged_ = true;
}
void TWResource::setResourceID(int16_t id) {
    resourceID_ = id;
    resChanged_ = true;
}
void TWResource::setResourceName(const QString& name) {
    resourceName_ = name;
    resChanged_ = true;
}
void TWResource::setResourceData(const QByteArray& data) {
    resourceData_ = data;
    resourceSize_ = int32_t(data.size());
    resChanged_ = true;
}
// Changes the recorded number only; the bytes are neither cut nor extended, so resourceSize() can
// differ from resourceData().size() until setResourceData is called again.
void TWResource::setResourceSize(int32_t size) {
    resourceSize_ = size;
    resChanged_ = true;
}
void TWResource::setResourceIndex(int16_t index) {
    resourceIndex_ = index;
    resChanged_ = true;
}
void TWResource::setResourceAttributes(int16_t attributes) {
    resourceAttributes_ = attributes;
    resChanged_ = true;
}
