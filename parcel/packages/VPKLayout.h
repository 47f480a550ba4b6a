#pragma once

#include <cstdint>

namespace Parcel::VPKLayout {

// The fixed parts of a VPK directory file, shared by the reader and the writer.
constexpr uint32_t Signature = 0x55AA1234;
constexpr uint32_t V1HeaderSize = 12;        // signature, version, tree size
constexpr uint32_t V2HeaderSize = 28;        // + embedded data, archive hashes, other hashes, signature sizes
constexpr uint16_t EmbeddedArchive = 0x7FFF; // the entry's bytes follow the tree in the directory file
constexpr uint16_t EntryTerminator = 0xFFFF;
// CRC u32, preload u16, archive u16, offset u32, length u32, terminator u16.
constexpr uint32_t EntryRecordSize = 18;
constexpr uint32_t MaxPreloadBytes = 0xFFFF;
// Archive hash entries: archive u32, offset u32, length u32, MD5.
constexpr uint32_t ArchiveHashEntrySize = 28;
constexpr uint32_t ArchiveHashChunkSize = 1u << 20;
// Tree MD5, archive-hash section MD5, whole-file MD5.
constexpr uint32_t OtherHashSectionSize = 48;
// The root folder and "no extension" are written as one space.
constexpr const char* NoName = " ";

} // namespace Parcel::VPKLayout
