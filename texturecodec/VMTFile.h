#pragma once

// One material (VMT): a shader name and its tree of attributes and groups, read by a
// strict or lenient parser (the library's parse-mode option) and written back as text.

#include "texturecodec/VMTNodes.h"

#include <cstdint>

namespace Texcodex {

class CVMTFile {
public:
    CVMTFile();
    CVMTFile(const CVMTFile& other);
    CVMTFile& operator=(const CVMTFile&) = delete;
    ~CVMTFile();

    // Replaces the tree by an empty root group named after the shader.
    bool Create(const char* shaderName);
    void Destroy();
    bool IsLoaded() const { return pRoot != nullptr; }

    bool Load(const char* path);
    bool Load(const void* data, uint32_t size);
    // Reads through the application's procedures, handing them `userData`.
    bool Load(void* userData);

    bool Save(const char* path) const;
    // `size` is 0 at first and the number of bytes written at the end, success or not.
    bool Save(void* data, uint32_t capacity, uint32_t& size) const;
    bool Save(void* userData) const;

    Nodes::CVMTGroupNode* GetRoot() const { return pRoot; }

private:
    template <typename Reader> bool LoadFrom(Reader& reader);
    template <typename Writer> bool SaveTo(Writer& writer) const;

    Nodes::CVMTGroupNode* pRoot = nullptr;
};

} // namespace Texcodex
