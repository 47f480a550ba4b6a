/*
 * File helpers for test fixtures: writing a whole file, changing one byte in place, and making a
 * uniquely named folder. Failure is told by the return value, false or an empty string.
 */
#include "ByteWriter.h"

#include <cstdio>
#include <cstdlib>

namespace TestSupport {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that it happens even after a failed write; it also flushes, so its
    // own failure counts.
    return std::fclose(file) == 0 && ok;
}

bool flipByte(const std::string& path, uint64_t offset) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return false;
    bool ok = std::fseek(file, long(offset), SEEK_SET) == 0;
    const int byte = ok ? std::fgetc(file) : EOF;
    // Reading moved the position on by one, and C demands a seek between reading and writing the
    // same stream.
    ok = ok && byte != EOF && std::fseek(file, long(offset), SEEK_SET) == 0 && std::fputc(byte ^ 0x20, file) != EOF;
    return std::fclose(file) == 0 && ok;
}

std::string makeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp() overwrites the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made != nullptr ? std::string(made) : std::string();
}

} // namespace TestSupport
