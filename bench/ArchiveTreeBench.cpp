// The archive tree's costs: opening a large package and listing its root must cost in
// proportion to the root, not to the package; gathering every item once and searching it; a
// child's row, asked for at every turn by an item model, in constant time however large its
// folder; and a deep package walked in time and memory that follow its size.
#include "AKArchiveFile.h"
#include "testsupport/packages/VPKWriter.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <random>
#include <string>

namespace {

// A VPK with `entries` files spread over `rootFolders` folders at the root (plus one file per
// folder at the root), so the root's size is fixed by `rootFolders` alone.
QString packageWith(int entries, int rootFolders) {
    static std::map<std::pair<int, int>, QString> made;
    static QTemporaryDir scratch;
    const std::string folder = scratch.path().toStdString();
    const auto key = std::make_pair(entries, rootFolders);
    if (auto found = made.find(key); found != made.end()) return found->second;
    TestSupport::VPKFixture fixture;
    fixture.entries.reserve(size_t(entries));
    for (int i = 0; i < entries; ++i) {
        const int group = i % rootFolders;
        std::string path = i < rootFolders ? "file" + std::to_string(i) + ".txt"
                                           : "folder" + std::to_string(group) + "/sub" +
                                                 std::to_string(i % 7) + "/map" + std::to_string(i) + ".vmt";
        fixture.entries.push_back({path, {uint8_t(i)}});
    }
    const std::string name = "p" + std::to_string(entries) + "_" + std::to_string(rootFolders);
    const QString path = QString::fromStdString(TestSupport::WriteVPK(fixture, folder, name));
    made[key] = path;
    return path;
}

std::unique_ptr<AKVPKFile> open(const QString& path) {
    return AKVPKFile::initWithContentsOfFile(path, AKArchiveFileDefaultMode, false,
                                             {AKSortDescriptor::byName()}, nullptr);
}

// Reads every shown child of the root the way a list view does.
int64_t listRoot(AKFolder* root) {
    int64_t characters = 0;
    const uint64_t count = root->countOfVisibleChildren();
    for (uint64_t i = 0; i < count; ++i) {
        auto* item = static_cast<AKItem*>(root->visibleChildAtIndex(int64_t(i)));
        characters += item->name().size() + item->kind().size() +
                      (item->isLeaf() ? 0 : int64_t(item->countOfChildren()));
    }
    return characters;
}

// Opening (the package library parses the whole directory) and listing the root.
void BM_OpenAndListRoot(benchmark::State& state) {
    const QString path = packageWith(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto archive = open(path);
        benchmark::DoNotOptimize(listRoot(archive->items()));
    }
    state.counters["entries"] = double(state.range(0));
    state.counters["rootItems"] = double(state.range(1) * 2);
}
BENCHMARK(BM_OpenAndListRoot)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({100000, 10})
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond);

// The tree's own part, with the package open: a fresh root folder over the package's root
// directory, its children built and listed.
void BM_ListRootOfOpenPackage(benchmark::State& state) {
    auto archive = open(packageWith(int(state.range(0)), int(state.range(1))));
    const Parcel::CDirectoryFolder* directory = archive->items()->directoryFolder();
    for (auto _ : state) {
        AKFolder root(nullptr, directory, false, {AKSortDescriptor::byName()}, archive.get());
        benchmark::DoNotOptimize(listRoot(&root));
    }
    state.counters["entries"] = double(state.range(0));
    state.counters["rootItems"] = double(state.range(1) * 2);
}
BENCHMARK(BM_ListRootOfOpenPackage)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({100000, 10})
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMicrosecond);

// Gathering every item (built once per package) and the document's search over them.
void BM_AllItemsAndSearch(benchmark::State& state) {
    const QString path = packageWith(int(state.range(0)), 10);
    const QString text = QStringLiteral("MAP9");
    int64_t found = 0, gathered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto archive = open(path);
        state.ResumeTiming();
        const QList<AKItem*> all = archive->allItems();
        found = 0;
        for (AKItem* item : all)
            if (item->name().contains(text, Qt::CaseInsensitive) ||
                item->kind().contains(text, Qt::CaseInsensitive))
                ++found;
        gathered = all.size();
        state.PauseTiming();
        archive.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = double(gathered);
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_AllItemsAndSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A second search over the gathered list: no tree walk any more.
void BM_SearchGatheredItems(benchmark::State& state) {
    auto archive = open(packageWith(int(state.range(0)), 10));
    const QList<AKItem*> all = archive->allItems();
    const QString text = QStringLiteral("MAP9");
    for (auto _ : state) {
        int64_t found = 0;
        for (AKItem* item : all)
            if (item->name().contains(text, Qt::CaseInsensitive) ||
                item->kind().contains(text, Qt::CaseInsensitive))
                ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = double(all.size());
}
BENCHMARK(BM_SearchGatheredItems)->Arg(100000)->Unit(benchmark::kMillisecond);

// A flat folder of `entries` files: what the row lookups run over.
QString flatPackageWith(int entries) {
    static std::map<int, QString> made;
    static QTemporaryDir scratch;
    if (auto found = made.find(entries); found != made.end()) return found->second;
    TestSupport::VPKFixture fixture;
    fixture.entries.reserve(size_t(entries));
    for (int i = 0; i < entries; ++i)
        fixture.entries.push_back({"flat/file" + std::to_string(i) + ".vtf", {uint8_t(i)}});
    const std::string name = "flat" + std::to_string(entries);
    return made[entries] =
               QString::fromStdString(TestSupport::WriteVPK(fixture, scratch.path().toStdString(), name));
}

// What QAbstractItemModel::parent() and index() ask for a child met anywhere in its folder:
// its rows in both lists and the child at its row.
void BM_RowLookup(benchmark::State& state) {
    auto archive = open(flatPackageWith(int(state.range(0))));
    auto* folder = static_cast<AKFolder*>(archive->items()->childAtIndex(0));
    const QList<AKNode*> children = folder->children();
    std::vector<AKNode*> probes(4096);
    std::mt19937 random(7);
    for (AKNode*& probe : probes)
        probe = children[qsizetype(random() % uint32_t(children.size()))];
    size_t next = 0;
    for (auto _ : state) {
        AKNode* child = probes[next++ % probes.size()];
        const int64_t row = child->indexInParent();
        benchmark::DoNotOptimize(child->visibleIndexInParent());
        benchmark::DoNotOptimize(folder->indexOfChild(child));
        benchmark::DoNotOptimize(folder->childAtIndex(row));
    }
    state.counters["folderSize"] = double(children.size());
}
BENCHMARK(BM_RowLookup)->Arg(1000)->Arg(10000)->Arg(100000);

// A package holding one file `depth` folders deep ("a/a/.../f.txt"). Opened, listed as
// `tarnwick list` does (every shown item's path) and searched over every item.
void BM_DeepPackageOpenListSearch(benchmark::State& state) {
    const int depth = int(state.range(0));
    static QTemporaryDir scratch;
    TestSupport::VPKFixture fixture;
    fixture.version = 1;
    std::string path;
    for (int i = 0; i < depth; ++i)
        path += "a/";
    fixture.entries.push_back({path + "f.txt", {'h', 'i'}});
    const QString written = QString::fromStdString(
        TestSupport::WriteVPK(fixture, scratch.path().toStdString(), "deep" + std::to_string(depth)));
    int64_t characters = 0, found = 0;
    for (auto _ : state) {
        auto archive = open(written);
        characters = 0;
        archive->items()->enumerateDescendants(true, [&](AKItem& item) {
            characters += item.path().size();
            return true;
        });
        found = 0;
        for (AKItem* item : archive->allItems())
            found += item->name().contains(QStringLiteral("F.TXT"), Qt::CaseInsensitive) ? 1 : 0;
    }
    state.counters["depth"] = double(depth);
    state.counters["listedChars"] = double(characters);
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_DeepPackageOpenListSearch)->Arg(1000)->Arg(2000)->Arg(70000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
