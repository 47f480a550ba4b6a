// Searching inside entries: lines as `grep -n` finds them, in preloaded bytes, across reads, in
// Steam caches; binary entries reported once; filters; a cancel stops the work.
#include "PackageTestSupport.h"
#include "parcel/packages/GCFFile.h"
#include "parcel/packages/VPKFile.h"
#include "parcel/search/ContentSearch.h"
#include "parcel/writer/VPKWriter.h"
#include "testsupport/packages/GCFWriter.h"
#include "testsupport/packages/PackageBytes.h"

using namespace ParcelTest;
namespace fs = std::filesystem;

namespace {

// "path:line:text" for text lines, "path: binary" for binary entries, in the order reported.
std::vector<std::string> Search(CPackage& package, SContentSearchOptions options) {
    // Turns the matches into strings, so that a test compares a whole result, order included, with
    // one list. The handler below appends without a lock, which relies on its calls not
    // overlapping even when several workers search.
    CContentSearch search;
    std::string error;
    EXPECT_TRUE(search.Compile(options, error)) << error;
    std::vector<std::string> found;
    search.SetMatchHandler([&](const SContentMatch& match) {
        found.push_back(match.binary ? match.path + ": binary"
                                     : match.path + ":" + std::to_string(match.line) + ":" + match.text);
    });
    EXPECT_TRUE(search.Run(package, error)) << error;
    return found;
}

// Packs a small tree of files into a VPK and opens it anew for each test. The files are shaped so
// that matches and line ends fall in awkward places: near read boundaries, at the end of a file
// without a line feed and among zero bytes.
class ContentSearch : public testing::Test {
protected:
    void SetUp() override {
        const std::string in = temp_.path() + "/in";
        Put(in + "/materials/floor.vmt", "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"floor/tile\"\n}\n");
        // Preloaded up to byte 40: the first match lies in the preload bytes, the second
        // straddles the preload and the archive bytes.
        Put(in + "/materials/wall.vmt",
            "\"$basetexture\" \"wall\"\n// a comment line\n\"$surfaceprop\" \"brick\"\n");
        // A line that starts in one read and ends in the next.
        std::string big(CContentSearch::ReadSize - 10, 'x');
        // The x line and its line feed take ReadSize - 9 bytes, so the first read ends after the 9
        // letters "span_star" and the rest of this line comes with the second.
        big += "\nspan_start ... needle ... span_end\n";
        // This line covers at least two whole reads without a line feed in them. The line count
        // must still be right afterwards, which puts the last line at number 4.
        big += std::string(3 * CContentSearch::ReadSize, 'y') + "\nlast line needle";
        Put(in + "/scripts/big.txt", big);
        Put(in + "/scripts/two.txt", "Needle once\nnothing\nneedle and needle\n");
        // Here "needle" ends one line and "bar" starts the next, so a pattern that joins them with
        // \s could match only across the line feed.
        Put(in + "/scripts/across.txt", "end of needle\nbar at start\n");
        // The length is given because the text begins with a zero byte, at which the plain
        // constructor would stop and give an empty string. The 11 bytes here include the literal's
        // own terminator.
        std::string binary("\x00\x01\x02needle\x7f", 11);
        Put(in + "/bin/match.dat", binary);
        Put(in + "/bin/nomatch.dat", std::string("\x00\x01\x02haystack", 11));
        // An entry with no bytes at all must pass through the search without a match or an error.
        Put(in + "/empty.txt", "");
        CVPKWriter writer;
        std::string error;
        ASSERT_TRUE(writer.AddFolder(in, error)) << error;
        SVPKWriterOptions options;
        options.preloadExtensions = {"vmt"};
        options.preloadMax = 40;
        ASSERT_TRUE(writer.Write(temp_.path() + "/p.vpk", options, error)) << error;
        ASSERT_TRUE(package_.Open((temp_.path() + "/p.vpk").c_str(), PARCEL_MODE_READ))
            << package_.GetLastError();
    }
    static void Put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    TempFolder temp_;
    CVPKFile package_;
};

TEST_F(ContentSearch, FindsLinesAsGrepDoes) {
    struct Case {
        SContentSearchOptions options;
        std::vector<std::string> expected;
    };
    const auto options = [](std::string pattern, bool fixed, bool ignoreCase,
                            std::vector<std::string> ext = {}, std::string folder = {}) {
        SContentSearchOptions o;
        o.pattern = std::move(pattern);
        o.fixed = fixed;
        o.ignoreCase = ignoreCase;
        o.extensions = std::move(ext);
        o.folder = std::move(folder);
        return o;
    };
    // Some rules show only in the expected lists. A line with two matches, "needle and needle", is
    // reported once. The extension filter ignores case, as "TXT" finds .txt files, and the folder
    // option may also name a single file, as with scripts/two.txt. Results follow the order of the
    // walk.
    const std::vector<Case> cases = {
        // Preloaded bytes, and a match straddling the preload and the archive bytes.
        {options("basetexture", true, false),
         {"materials/floor.vmt:3:\t\"$basetexture\" \"floor/tile\"",
          "materials/wall.vmt:1:\"$basetexture\" \"wall\""}},
        {options("comment line", true, false), {"materials/wall.vmt:2:// a comment line"}},
        // A line split between two reads, and the last line without a line feed.
        {options("needle", true, false, {"txt"}, "scripts"),
         {"scripts/across.txt:1:end of needle", "scripts/big.txt:2:span_start ... needle ... span_end",
          "scripts/big.txt:4:last line needle", "scripts/two.txt:3:needle and needle"}},
        {options("NEEDLE", true, true, {}, "scripts/two.txt"),
         {"scripts/two.txt:1:Needle once", "scripts/two.txt:3:needle and needle"}},
        // Regular expressions, anchored per line; a match never crosses a line feed.
        {options("^needle", false, false, {"TXT"}), {"scripts/two.txt:3:needle and needle"}},
        {options("needle\\sbar", false, false), {}},
        {options("s[a-z]+prop\" \"b", false, false), {"materials/wall.vmt:3:\"$surfaceprop\" \"brick\""}},
        // A fixed string is not a pattern.
        {options("n..dle", true, false), {}},
        // Binary entries: one report when they match, nothing when they do not.
        {options("needle", true, false, {"dat"}), {"bin/match.dat: binary"}},
        {options("haystack|nowhere", false, false, {"dat"}), {"bin/nomatch.dat: binary"}},
        {options("zzz", true, false), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(package_, c.options), c.expected) << c.options.pattern;
}

TEST_F(ContentSearch, ReportsEntriesInWalkOrderWhateverTheWorkers) {
    SContentSearchOptions options;
    options.pattern = "e";
    // One worker searches the entries in turn, so its result serves as the reference for the run
    // with eight, where entries may finish in a different order.
    options.threads = 1;
    const std::vector<std::string> one = Search(package_, options);
    options.threads = 8;
    EXPECT_EQ(Search(package_, options), one);
    // Keeps the comparison above from passing on two empty or very short lists.
    EXPECT_GT(one.size(), 8u);
}

TEST_F(ContentSearch, RefusesABadPatternAndAMissingFolder) {
    CContentSearch search;
    std::string error;
    // The bracket is left open, so Compile itself fails and its error gives the offset. A missing
    // folder is different: Compile has no package to look in and accepts it, and the failure comes
    // from Run.
    EXPECT_FALSE(search.Compile({"([a-", false, false, {}, {}, 0}, error));
    EXPECT_NE(error.find("offset"), std::string::npos) << error;
    ASSERT_TRUE(search.Compile({"x", false, false, "nowhere", {}, 0}, error));
    EXPECT_FALSE(search.Run(package_, error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

TEST(ContentSearchCache, FindsLinesInSteamCacheEntries) {
    TestSupport::CacheFixture cache;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + (i == 2718 ? " needle\n" : "\n");
    cache.files = {{"cfg/config.cfg", std::vector<uint8_t>(text.begin(), text.end())},
                   {"cfg/other.cfg", Bytes("no match here\n")}};
    TempFolder temp;
    const std::string path = temp.Write("c.gcf", TestSupport::buildGCF(cache));
    CGCFFile package;
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ)) << package.GetLastError();
    SContentSearchOptions options;
    options.pattern = "needle$";
    EXPECT_EQ(Search(package, options), std::vector<std::string>{"cfg/config.cfg:2719:line 2718 needle"});
}

// Entries of endless "a" lines that raise the cancel flag at their third read.
class CEndlessPackage final : public CPackage {
public:
    explicit CEndlessPackage(std::atomic<bool>& cancel) : cancel_(cancel) {}
    EPackageType GetType() const override { return PACKAGE_NONE; }
    // Counts the reads of all streams together, and is atomic because workers may read from
    // several streams at once.
    std::atomic<int> reads{0};

protected:
    bool OpenPackage(const std::shared_ptr<const CMappedFile>&, unsigned, CDirectoryFolder& root,
                     std::string&) override {
        // Fifty entries of 2^40 bytes cannot be read through in practical time, so a search that
        // missed the flag would not finish.
        for (uint32_t i = 0; i < 50; ++i)
            root.AddFile("f" + std::to_string(i) + ".txt", i, uint64_t{1} << 40, true);
        return true;
    }
    std::unique_ptr<Streams::IStream> CreateFileStream(const CDirectoryFile&) const override {
        // This method is const, but its streams count reads and set the flag in the package, hence
        // the cast. The streams hold a reference to the package, which must outlive them.
        return std::make_unique<Stream>(const_cast<CEndlessPackage&>(*this));
    }

private:
    class Stream final : public Streams::IStream {
    public:
        explicit Stream(CEndlessPackage& package) : package_(package) {}
        bool Open(unsigned) override { return true; }
        size_t Read(void* buffer, size_t size) override {
            // The flag goes up during the read, whose bytes are still delivered in full. That is
            // why the test expects three whole reads and not two.
            if (++package_.reads == 3) package_.cancel_ = true;
            std::memset(buffer, 'a', size);
            // Ending the block with a line feed keeps its one line complete within the read. It
            // needs a size of at least 1.
            static_cast<char*>(buffer)[size - 1] = '\n';
            position_ += size;
            return size;
        }
        uint64_t GetStreamSize() const override { return uint64_t{1} << 40; }
        uint64_t GetStreamPointer() const override { return position_; }
        void Close() override {}

    private:
        CEndlessPackage& package_;
        uint64_t position_ = 0;
    };
    std::atomic<bool>& cancel_;
};

TEST(ContentSearchCancel, StopsAtTheCancelFlag) {
    TempFolder temp;
    // OpenPackage above ignores the file it is given, so the content does not matter; Open just
    // needs a file that exists.
    const std::string path = temp.Write("endless", Bytes("any"));
    std::atomic<bool> cancel{true};
    CEndlessPackage package(cancel);
    ASSERT_TRUE(package.Open(path.c_str(), PARCEL_MODE_READ));
    CContentSearch search;
    std::string error;
    // No line holds a "b", so the run cannot end through a match and needs no handler. The last
    // value asks for one thread: with more, other reads could be under way when the flag goes up,
    // and the exact counts below would not hold.
    ASSERT_TRUE(search.Compile({"b", false, false, {}, {}, 1}, error));
    search.SetCancelFlag(&cancel);
    EXPECT_FALSE(search.Run(package, error));
    EXPECT_TRUE(search.WasCancelled());
    EXPECT_EQ(package.reads.load(), 0) << "nothing is read once cancelled";

    // Raised in the middle of the first entry: its reading stops there and no other entry starts.
    cancel = false;
    EXPECT_FALSE(search.Run(package, error));
    EXPECT_TRUE(search.WasCancelled());
    // The first run read nothing, so the count started from 0 and the third read belongs to the
    // first entry. That entry was cut off, so its bytes are counted but the entry is not counted
    // as searched.
    EXPECT_EQ(package.reads.load(), 3);
    EXPECT_EQ(search.BytesRead(), 3 * CContentSearch::ReadSize);
    EXPECT_EQ(search.EntriesSearched(), 0u);
}

} // namespace
