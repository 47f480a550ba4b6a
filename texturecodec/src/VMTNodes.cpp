/*
 * Implements the tree that a material is kept in: named nodes that hold a string, an integer or a
 * float, and groups that hold other nodes. A group owns its children, so deleting the top group
 * frees the whole tree below it. The Add methods go through AddNode, which sets the parent pointer
 * and appends, so children keep the order in which they were added.
 */
#include "texturecodec/VMTNodes.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace Texcodex::Nodes {

CVMTNode::CVMTNode(const char* name) : sName(name ? name : "") {}
CVMTNode::~CVMTNode() = default;

void CVMTNode::SetName(const char* name) {
    sName = name ? name : "";
}

CVMTStringNode::CVMTStringNode(const char* name, const char* value)
    : CVMTValueNode(name), sValue(value ? value : "") {}
CVMTNode* CVMTStringNode::Clone() const {
    return new CVMTStringNode(GetName(), GetValue());
}
void CVMTStringNode::SetValue(const char* value) {
    sValue = value ? value : "";
}

CVMTIntegerNode::CVMTIntegerNode(const char* name, const char* value) : CVMTValueNode(name) {
    SetValue(value);
}
CVMTIntegerNode::CVMTIntegerNode(const char* name, int32_t value) : CVMTValueNode(name), iValue(value) {}
CVMTNode* CVMTIntegerNode::Clone() const {
    return new CVMTIntegerNode(GetName(), iValue);
}
void CVMTIntegerNode::SetValue(const char* value) {
    // atoi stops at the first character that does not belong to the number: "12abc" gives 12,
    // while "abc" and null give 0.
    iValue = value ? std::atoi(value) : 0;
}

CVMTSingleNode::CVMTSingleNode(const char* name, const char* value) : CVMTValueNode(name) {
    SetValue(value);
}
CVMTSingleNode::CVMTSingleNode(const char* name, float value) : CVMTValueNode(name), fValue(value) {}
CVMTNode* CVMTSingleNode::Clone() const {
    return new CVMTSingleNode(GetName(), fValue);
}
void CVMTSingleNode::SetValue(const char* value) {
    fValue = value ? static_cast<float>(std::atof(value)) : 0.0f;
}

CVMTGroupNode::CVMTGroupNode(const char* name) : CVMTNode(name) {}
CVMTGroupNode::~CVMTGroupNode() {
    RemoveAllNodes();
}

// Copies the whole subtree by recursion. Adding through AddNode makes the copied children point to
// the new group and not to the old one.
CVMTNode* CVMTGroupNode::Clone() const {
    auto* copy = new CVMTGroupNode(GetName());
    for (const CVMTNode* child : children)
        copy->AddNode(child->Clone());
    return copy;
}

CVMTNode* CVMTGroupNode::GetNode(uint32_t index) const {
    return index < children.size() ? children[index] : nullptr;
}

CVMTNode* CVMTGroupNode::GetNode(const char* name) const {
    if (!name) return nullptr;
    // Names are compared without regard to case, and among duplicates the one added first is
    // found.
    for (CVMTNode* child : children)
        if (strcasecmp(child->GetName(), name) == 0) return child;
    return nullptr;
}

int32_t CVMTGroupNode::IndexOf(const CVMTNode* node) const {
    auto it = std::find(children.begin(), children.end(), node);
    return it == children.end() ? -1 : static_cast<int32_t>(it - children.begin());
}

void CVMTGroupNode::AddNode(CVMTNode* node) {
    if (!node) return;
    // The group takes ownership here, so the node must come from new and must not sit in another
    // group, or it would be deleted twice.
    node->pParent = this;
    children.push_back(node);
}

CVMTGroupNode* CVMTGroupNode::AddGroupNode(const char* name) {
    auto* node = new CVMTGroupNode(name);
    AddNode(node);
    return node;
}

CVMTStringNode* CVMTGroupNode::AddStringNode(const char* name, const char* value) {
    auto* node = new CVMTStringNode(name, value);
    AddNode(node);
    return node;
}

CVMTIntegerNode* CVMTGroupNode::AddIntegerNode(const char* name, int32_t value) {
    auto* node = new CVMTIntegerNode(name, value);
    AddNode(node);
    return node;
}

CVMTSingleNode* CVMTGroupNode::AddSingleNode(const char* name, float value) {
    auto* node = new CVMTSingleNode(name, value);
    AddNode(node);
    return node;
}

void CVMTGroupNode::RemoveNode(CVMTNode* node) {
    auto it = std::find(children.begin(), children.end(), node);
    // A pointer that is not a direct child is left alone and not deleted. A child that is found is
    // freed, so the caller's pointer is dead afterwards.
    if (it == children.end()) return;
    children.erase(it);
    delete node;
}

void CVMTGroupNode::RemoveAllNodes() {
    for (CVMTNode* child : children)
        delete child;
    // Without this the freed pointers would stay in the list and be deleted again by the
    // destructor.
    children.clear();
}

} // namespace Texcodex::Nodes
