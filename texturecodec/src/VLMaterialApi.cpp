// The vl* functions over material handles, the bound material and its cursor.

#include "LibraryState.h"
#include "texturecodec/Error.h"
#include "texturecodec/VLInterface.h"

namespace {

using Texcodex::CVMTFile;
using Texcodex::Library::SMaterialCursor;
using Texcodex::Library::State;
using namespace Texcodex::Nodes;

void SetError(const char* message) {
    Texcodex::LastError().Set(message);
}

// Guards the functions that dereference lpMaterialVector. vlDeleteMaterial tests the flag directly
// instead, because it returns quietly.
bool RequireInitialized() {
    if (!State().bInitialized) {
        SetError("Texcodex not initialized.");
        return false;
    }
    return true;
}

CVMTFile* Bound(bool report = false) {
    CVMTFile* material = State().lpMaterial;
    if (!material && report) SetError("No material bound.");
    return material;
}

// Returned by reference, so changes made through it alter the one cursor shared by all the node
// functions.
SMaterialCursor& Cursor() {
    return State().cursor;
}

// Both parts matter: pGroup is dereferenced by the callers, and Position() calls back(), which is
// undefined on an empty vector.
bool HasCursor() {
    return Cursor().pGroup != nullptr && !Cursor().positions.empty();
}

// Requires HasCursor(). In a group of two children the values run -1 (start), 0, 1, then 2 (end).
int32_t Position() {
    return Cursor().positions.back();
}

// Signed, so that it compares correctly with -1; against an unsigned count, -1 would turn into a
// huge number.
int32_t Count(const CVMTGroupNode* group) {
    return static_cast<int32_t>(group->GetNodeCount());
}

// The cursor is on its group (at the start or the end) rather than on a child.
bool OnGroup() {
    // False also covers "no cursor", so a caller looking for a child must test HasCursor() as
    // well. In an empty group -1 is the start and 0 is already the end.
    if (!HasCursor()) return false;
    int32_t position = Position();
    return position == -1 || position == Count(Cursor().pGroup);
}

// The child under the cursor, or none at the group's start or end.
CVMTNode* ChildAtCursor() {
    if (!HasCursor() || OnGroup()) return nullptr;
    return Cursor().pGroup->GetNode(static_cast<uint32_t>(Position()));
}

// At a group's start or end this gives the group itself, so reading or setting the name there acts
// on the group.
CVMTNode* NodeAtCursor() {
    if (!HasCursor()) return nullptr;
    return OnGroup() ? Cursor().pGroup : ChildAtCursor();
}

// The parent's position stays below the new one on the stack and keeps the index of the group
// being entered. GoUp depends on that to land back on it.
void Enter(CVMTGroupNode* group, int32_t position) {
    Cursor().pGroup = group;
    Cursor().positions.push_back(position);
}

bool GoUp() {
    SMaterialCursor& cursor = Cursor();
    // One entry means the cursor is in the root, which has nowhere to go up to; the cursor then
    // stays unchanged.
    if (cursor.positions.size() <= 1 || !cursor.pGroup->GetParent()) return false;
    // The position and the group must change together, since the top of the stack is always read
    // as an index into pGroup.
    cursor.positions.pop_back();
    cursor.pGroup = cursor.pGroup->GetParent();
    return true;
}

// The type tag is the only check before the static_cast, so callers must pass the tag that belongs
// to Node.
template <typename Node> Node* ValueAtCursor(tagVMTNodeType type) {
    CVMTNode* node = ChildAtCursor();
    return node && node->GetType() == type ? static_cast<Node*>(node) : nullptr;
}

// Appends to the group at the cursor; a cursor at the group's end stays at its end.
template <typename Add> void AddAtCursor(Add add) {
    if (!Bound() || !OnGroup()) return;
    // Taken before adding, because the count changes. With two children and the cursor at 2,
    // adding makes the count 3; left at 2, the cursor would point at the new child instead of the
    // end. A cursor at -1 needs no change.
    bool atEnd = Position() == Count(Cursor().pGroup);
    add(*Cursor().pGroup);
    if (atEnd) Cursor().positions.back() = Count(Cursor().pGroup);
}

} // namespace

extern "C" {

vlBool vlMaterialIsBound(void) {
    if (!RequireInitialized()) return vlFalse;
    return State().lpMaterial != nullptr;
}

vlBool vlBindMaterial(vlUInt material) {
    if (!RequireInitialized()) return vlFalse;
    auto& materials = *State().lpMaterialVector;
    if (material >= materials.size() || !materials[material]) {
        SetError("Invalid material.");
        return vlFalse;
    }
    // Binding the same material again keeps the walk in progress. A different one resets the
    // cursor, whose pGroup points into the previous material's tree.
    if (State().lpMaterial != materials[material]) {
        State().lpMaterial = materials[material];
        Cursor().Reset();
    }
    return vlTrue;
}

vlBool vlCreateMaterial(vlUInt* material) {
    if (!RequireInitialized()) return vlFalse;
    auto& materials = *State().lpMaterialVector;
    materials.push_back(new CVMTFile());
    // The handle is the slot index, starting at 0. The new material is not bound yet.
    if (material) *material = static_cast<vlUInt>(materials.size() - 1);
    return vlTrue;
}

vlVoid vlDeleteMaterial(vlUInt material) {
    if (!State().bInitialized) return;
    auto& materials = *State().lpMaterialVector;
    if (material >= materials.size() || !materials[material]) return;
    // The cursor may point at nodes owned by this material, so both it and the binding are cleared
    // before the delete.
    if (State().lpMaterial == materials[material]) {
        State().lpMaterial = nullptr;
        Cursor().Reset();
    }
    delete materials[material];
    materials[material] = nullptr;
}

vlBool vlMaterialCreate(const vlChar* root) {
    CVMTFile* material = Bound(true);
    if (!material) return vlFalse;
    // Reset first, because pGroup could refer to nodes that Create replaces. The reset holds even
    // if Create fails, so a walk has to begin again with vlMaterialGetFirstNode or
    // vlMaterialGetLastNode. The load functions follow the same order.
    Cursor().Reset();
    return material->Create(root);
}

vlVoid vlMaterialDestroy(void) {
    if (CVMTFile* material = Bound()) {
        Cursor().Reset();
        material->Destroy();
    }
}

vlBool vlMaterialIsLoaded(void) {
    CVMTFile* material = Bound(true);
    return material && material->IsLoaded();
}

vlBool vlMaterialLoad(const vlChar* fileName) {
    CVMTFile* material = Bound(true);
    if (!material) return vlFalse;
    Cursor().Reset();
    return material->Load(fileName);
}

vlBool vlMaterialLoadLump(const vlVoid* data, vlUInt size) {
    CVMTFile* material = Bound(true);
    if (!material) return vlFalse;
    Cursor().Reset();
    return material->Load(data, size);
}

vlBool vlMaterialLoadProc(vlVoid* userData) {
    CVMTFile* material = Bound(true);
    if (!material) return vlFalse;
    Cursor().Reset();
    // The void pointer selects the user data overload, not the file name one.
    return material->Load(userData);
}

vlBool vlMaterialSave(const vlChar* fileName) {
    CVMTFile* material = Bound(true);
    return material && material->Save(fileName);
}

vlBool vlMaterialSaveLump(vlVoid* data, vlUInt capacity, vlUInt* size) {
    CVMTFile* material = Bound(true);
    if (!material) return vlFalse;
    // Reported through size even when saving fails, so the return value decides whether the count
    // means a complete save.
    vlUInt written = 0;
    bool saved = material->Save(data, capacity, written);
    if (size) *size = written;
    return saved;
}

vlBool vlMaterialSaveProc(vlVoid* userData) {
    CVMTFile* material = Bound(true);
    return material && material->Save(userData);
}

vlBool vlMaterialGetFirstNode(void) {
    CVMTFile* material = Bound();
    if (!material || !material->IsLoaded()) return vlFalse;
    Cursor().Reset();
    // After the reset the stack holds just this one entry, which is how GoUp recognizes the root.
    Enter(material->GetRoot(), -1);
    return vlTrue;
}

vlBool vlMaterialGetLastNode(void) {
    CVMTFile* material = Bound();
    if (!material || !material->IsLoaded()) return vlFalse;
    Cursor().Reset();
    Enter(material->GetRoot(), Count(material->GetRoot()));
    return vlTrue;
}

// For a root holding a string and then a group with one value, the steps are: root start, string,
// group start, value, group end, the group as a child of the root, root end, then vlFalse. A
// nested group is thus met three times, and callers tell the stops apart with
// vlMaterialGetNodeType.
vlBool vlMaterialGetNextNode(void) {
    if (!Bound() || !HasCursor()) return vlFalse;
    CVMTGroupNode* group = Cursor().pGroup;
    // A reference into the positions vector. Enter and GoUp change that vector, so it must not be
    // used after either call.
    int32_t& position = Cursor().positions.back();
    if (position == Count(group)) return GoUp();
    ++position;
    if (position < Count(group)) {
        CVMTNode* child = group->GetNode(static_cast<uint32_t>(position));
        if (child->GetType() == NODE_TYPE_GROUP) Enter(static_cast<CVMTGroupNode*>(child), -1);
    }
    return vlTrue;
}

vlBool vlMaterialGetPreviousNode(void) {
    if (!Bound() || !HasCursor()) return vlFalse;
    CVMTGroupNode* group = Cursor().pGroup;
    int32_t& position = Cursor().positions.back();
    // Mirrors the forward walk: leaving a group by its start lands on that group in its parent,
    // and the next step moves to the sibling before it.
    if (position == -1) return GoUp();
    --position;
    if (position >= 0) {
        CVMTNode* child = group->GetNode(static_cast<uint32_t>(position));
        if (child->GetType() == NODE_TYPE_GROUP) {
            auto* inner = static_cast<CVMTGroupNode*>(child);
            // Walking backwards enters a group at its end, so its children come last to first.
            Enter(inner, Count(inner));
        }
    }
    return vlTrue;
}

vlBool vlMaterialGetParentNode(void) {
    if (!Bound() || !HasCursor()) return vlFalse;
    return GoUp();
}

vlBool vlMaterialGetChildNode(const vlChar* childName) {
    // Lookup works only from a group's start or end, not while the cursor is on a child.
    if (!Bound() || !OnGroup()) return vlFalse;
    CVMTGroupNode* group = Cursor().pGroup;
    CVMTNode* child = group->GetNode(childName);
    if (!child) return vlFalse;
    // Stored before entering a child group, so that going up later returns to this child. A name
    // that is not found leaves the cursor where it was.
    Cursor().positions.back() = group->IndexOf(child);
    if (child->GetType() == NODE_TYPE_GROUP) Enter(static_cast<CVMTGroupNode*>(child), -1);
    return vlTrue;
}

const vlChar* vlMaterialGetNodeName(void) {
    if (!Bound()) return nullptr;
    CVMTNode* node = NodeAtCursor();
    return node ? node->GetName() : nullptr;
}

vlVoid vlMaterialSetNodeName(const vlChar* name) {
    if (!Bound()) return;
    if (CVMTNode* node = NodeAtCursor()) node->SetName(name);
}

VMTNodeType vlMaterialGetNodeType(void) {
    // VL_NODE_TYPE_COUNT serves as the "no node" answer. Past the next two tests the position is a
    // child index, so ChildAtCursor() has a child to look up.
    if (!Bound() || !HasCursor()) return VL_NODE_TYPE_COUNT;
    if (Position() == -1) return VL_NODE_TYPE_GROUP;
    if (Position() == Count(Cursor().pGroup)) return VL_NODE_TYPE_GROUP_END;
    // A child group under the cursor (just left by "next" or "previous") reads as a group.
    return static_cast<VMTNodeType>(ChildAtCursor()->GetType());
}

const vlChar* vlMaterialGetNodeString(void) {
    if (!Bound()) return nullptr;
    auto* node = ValueAtCursor<CVMTStringNode>(NODE_TYPE_STRING);
    // Null for a node of another type as well as for no node; values are not converted between
    // types.
    return node ? node->GetValue() : nullptr;
}

vlVoid vlMaterialSetNodeString(const vlChar* value) {
    if (!Bound()) return;
    if (auto* node = ValueAtCursor<CVMTStringNode>(NODE_TYPE_STRING)) node->SetValue(value);
}

vlInt vlMaterialGetNodeInteger(void) {
    if (!Bound()) return 0;
    auto* node = ValueAtCursor<CVMTIntegerNode>(NODE_TYPE_INTEGER);
    // A stored 0 looks the same as a missing or differently typed node, so check
    // vlMaterialGetNodeType first when that matters.
    return node ? node->GetValue() : 0;
}

vlVoid vlMaterialSetNodeInteger(vlInt value) {
    if (!Bound()) return;
    // Changes the value only if the node is already an integer; its type is not switched.
    if (auto* node = ValueAtCursor<CVMTIntegerNode>(NODE_TYPE_INTEGER))
        node->SetValue(static_cast<int32_t>(value));
}

vlSingle vlMaterialGetNodeSingle(void) {
    if (!Bound()) return 0.0f;
    auto* node = ValueAtCursor<CVMTSingleNode>(NODE_TYPE_SINGLE);
    return node ? node->GetValue() : 0.0f;
}

vlVoid vlMaterialSetNodeSingle(vlSingle value) {
    if (!Bound()) return;
    if (auto* node = ValueAtCursor<CVMTSingleNode>(NODE_TYPE_SINGLE))
        node->SetValue(static_cast<float>(value));
}

vlVoid vlMaterialAddNodeString(const vlChar* name, const vlChar* value) {
    // Capturing by reference is fine because AddAtCursor runs the lambda before returning. If the
    // cursor is on a child or unset, nothing is added and nothing is reported.
    AddAtCursor([&](CVMTGroupNode& group) { group.AddStringNode(name, value); });
}

vlVoid vlMaterialAddNodeInteger(const vlChar* name, vlInt value) {
    AddAtCursor([&](CVMTGroupNode& group) { group.AddIntegerNode(name, static_cast<int32_t>(value)); });
}

vlVoid vlMaterialAddNodeSingle(const vlChar* name, vlSingle value) {
    AddAtCursor([&](CVMTGroupNode& group) { group.AddSingleNode(name, static_cast<float>(value)); });
}

vlVoid vlMaterialAddNodeGroup(const vlChar* name) {
    // The cursor does not enter the new group. From the parent's end, vlMaterialGetPreviousNode
    // steps into it: with two children before, the cursor moves from 3 to 2, finds the group and
    // enters at its end, where further nodes can be added.
    AddAtCursor([&](CVMTGroupNode& group) { group.AddGroupNode(name); });
}

} // extern "C"
