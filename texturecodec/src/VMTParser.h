#pragma once

// Recursive parser of material text into a node tree.

#include "VMTTokenizer.h"
#include "texturecodec/VMTNodes.h"

#include <memory>
#include <string>

namespace Texcodex::Materials {

class CParser {
public:
    CParser(IO::Readers::IReader& reader, bool lenient) : tokens(reader), bLenient(lenient) {}

    // The root group named after the shader, or none; on failure Message() gives the
    // whole error text with its line number.
    std::unique_ptr<Nodes::CVMTGroupNode> Parse();
    const std::string& Message() const { return sMessage; }

private:
    bool Advance();
    bool SkipNewlines();
    bool ParseBody(Nodes::CVMTGroupNode& group, bool braceRead, uint32_t depth);
    bool ParseWordValue(Nodes::CVMTGroupNode& group, const std::string& name);
    bool Fail(const char* error);

    CTokenizer tokens;
    bool bLenient;
    Token current;
    std::string sMessage;
};

} // namespace Texcodex::Materials
