/*
 * Keeps a table of open forks, decoded into memory, keyed by positive reference numbers, with one
 * of them marked as current. Opening reads and parses the whole fork and makes it current; the
 * lookup and edit calls then work on that in-memory list without touching the disk. Edits only set
 * a changed flag, and updating or closing a file encodes its whole fork again and writes it out.
 * The table, the current number and the number counter are shared by the whole process, so the
 * public calls take the same lock before they use them.
 */
#include "ResourceManager.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace Gamewarden::ResourceManager {
namespace {

struct OpenFile {
    QString path;
    ForkKind fork;
    bool readOnly;
    ResourceForkContents contents;
    bool changed = false;
};

// A current value of 0 means no file is current; since 0 is never handed out as a reference
// number, looking it up in files finds nothing.
struct State {
    std::recursive_mutex mutex;
    std::map<RefNum, OpenFile> files;
    RefNum current = 0;
    RefNum next = 1;
};

State& state() {
    // Leaving the object allocated lets destructors that run at process exit still close their
    // files through it.
    static State* s = new State; // process-wide, never destroyed
    return *s;
}

// Returns 0 when all 32767 numbers are in use. The counter moves on even when a candidate is
// taken: with next at 0x7FFF and that number open, the next candidate is 1, so the result stays
// positive in an int16_t.
RefNum allocateRefNum(State& s) {
    // Reference numbers are positive and reused only once the counter wraps past open files.
    for (int attempts = 0; attempts < 0x7FFF; ++attempts) {
        const RefNum candidate = s.next;
        s.next = s.next == 0x7FFF ? 1 : RefNum(s.next + 1);
        if (!s.files.count(candidate)) return candidate;
    }
    return 0;
}

OpenFile* currentFile(State& s) {
    const auto it = s.files.find(s.current);
    return it == s.files.end() ? nullptr : &it->second;
}

// Derives the type list from the resources on each call, so it needs no upkeep when resources come
// and go. Resources of types A, A, B, A give A, B, and removing the last B makes that type
// disappear.
std::vector<uint32_t> typesInOrder(const ResourceForkContents& contents) {
    std::vector<uint32_t> types;
    for (const ForkResource& r : contents.resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    return types;
}

// An unchanged file returns success before the read-only test, so updating a read-only file
// without edits is not an error. The flag is cleared only after a successful write; after a
// failure the edits stay pending and a later update tries them again.
ResourceStatus write(OpenFile& file) {
    if (!file.changed) return kNoErr;
    if (file.readOnly) return kWrPermErr;
    const std::optional<QByteArray> bytes = serializeResourceFork(file.contents);
    if (!bytes) return kMemFullErr;
    const ResourceStatus status = writeFork(file.path, file.fork, *bytes);
    if (status == kNoErr) file.changed = false;
    return status;
}

} // namespace

ResourceStatus createResourceFile(const QString& path, ForkKind fork) {
    std::lock_guard lock(state().mutex);
    qint64 size = 0;
    if (plainFileExists(path)) {
        // An existing file is accepted only while the chosen fork is empty. That is how a resource
        // fork gets added to a file that already has data, while a fork with content is left
        // untouched.
        const ResourceStatus status = forkSize(path, fork, &size);
        if (status != kNoErr) return status;
        if (size > 0) return kDupFNErr;
    } else if (fork == ForkKind::Data) {
        // The data fork is the file; it is created with the empty map below.
    } else {
        return kFnfErr;
    }
    // Dereferencing without a test relies on empty contents always encoding, since they come
    // nowhere near the format's offset limits.
    return writeFork(path, fork, *serializeResourceFork({}));
}

ResourceStatus openResourceFile(const QString& path, ForkKind fork, int8_t permission, RefNum* refNum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    *refNum = 0;
    if (!plainFileExists(path)) return kFnfErr;
    // A permission of 0 is treated as a request for read-write access; values other than 0 and
    // kReadWritePermission open the fork read-only.
    const bool readOnly = permission != kReadWritePermission && permission != 0;
    if (!readOnly && !forkIsWritable(path, fork)) return kPermErr;
    QByteArray bytes;
    const ResourceStatus status = readFork(path, fork, &bytes);
    if (status != kNoErr) return status;
    if (bytes.isEmpty()) return kEofErr;
    std::optional<ResourceForkContents> contents = parseResourceFork(bytes);
    if (!contents) return kMapReadErr;
    // The number is taken after the fork has been read and parsed, so a failed open neither uses
    // one up nor changes the current file.
    const RefNum ref = allocateRefNum(s);
    if (ref == 0) return kMemFullErr;
    s.files.emplace(ref, OpenFile{path, fork, readOnly, std::move(*contents)});
    s.current = ref;
    *refNum = ref;
    return kNoErr;
}

ResourceStatus updateResFile(RefNum refNum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.files.find(refNum);
    if (it == s.files.end()) return kResFNotFound;
    return write(it->second);
}

ResourceStatus closeResFile(RefNum refNum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.files.find(refNum);
    if (it == s.files.end()) return kResFNotFound;
    // The entry is erased whatever the write returned, so the reference number is invalid after
    // this call even when the status reports a failure.
    const ResourceStatus status = it->second.readOnly ? kNoErr : write(it->second);
    s.files.erase(it);
    if (s.current == refNum) s.current = 0;
    return status;
}

RefNum curResFile() {
    std::lock_guard lock(state().mutex);
    return state().current;
}

void useResFile(RefNum refNum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Unknown numbers are ignored and the current file stays as it was. Zero is accepted because
    // CurrentFileScope has to restore the state in which no file was current.
    if (refNum == 0 || s.files.count(refNum)) s.current = refNum;
}

bool isReadOnly(RefNum refNum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.files.find(refNum);
    // A number that is not open counts as read-only, so callers asking before a write get a
    // refusal.
    return it == s.files.end() || it->second.readOnly;
}

int count1Types() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const OpenFile* file = currentFile(s);
    return file ? int(typesInOrder(file->contents).size()) : 0;
}

ResourceStatus get1IndType(int index, uint32_t* type) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const OpenFile* file = currentFile(s);
    if (!file) return kResFNotFound;
    const std::vector<uint32_t> types = typesInOrder(file->contents);
    if (index < 1 || index > int(types.size())) return kResNotFound;
    *type = types[size_t(index - 1)];
    return kNoErr;
}

int count1Resources(uint32_t type) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const OpenFile* file = currentFile(s);
    if (!file) return 0;
    return int(std::count_if(file->contents.resources.begin(), file->contents.resources.end(),
                             [type](const ForkResource& r) { return r.type == type; }));
}

std::optional<ForkResource> get1IndResource(uint32_t type, int index, ResourceStatus* status) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    *status = kResNotFound;
    const OpenFile* file = currentFile(s);
    if (!file) {
        *status = kResFNotFound;
        return std::nullopt;
    }
    int seen = 0;
    // The counter advances only on a type match, because && stops at the first false operand. For
    // types A, B, A and index 2 of A, the third entry is returned. An index of 0 or less never
    // matches and ends in kResNotFound.
    for (const ForkResource& r : file->contents.resources)
        if (r.type == type && ++seen == index) {
            *status = kNoErr;
            return r;
        }
    return std::nullopt;
}

std::optional<ForkResource> get1Resource(uint32_t type, int16_t id, ResourceStatus* status) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    *status = kResNotFound;
    const OpenFile* file = currentFile(s);
    if (!file) {
        *status = kResFNotFound;
        return std::nullopt;
    }
    for (const ForkResource& r : file->contents.resources)
        if (r.type == type && r.id == id) {
            *status = kNoErr;
            return r;
        }
    return std::nullopt;
}

ResourceStatus addResource(const QByteArray& data, uint32_t type, int16_t id,
                           const std::optional<QByteArray>& name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenFile* file = currentFile(s);
    if (!file) return kResFNotFound;
    if (file->readOnly) return kAddResFailed;
    if (name && name->size() > 255) return kParamErr;
    for (const ForkResource& r : file->contents.resources)
        if (r.type == type && r.id == id) return kAddResFailed; // the caller removes first
    ForkResource resource{type, id, name, 0, data};
    // A new resource joins the others of its type, so each type's references stay together.
    auto& list = file->contents.resources;
    // The search runs backwards to the last resource of the type, and base() of a reverse iterator
    // points one past it. In A1, A2, B1 a new A3 finds A2, base() is B1, and the insert gives A1,
    // A2, A3, B1. A type not yet present goes to the end.
    auto last =
        std::find_if(list.rbegin(), list.rend(), [type](const ForkResource& r) { return r.type == type; });
    list.insert(last == list.rend() ? list.end() : last.base(), std::move(resource));
    file->changed = true;
    return kNoErr;
}

ResourceStatus removeResource(uint32_t type, int16_t id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenFile* file = currentFile(s);
    if (!file) return kResFNotFound;
    if (file->readOnly) return kRmvResFailed;
    auto& list = file->contents.resources;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ForkResource& r) { return r.type == type && r.id == id; });
    // A missing resource gives the same status as a read-only file here, whereas setResAttrs
    // reports kResNotFound for it.
    if (it == list.end()) return kRmvResFailed;
    list.erase(it);
    file->changed = true;
    return kNoErr;
}

ResourceStatus setResAttrs(uint32_t type, int16_t id, uint8_t attributes) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenFile* file = currentFile(s);
    if (!file) return kResFNotFound;
    if (file->readOnly) return kResAttrErr;
    for (ForkResource& r : file->contents.resources)
        if (r.type == type && r.id == id) {
            r.attributes = attributes;
            file->changed = true;
            return kNoErr;
        }
    return kResNotFound;
}

} // namespace Gamewarden::ResourceManager
