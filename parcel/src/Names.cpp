/*
 * Turns the names stored in packages into UTF-8 and builds folder trees from full paths. Decoding
 * keeps valid UTF-8 sequences and reads every other byte as Windows-1252, so it cannot fail.
 * CPathTree splits paths at separators, decodes each part and finds or creates its folder, using
 * the previous path first and a map after that. Its decoded_ string is scratch space shared by the
 * methods, which makes their order matter.
 */
#include "../Names.h"

#include <cstring>

namespace Parcel {
namespace {

// Windows-1252 bytes 0x80-0x9F; the five unassigned ones keep their C1 code points.
constexpr char16_t WINDOWS_1252_HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCodePoint(std::string& out, char16_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // The euro sign 0x20AC becomes E2 82 AC. A char16_t never needs a fourth byte.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence starting at `p` (at most `left` bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
    // Reads the first byte unchecked, so `left` must be at least 1.
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t minimum;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        // A continuation byte (0x80-0xBF) or one from 0xF8 up cannot start a sequence.
        return 0;
    }
    if (length > left) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 AF, for example, decodes to
    // 0x2F, below the minimum 0x80 for two bytes.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::string DecodeName(std::string_view bytes) {
    std::string out;
    DecodeNameInto(bytes, out);
    return out;
}

void DecodeNameInto(std::string_view bytes, std::string& out) {
    // `bytes` must not point into `out`, which is emptied before they are read.
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Nearly every name is ASCII, which stays as it is.
    size_t ascii = 0;
    while (ascii < bytes.size() && p[ascii] < 0x80)
        ++ascii;
    out.assign(bytes.data(), ascii);
    if (ascii == bytes.size()) return;
    out.reserve(bytes.size() + 8);
    size_t i = ascii;
    while (i < bytes.size()) {
        const size_t length = Utf8SequenceLength(p + i, bytes.size() - i);
        if (length > 0) {
            out.append(bytes.data() + i, length);
            i += length;
            continue;
        }
        // Only one byte is consumed, and the next may start a valid sequence again. A final E9
        // announces three bytes but has one, so it is taken as Windows-1252 and becomes C3 A9.
        AppendWindows1252(out, p[i++]);
    }
}

void AppendWindows1252(std::string& out, unsigned char byte) {
    // From 0xA0 up, Windows-1252 bytes equal their Unicode code points; only 0x80-0x9F need the
    // table.
    if (byte < 0x80)
        out.push_back(static_cast<char>(byte));
    else
        AppendCodePoint(out, byte < 0xA0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte);
}

CDirectoryFolder* CPathTree::Child(CDirectoryFolder* parent, std::string_view name) {
    DecodeNameInto(name, decoded_);
    // The key is the parent's address followed by the decoded name, so equal names under different
    // parents stay apart. This relies on folders never moving.
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key += decoded_;
    auto found = folders_.find(key);
    if (found != folders_.end()) return found->second;
    CDirectoryFolder* folder = parent->AddFolder(decoded_);
    folders_.emplace(std::move(key), folder);
    return folder;
}

CDirectoryFolder* CPathTree::Folder(std::string_view path) {
    CDirectoryFolder* folder = &root_;
    size_t depth = 0;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        // Empty parts are skipped, so "/a//b" and "a/b" lead to the same folder.
        if (end > start) {
            const std::string_view name = path.substr(start, end - start);
            // Packages list paths in order, so most of a path is the previous path's.
            if (depth < recent_.size() && recent_[depth].name == name) {
                folder = recent_[depth].folder;
            } else {
                // Cuts off everything from the first difference, so that recent_ always describes
                // one unbroken chain from the root. After "a/b/c", the path "a/d" keeps "a", drops
                // "b" and "c" and appends "d".
                recent_.resize(depth);
                folder = Child(folder, name);
                recent_.push_back({std::string(name), folder});
            }
            ++depth;
        }
        start = end + 1;
    }
    return folder;
}

// For "maps/a.txt" end is 10 and start is 5, giving folder "maps/" and name "a.txt". Trailing
// separators are ignored; a path with nothing else adds no file and returns false.
bool CPathTree::AddFile(std::string_view path, uint32_t id, uint64_t size, bool extractable) {
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1]))
        --start;
    if (start == end) return false;
    CDirectoryFolder* folder = Folder(path.substr(0, start));
    // Must follow the call to Folder, which overwrites decoded_ while it looks up the parents.
    DecodeNameInto(path.substr(start, end - start), decoded_);
    folder->AddFile(decoded_, id, size, extractable);
    return true;
}

} // namespace Parcel
