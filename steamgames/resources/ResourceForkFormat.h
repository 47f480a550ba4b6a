#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace Gamewarden {

// One resource as stored in a resource fork.
struct ForkResource {
    uint32_t type = 0;
    int16_t id = 0;
    std::optional<QByteArray> name; // Mac OS Roman bytes, at most 255; absent = no name
    uint8_t attributes = 0;
    QByteArray data;
};

// A resource fork in memory: the map attributes and the resources in map order (grouped by
// type in the order the types first appear).
struct ResourceForkContents {
    uint16_t mapAttributes = 0;
    std::vector<ForkResource> resources;
};

// Status codes of the resource layer, as the classic Resource and File Managers number them.
enum ResourceStatus : int16_t {
    kNoErr = 0,
    kEofErr = -39,
    kFnfErr = -43,
    kDupFNErr = -48,
    kParamErr = -50,
    kPermErr = -54,
    kWrPermErr = -61,
    kMemFullErr = -108,
    kResNotFound = -192,
    kResFNotFound = -193,
    kAddResFailed = -194,
    kRmvResFailed = -196,
    kResAttrErr = -198,
    kMapReadErr = -199,
};

// The structural check run before a non-empty fork is trusted: header plausible, map inside
// the fork, type list at 28, reference lists and names inside the map, data offsets inside
// the data area. An empty fork is not sane (it holds no map at all).
bool isResourceForkSane(const QByteArray& fork);

// Decodes a fork that passed isResourceForkSane. Also checks each resource's length prefix
// against the data area, so a hostile length never drives an allocation; nullopt when any
// resource does not fit.
std::optional<ResourceForkContents> parseResourceFork(const QByteArray& fork);

// Encodes in the layout the Resource Manager writes: 16-byte header, 240 reserved bytes, the
// data area at 256 (length-prefixed blocks), then the map (header copy, type list at 28,
// reference lists, name list). Empty contents give the 286-byte empty fork. nullopt when the
// data area or the map outgrows the format's 24- and 16-bit offsets.
std::optional<QByteArray> serializeResourceFork(const ResourceForkContents& contents);

} // namespace Gamewarden
