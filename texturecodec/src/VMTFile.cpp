/*
 * Holds a material as a tree of nodes and moves it between that tree and its text. Loading wraps a
 * path, a memory block or user data in a reader and runs the parser over it; saving turns the tree
 * into one string and hands it to the matching writer. The object owns the tree through pRoot, and
 * a null pRoot means that no material is loaded.
 */
#include "texturecodec/VMTFile.h"

#include "VMTParser.h"
#include "VMTWriter.h"
#include "texturecodec/Error.h"
#include "texturecodec/Options.h"
#include "texturecodec/Readers.h"
#include "texturecodec/Writers.h"

namespace Texcodex {

CVMTFile::CVMTFile() = default;

CVMTFile::CVMTFile(const CVMTFile& other) {
    if (other.pRoot) pRoot = static_cast<Nodes::CVMTGroupNode*>(other.pRoot->Clone());
}

CVMTFile::~CVMTFile() {
    Destroy();
}

bool CVMTFile::Create(const char* shaderName) {
    Destroy();
    pRoot = new Nodes::CVMTGroupNode(shaderName);
    return true;
}

void CVMTFile::Destroy() {
    delete pRoot;
    pRoot = nullptr;
}

template <typename Reader> bool CVMTFile::LoadFrom(Reader& reader) {
    // The old tree goes first, so a load that fails leaves the object empty instead of keeping the
    // earlier material.
    Destroy();
    if (!reader.Open()) return false;
    Materials::CParser parser(reader, GetLibraryOptions().uiVMTParseMode == 1);
    std::unique_ptr<Nodes::CVMTGroupNode> root = parser.Parse();
    reader.Close();
    if (!root) {
        LastError().Set(parser.Message().c_str());
        return false;
    }
    pRoot = root.release();
    return true;
}

bool CVMTFile::Load(const char* path) {
    IO::Readers::CFileReader reader(path);
    return LoadFrom(reader);
}

bool CVMTFile::Load(const void* data, uint32_t size) {
    IO::Readers::CMemoryReader reader(data, size);
    return LoadFrom(reader);
}

bool CVMTFile::Load(void* userData) {
    IO::Readers::CProcReader reader(userData);
    return LoadFrom(reader);
}

template <typename Writer> bool CVMTFile::SaveTo(Writer& writer) const {
    // This check and the making of the text come before Open, so saving without a material does
    // not open the destination.
    if (!pRoot) {
        LastError().Set("No material loaded.");
        return false;
    }
    std::string text = Materials::WriteMaterial(*pRoot);
    if (!writer.Open()) return false;
    bool written = writer.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size();
    writer.Close();
    return written;
}

bool CVMTFile::Save(const char* path) const {
    IO::Writers::CFileWriter writer(path);
    return SaveTo(writer);
}

bool CVMTFile::Save(void* data, uint32_t capacity, uint32_t& size) const {
    size = 0;
    IO::Writers::CMemoryWriter writer(data, capacity);
    bool saved = SaveTo(writer);
    // Read after SaveTo has closed the writer, and also when the save failed, so a size alone does
    // not tell success.
    size = writer.GetStreamSize();
    return saved;
}

bool CVMTFile::Save(void* userData) const {
    IO::Writers::CProcWriter writer(userData);
    return SaveTo(writer);
}

} // namespace Texcodex
