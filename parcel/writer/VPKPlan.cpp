/*
 * Works out the layout of a package from paths and sizes alone, before a data byte is read. Build
 * checks the options, splits each path into its three tree keys, sorts the entries, gives each one
 * an area and an offset, and adds up the exact size of the tree. Tree later turns the same entries
 * into bytes, once their CRCs and preload bytes are known. The two walk the sorted entries with
 * the same tests for a new extension or folder, so a change to one has to be made in the other.
 */
#include "VPKPlan.h"

#include "../packages/VPKLayout.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace Parcel {
namespace {

using namespace VPKLayout;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void PutLE16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutString(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Splits "a/b/c.txt" into the tree's folder "a/b", name "c" and extension "txt". A name the
// extension rule cannot give back ("x.", ".cfg", "x. ") keeps its dots and has no extension,
// since an empty name or extension would end a list of the tree.
void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& extension) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? NoName : path.substr(0, slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == file.size() || file.substr(dot + 1) == NoName) {
        name = file;
        extension = NoName;
    } else {
        name = file.substr(0, dot);
        extension = file.substr(dot + 1);
    }
}

} // namespace

// Rounds each area up to whole chunks: 2.5 MiB counts as 3, and an empty area as 0.
uint64_t CVPKPlan::ChunkCount() const {
    uint64_t count = 0;
    for (const uint64_t size : areas_)
        count += (size + ArchiveHashChunkSize - 1) / ArchiveHashChunkSize;
    return count;
}

bool CVPKPlan::Build(const std::vector<Input>& inputs, const SVPKWriterOptions& options, std::string& error) {
    if (options.version != 1 && options.version != 2) {
        error = "VPK version " + std::to_string(options.version) + " cannot be written (1 or 2)";
        return false;
    }
    if (options.preloadMax > MaxPreloadBytes) {
        error = "at most " + std::to_string(MaxPreloadBytes) + " bytes of a file can be preloaded";
        return false;
    }
    if (options.split && options.archiveSizeLimit == 0) {
        error = "the archive size limit is 0";
        return false;
    }
    const std::set<std::string> preloadExtensions = [&] {
        std::set<std::string> lowered;
        for (const std::string& extension : options.preloadExtensions)
            lowered.insert(Lower(extension));
        return lowered;
    }();

    entries_.clear();
    entries_.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        Entry entry;
        entry.input = i;
        SplitPath(inputs[i].path, entry.folder, entry.name, entry.extension);
        // A path such as " /x.txt" would get the same key as "x.txt", since the top folder is
        // stored under that very name.
        if (entry.folder == NoName && inputs[i].path.find('/') != std::string::npos) {
            error = "cannot store " + inputs[i].path +
                    ": a folder named \" \" cannot be told from the top folder";
            return false;
        }
        if (options.preloadMax > 0 && preloadExtensions.count(Lower(entry.extension)))
            entry.preloadBytes =
                static_cast<uint16_t>(std::min<uint64_t>(inputs[i].size, options.preloadMax));
        // A 5000-byte file with preloadMax 1000 keeps 1000 bytes in the tree and 4000 in its area;
        // a 300-byte file goes wholly into the tree and has length 0 here.
        entry.length = static_cast<uint32_t>(inputs[i].size - entry.preloadBytes);
        entries_.push_back(std::move(entry));
    }
    // The tree nests names in folders in extensions, so this order brings each group together and
    // lets its heading be written once. It also puts equal paths side by side for the check below.
    const auto key = [](const Entry& e) { return std::tie(e.extension, e.folder, e.name); };
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    for (size_t i = 1; i < entries_.size(); ++i)
        if (key(entries_[i - 1]) == key(entries_[i])) {
            error = inputs[entries_[i].input].path + " is given twice";
            return false;
        }

    // Data: in tree order, one area for a single file, archives filled up to the limit.
    const uint64_t limit = std::min<uint64_t>(options.archiveSizeLimit, UINT32_MAX);
    areas_.clear();
    if (!options.split) areas_.push_back(0);
    for (Entry& entry : entries_) {
        if (!options.split) {
            entry.archive = EmbeddedArchive;
            if (areas_[0] + entry.length > UINT32_MAX) {
                error =
                    "the files add up to more than one package file can hold (4 GiB); split it into archives";
                return false;
            }
            entry.offset = static_cast<uint32_t>(areas_[0]);
            areas_[0] += entry.length;
            continue;
        }
        // An empty or fully preloaded file has no archive bytes, so it opens no archive and takes
        // the embedded index.
        if (entry.length == 0) {
            entry.archive = EmbeddedArchive;
            entry.offset = 0;
            continue;
        }
        // A file is not cut in two, so one longer than the limit gets an archive to itself. With a
        // limit of 100, lengths 60, 50, 150 and 10 end up in four archives, as each next one would
        // pass the limit.
        if (areas_.empty() || (areas_.back() > 0 && areas_.back() + entry.length > limit) ||
            areas_.back() + entry.length > UINT32_MAX)
            areas_.push_back(0);
        if (areas_.size() > EmbeddedArchive) {
            error = "the files need more than " + std::to_string(EmbeddedArchive) + " archives";
            return false;
        }
        entry.archive = static_cast<uint16_t>(areas_.size() - 1);
        entry.offset = static_cast<uint32_t>(areas_.back());
        areas_.back() += entry.length;
    }

    // Starts at 1 for the zero that ends the whole tree; the 2 added per extension and per folder
    // is the zero after its text and the zero that ends its list. One file "a/b.txt" without
    // preload takes 1 + 5 + 3 + 2 bytes and its record.
    uint64_t size = 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const bool newExtension = i == 0 || e.extension != entries_[i - 1].extension;
        const bool newFolder = newExtension || e.folder != entries_[i - 1].folder;
        if (newExtension) size += e.extension.size() + 2;
        if (newFolder) size += e.folder.size() + 2;
        size += e.name.size() + 1 + EntryRecordSize + e.preloadBytes;
    }
    if (size > UINT32_MAX) {
        error = "the directory tree would be larger than 4 GiB";
        return false;
    }
    treeSize_ = static_cast<uint32_t>(size);
    return true;
}

// Both vectors are indexed by place in the sorted entries, not by input, and need an element for
// each entry.
std::vector<uint8_t> CVPKPlan::Tree(const std::vector<uint32_t>& crcs,
                                    const std::vector<std::vector<uint8_t>>& preload) const {
    std::vector<uint8_t> tree;
    tree.reserve(treeSize_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const bool newExtension = i == 0 || e.extension != entries_[i - 1].extension;
        const bool newFolder = newExtension || e.folder != entries_[i - 1].folder;
        if (newFolder && i > 0) tree.push_back(0);    // the previous folder's files end
        if (newExtension && i > 0) tree.push_back(0); // the previous extension's folders end
        if (newExtension) PutString(tree, e.extension);
        if (newFolder) PutString(tree, e.folder);
        PutString(tree, e.name);
        PutLE32(tree, crcs[i]);
        PutLE16(tree, e.preloadBytes);
        PutLE16(tree, e.archive);
        PutLE32(tree, e.offset);
        PutLE32(tree, e.length);
        PutLE16(tree, EntryTerminator);
        tree.insert(tree.end(), preload[i].begin(), preload[i].end());
    }
    // An empty package has no open lists to end, so its tree is the single zero below, matching
    // the size of 1 from Build.
    if (!entries_.empty()) {
        tree.push_back(0);
        tree.push_back(0);
    }
    tree.push_back(0);
    return tree;
}

} // namespace Parcel
