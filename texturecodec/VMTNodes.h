#pragma once

// The node tree of a material: a group holds named children; values are strings, integers or
// single-precision numbers. Every node owns a copy of its name; a group owns its children.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Texcodex::Nodes {

// Node type values; 1 (group end) and 5 (no node) are cursor positions, never node types.
enum tagVMTNodeType : uint32_t {
    NODE_TYPE_GROUP = 0,
    NODE_TYPE_GROUP_END = 1,
    NODE_TYPE_STRING = 2,
    NODE_TYPE_INTEGER = 3,
    NODE_TYPE_SINGLE = 4,
    NODE_TYPE_COUNT = 5,
};

class CVMTGroupNode;

class CVMTNode {
public:
    explicit CVMTNode(const char* name);
    virtual ~CVMTNode();
    CVMTNode(const CVMTNode&) = delete;
    CVMTNode& operator=(const CVMTNode&) = delete;

    virtual tagVMTNodeType GetType() const = 0;
    virtual CVMTNode* Clone() const = 0;

    const char* GetName() const { return sName.c_str(); }
    void SetName(const char* name);
    CVMTGroupNode* GetParent() const { return pParent; }

private:
    friend class CVMTGroupNode;
    std::string sName;
    CVMTGroupNode* pParent = nullptr;
};

class CVMTValueNode : public CVMTNode {
public:
    using CVMTNode::CVMTNode;
    virtual void SetValue(const char* value) = 0;
};

class CVMTStringNode final : public CVMTValueNode {
public:
    CVMTStringNode(const char* name, const char* value);
    tagVMTNodeType GetType() const override { return NODE_TYPE_STRING; }
    CVMTNode* Clone() const override;
    void SetValue(const char* value) override;
    const char* GetValue() const { return sValue.c_str(); }

private:
    std::string sValue;
};

class CVMTIntegerNode final : public CVMTValueNode {
public:
    CVMTIntegerNode(const char* name, const char* value);
    CVMTIntegerNode(const char* name, int32_t value);
    tagVMTNodeType GetType() const override { return NODE_TYPE_INTEGER; }
    CVMTNode* Clone() const override;
    void SetValue(const char* value) override;
    void SetValue(int32_t value) { iValue = value; }
    int32_t GetValue() const { return iValue; }

private:
    int32_t iValue = 0;
};

class CVMTSingleNode final : public CVMTValueNode {
public:
    CVMTSingleNode(const char* name, const char* value);
    CVMTSingleNode(const char* name, float value);
    tagVMTNodeType GetType() const override { return NODE_TYPE_SINGLE; }
    CVMTNode* Clone() const override;
    void SetValue(const char* value) override;
    void SetValue(float value) { fValue = value; }
    float GetValue() const { return fValue; }

private:
    float fValue = 0.0f;
};

class CVMTGroupNode final : public CVMTNode {
public:
    explicit CVMTGroupNode(const char* name);
    ~CVMTGroupNode() override;
    tagVMTNodeType GetType() const override { return NODE_TYPE_GROUP; }
    CVMTNode* Clone() const override;

    uint32_t GetNodeCount() const { return static_cast<uint32_t>(children.size()); }
    CVMTNode* GetNode(uint32_t index) const;
    // First child whose name equals `name` ignoring case.
    CVMTNode* GetNode(const char* name) const;
    // Index of a direct child, or -1.
    int32_t IndexOf(const CVMTNode* node) const;

    // Appends `node` and takes ownership of it.
    void AddNode(CVMTNode* node);
    CVMTGroupNode* AddGroupNode(const char* name);
    CVMTStringNode* AddStringNode(const char* name, const char* value);
    CVMTIntegerNode* AddIntegerNode(const char* name, int32_t value);
    CVMTSingleNode* AddSingleNode(const char* name, float value);
    // Destroys and removes `node` if it is a child of this group.
    void RemoveNode(CVMTNode* node);
    void RemoveAllNodes();

private:
    std::vector<CVMTNode*> children;
};

} // namespace Texcodex::Nodes
