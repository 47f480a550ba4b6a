// Paths stored in a package are checked as extraction checks the names it reads back, so a
// package made here never holds a name that extraction would refuse.
#include "VPKWriter.h"

#include <cstdint>

namespace Parcel {
namespace {

// Takes the length from the lead byte, then appends six bits from each following byte: C3 A9 gives
// 3 << 6 | 0x29 = 0xE9. An empty text passes.
bool IsUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07u;
        } else {
            // Reached by a continuation byte (80 to BF) without a lead, and by F8 and above.
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3Fu);
        }
        // Indexed by sequence length, this is the lowest code point that needs that many bytes. It
        // rejects overlong forms: C0 AF decodes to 0x2F, a slash that a bytewise search for
        // separators would miss.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

// On failure why holds the reason and normalised may hold a partial path, so use it only after
// true. path and normalised must be different strings, because normalised is cleared while path is
// still being read.
bool CheckPackagePath(const std::string& path, bool backslashIsSeparator, std::string& normalised,
                      std::string& why) {
    if (path.empty()) {
        why = "the path is empty";
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        why = "the path holds a NUL byte";
        return false;
    }
    if (!IsUTF8(path)) {
        why = "the path is not UTF-8 text";
        return false;
    }
    const auto isSeparator = [&](char c) { return c == '/' || (backslashIsSeparator && c == '\\'); };
    if (isSeparator(path.front())) {
        why = "the path is absolute";
        return false;
    }
    normalised.clear();
    normalised.reserve(path.size());
    size_t start = 0;
    // Running to i == path.size() treats the end as a separator, so the last name is checked too
    // and "a/" fails for its empty last name, as "a//b" does.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i])) continue;
        const std::string_view component(path.data() + start, i - start);
        if (component.empty()) {
            why = "the path has an empty name in it";
            return false;
        }
        if (component == "." || component == "..") {
            why = "the path has a \"" + std::string(component) + "\" in it";
            return false;
        }
        // Only possible when backslash is not a separator; otherwise a\b has already been split
        // and becomes a/b.
        if (component.find('\\') != std::string_view::npos) {
            why = "the name \"" + std::string(component) + "\" holds a backslash";
            return false;
        }
        if (!normalised.empty()) normalised += '/';
        normalised += component;
        start = i + 1;
    }
    return true;
}

} // namespace Parcel
