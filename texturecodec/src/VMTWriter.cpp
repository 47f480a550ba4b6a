/*
 * Turns a tree of nodes back into material text. WriteNode appends one node to a shared string and
 * calls itself for the children of a group, one level deeper. Strings are quoted and numbers are
 * not, which lets the parser give them the same types on the next load.
 */
#include "VMTWriter.h"

#include <cstdio>

namespace Texcodex::Materials {

using namespace Nodes;

static void Indent(std::string& out, uint32_t depth) {
    out.append(depth, '\t');
}

static void Quoted(std::string& out, const char* text) {
    out += '"';
    out += text;
    out += '"';
}

static void WriteNode(std::string& out, const CVMTNode& node, uint32_t depth) {
    Indent(out, depth);
    Quoted(out, node.GetName());
    char number[64];
    switch (node.GetType()) {
    case NODE_TYPE_GROUP: {
        const auto& group = static_cast<const CVMTGroupNode&>(node);
        // The braces stand on lines of their own, at the depth of the group's name.
        out += "\r\n";
        Indent(out, depth);
        out += "{\r\n";
        for (uint32_t i = 0; i < group.GetNodeCount(); ++i)
            WriteNode(out, *group.GetNode(i), depth + 1);
        Indent(out, depth);
        out += "}\r\n";
        return;
    }
    case NODE_TYPE_STRING:
        out += ' ';
        Quoted(out, static_cast<const CVMTStringNode&>(node).GetValue());
        break;
    case NODE_TYPE_INTEGER:
        std::snprintf(number, sizeof number, " %d", static_cast<const CVMTIntegerNode&>(node).GetValue());
        out += number;
        break;
    case NODE_TYPE_SINGLE:
        // Six decimals are written, so 0.5 becomes 0.500000. The largest float has 39 digits
        // before the point and still fits the buffer.
        std::snprintf(number, sizeof number, " %f",
                      static_cast<double>(static_cast<const CVMTSingleNode&>(node).GetValue()));
        out += number;
        break;
    default:
        break;
    }
    out += "\r\n";
}

std::string WriteMaterial(const CVMTGroupNode& root) {
    std::string out;
    WriteNode(out, root, 0);
    return out;
}

} // namespace Texcodex::Materials
