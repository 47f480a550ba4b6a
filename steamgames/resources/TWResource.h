#pragma once

#include "platform/TWError.h"
#include "platform/TWFourCharCode.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// One resource of a resource file: type, ID, name, bytes and attributes.
class TWResource {
public:
    virtual ~TWResource() = default;

    // Reads the index-th (1-based) resource of the type from the current resource file.
    static std::unique_ptr<TWResource> resourceWithType(uint32_t type, int16_t index, TWError* error);
    static std::unique_ptr<TWResource> initWithType(uint32_t type, int16_t index, TWError* error);
    // Builds a resource from memory. With `copy` the bytes are copied, otherwise shared.
    static std::unique_ptr<TWResource> initWithType(uint32_t type, const QByteArray& resourceData,
                                                    int16_t resourceID, const QString& resourceName,
                                                    int16_t resourceIndex, int16_t resourceAttributes,
                                                    bool resChanged, bool copy, TWError* error);

    // Decodes the bytes; subclasses that understand their type override it. The base accepts
    // everything.
    virtual bool parseResourceData(TWError* error);

    uint32_t resourceType() const { return resourceType_; }
    int16_t resourceID() const { return resourceID_; }
    const QString& resourceName() const { return resourceName_; }
    const QByteArray& resourceData() const { return resourceData_; }
    int32_t resourceSize() const { return resourceSize_; }
    int16_t resourceIndex() const { return resourceIndex_; }
    int16_t resourceAttributes() const { return resourceAttributes_; }
    bool resChanged() const { return resChanged_; }

    void setResourceType(uint32_t type);
    void setResourceID(int16_t id);
    void setResourceName(const QString& name);
    void setResourceData(const QByteArray& data); // also sets the size
    void setResourceSize(int32_t size);
    void setResourceIndex(int16_t index);
    void setResourceAttributes(int16_t attributes);
    void setResChanged(bool changed) { resChanged_ = changed; }

protected:
    TWResource() = default;
    // The two ways of filling a resource; each ends with parseResourceData().
    bool loadFromCurrentFile(uint32_t type, int16_t index, TWError* error);
    bool loadFromMemory(uint32_t type, const QByteArray& data, int16_t id, const QString& name, int16_t index,
                        int16_t attributes, bool changed, bool copy, TWError* error);

private:
    bool getResourceInfo(uint32_t type, int16_t index, TWError* error);

    uint32_t resourceType_ = 0;
    int16_t resourceID_ = 0;
    QString resourceName_;
    QByteArray resourceData_;
    int32_t resourceSize_ = 0;
    int16_t resourceIndex_ = 0;
    int16_t resourceAttributes_ = 0;
    bool resChanged_ = false;
};
