#pragma once

#include <string>
#include <vector>

namespace Parcel {

// Output files written under hidden temporary names beside their final names
// (".NAME.XXXXXX.part"). Commit renames them all into place; whatever is not committed is
// removed when the object goes.
class CTemporaryOutput {
public:
    CTemporaryOutput() = default;
    ~CTemporaryOutput();
    CTemporaryOutput(const CTemporaryOutput&) = delete;
    CTemporaryOutput& operator=(const CTemporaryOutput&) = delete;

    // The descriptor of a new temporary file for `finalPath` (read and write), or -1 with a reason.
    int Create(const std::string& finalPath, std::string& error);
    // The same, closed at once: the temporary file's path, or "" with a reason. For sets of
    // more files than a process may hold open.
    std::string CreateClosed(const std::string& finalPath, std::string& error);
    // Renames every file into place, the first one created last (the directory file of a set
    // is created first, so the set is complete once it appears).
    bool Commit(std::string& error);

private:
    struct File {
        std::string finalPath;
        std::string temporaryPath;
        int fd = -1;
        bool renamed = false;
    };
    std::vector<File> files_;
};

} // namespace Parcel
