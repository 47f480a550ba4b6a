#pragma once

#include <string>
#include <vector>

namespace Parcel {

// Output files written under hidden temporary names beside their final names
// (".NAME.XXXXXX.part"). Commit renames them all into place; whatever is not committed is
// removed when the object goes.
class CTemporaryOutput {
public:
    // How a file is renamed, as renameat2 in the current folder with `flags`
    // (RENAME_EXCHANGE or 0); tests put in one that fails.
    using RenameStep = int (*)(const char* from, const char* to, unsigned flags);

    explicit CTemporaryOutput(RenameStep rename = nullptr);
    ~CTemporaryOutput();
    CTemporaryOutput(const CTemporaryOutput&) = delete;
    CTemporaryOutput& operator=(const CTemporaryOutput&) = delete;

    // The descriptor of a new temporary file for `finalPath` (read and write), or -1 with a reason.
    int Create(const std::string& finalPath, std::string& error);
    // The same, closed at once: the temporary file's path, or "" with a reason. For sets of
    // more files than a process may hold open.
    std::string CreateClosed(const std::string& finalPath, std::string& error);
    // Renames every file into place, the first one created last (the directory file of a set
    // is created first, so the set is complete once it appears). A file it replaces is swapped
    // with the new one where the file system can, else kept as a link, until all are in place:
    // when one rename fails, those done are undone and every final name holds what it held
    // before.
    bool Commit(std::string& error);

private:
    struct File {
        std::string finalPath;
        std::string temporaryPath;
        std::string keptPath; // the file it replaces, while the commit runs
        int fd = -1;
        bool renamed = false;
    };
    // Puts the file in place; false with errno set.
    bool PutInPlace(File& file);
    bool KeepAside(File& file);
    // Puts back what the renamed files replaced; "" or what could not be put back.
    std::string Undo(size_t renamedFrom);

    RenameStep rename_;
    std::vector<File> files_;
};

} // namespace Parcel
