/*
 * Turns block-compressed textures into rows of RGBA8888 texels. decodeBlocks picks a block decoder
 * from a table, and decodeRows runs it over a range of block rows, unpacking each block into 16
 * words and copying the part that lies inside the picture. Large pictures can be split into bands
 * that the caller and pool threads take from a shared counter; each band writes its own output
 * rows, so the pixels need no lock. anyTransparentDXT1Texel works on the raw blocks without
 * decoding them.
 */
#include "DDSBlockDecoder.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace Pixmora::DDS {

namespace {

// Texels are packed RGBA8888 words: red in the low byte, as they lie in memory.
constexpr uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
// Clears the palette's alpha of 255 so that DXT3 and DXT5 can put in their own.
constexpr uint32_t kColourBits = 0x00FFFFFFu;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t read32(const uint8_t* p) {
    // Copied rather than read through a cast pointer, which need not be aligned for 32 bits.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Sixteen 3-bit indices fill exactly six bytes; reading eight could run past the end of the last
// block.
uint64_t read48(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// Bit replication of the end points' channels (what widenTo8Bits does, in the hot loop).
constexpr uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// Full scale stays full scale: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
constexpr uint32_t widen6(uint32_t v) { return (v << 2) | (v >> 4); }

// The four colours of a colour block; the three-colour mode only where DXT1 allows it.
void colourPalette(const uint8_t* block, bool threeColourAllowed, uint32_t palette[4]) {
    const uint16_t c0 = read16(block), c1 = read16(block + 2);
    const uint32_t r0 = widen5((c0 >> 11) & 0x1F), g0 = widen6((c0 >> 5) & 0x3F), b0 = widen5(c0 & 0x1F);
    const uint32_t r1 = widen5((c1 >> 11) & 0x1F), g1 = widen6((c1 >> 5) & 0x3F), b1 = widen5(c1 & 0x1F);
    palette[0] = pack(r0, g0, b0, 255);
    palette[1] = pack(r1, g1, b1, 255);
    // The order of the end points selects the mode, and equal ones count as three-colour. With c0
    // = 0xF800 (red) and c1 = 0x001F (blue), c0 is larger and the mixes are (170, 0, 85) and (85,
    // 0, 170).
    if (!threeColourAllowed || c0 > c1) {
        palette[2] = pack((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
        palette[3] = pack((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
    } else {
        palette[2] = pack((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        // Index 3 is transparent black in this mode, the one case where a colour block carries
        // alpha.
        palette[3] = 0;
    }
}

void colourTexels(const uint8_t* block, bool threeColourAllowed, uint32_t out[16]) {
    uint32_t palette[4];
    colourPalette(block, threeColourAllowed, palette);
    uint32_t indices = read32(block + 4);
    for (int i = 0; i < 16; ++i, indices >>= 2) out[i] = palette[indices & 3];
}

// The eight values of an interpolated 8-bit block (DXT5 alpha, BC4 and BC5 channels).
void scalarPalette(const uint8_t* block, uint32_t values[8]) {
    const uint32_t a0 = block[0], a1 = block[1];
    values[0] = a0;
    values[1] = a1;
    // The end points' order picks the mode here too. 70 and 0 give six steps, 60 down to 10; 0 and
    // 50 give four, 10 to 40, followed by the fixed 0 and 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

// The sixteen values of such a block.
void scalarValues(const uint8_t* block, uint32_t out[16]) {
    uint32_t values[8];
    scalarPalette(block, values);
    uint64_t indices = read48(block + 2);
    for (int i = 0; i < 16; ++i, indices >>= 3) out[i] = values[indices & 7];
}

void decodeDXT1(const uint8_t* block, uint32_t out[16]) { colourTexels(block, true, out); }

void decodeDXT3(const uint8_t* block, uint32_t out[16]) {
    uint32_t palette[4];
    colourPalette(block + 8, false, palette);
    uint32_t indices = read32(block + 12);
    uint64_t alpha;
    std::memcpy(&alpha, block, 8);
    // Each texel has four bits of alpha, and 17 spreads them over the full byte: 15 becomes 255
    // and 8 becomes 136.
    for (int i = 0; i < 16; ++i, indices >>= 2, alpha >>= 4)
        out[i] = (palette[indices & 3] & kColourBits) | uint32_t((alpha & 0xF) * 17) << 24;
}

void decodeDXT5(const uint8_t* block, uint32_t out[16]) {
    uint32_t palette[4];
    colourPalette(block + 8, false, palette);
    uint32_t alphas[8];
    scalarPalette(block, alphas);
    // Shifting the eight palette values once saves a shift for each of the sixteen texels.
    for (uint32_t& a : alphas) a <<= 24;
    uint32_t indices = read32(block + 12);
    uint64_t alphaIndices = read48(block + 2);
    for (int i = 0; i < 16; ++i, indices >>= 2, alphaIndices >>= 3)
        out[i] = (palette[indices & 3] & kColourBits) | alphas[alphaIndices & 7];
}

void decodeATI1(const uint8_t* block, uint32_t out[16]) {
    uint32_t value[16];
    scalarValues(block, value);
    for (int i = 0; i < 16; ++i) out[i] = pack(value[i], value[i], value[i], 255);
}

// The first half of the block holds red and the second green; blue is set to 0, not derived from
// them.
void decodeATI2(const uint8_t* block, uint32_t out[16]) {
    uint32_t red[16], green[16];
    scalarValues(block, red);
    scalarValues(block + 8, green);
    for (int i = 0; i < 16; ++i) out[i] = pack(red[i], green[i], 0, 255);
}

struct BlockKind {
    Encoding encoding;
    // The step from one block to the next, so it must match what decode reads.
    uint32_t bytes;
    void (*decode)(const uint8_t*, uint32_t[16]);
};

constexpr BlockKind kBlockKinds[] = {
    {Encoding::DXT1, 8, decodeDXT1},  {Encoding::DXT3, 16, decodeDXT3}, {Encoding::DXT5, 16, decodeDXT5},
    {Encoding::ATI1, 8, decodeATI1}, {Encoding::ATI2, 16, decodeATI2},
};

void decodeRows(const BlockKind& kind, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height,
                uint32_t firstRow, uint32_t endRow) {
    const uint32_t blocksWide = (width + 3) / 4;
    const size_t rowBytes = size_t(width) * 4;
    // The start is computed from firstRow, so bands can be decoded in whatever order.
    const uint8_t* source = blocks + size_t(firstRow) * blocksWide * kind.bytes;
    uint32_t texels[16];
    for (uint32_t by = firstRow; by < endRow; ++by) {
        // Blocks at the edge may reach past the picture: at height 10 the third block row has 10 -
        // 8 = 2 rows to copy.
        const uint32_t rows = std::min(4u, height - by * 4);
        for (uint32_t bx = 0; bx < blocksWide; ++bx, source += kind.bytes) {
            kind.decode(source, texels);
            const uint32_t columns = std::min(4u, width - bx * 4);
            uint8_t* out = rgba + size_t(by) * 4 * rowBytes + size_t(bx) * 16;
            if (columns == 4) { // a constant size, so the copy is inlined
                for (uint32_t y = 0; y < rows; ++y) std::memcpy(out + y * rowBytes, texels + y * 4, 16);
            } else {
                for (uint32_t y = 0; y < rows; ++y) std::memcpy(out + y * rowBytes, texels + y * 4, columns * 4);
            }
        }
    }
}

// One picture's bands, taken one at a time by the caller and by the pool's threads. The caller
// never waits for a band nobody has started, so a pool busy with callers cannot deadlock it.
struct BandJob {
    std::atomic<uint32_t> next{0};
    uint32_t bands = 0;
    std::mutex lock;
    std::condition_variable idle;
    // Counts threads inside work(), not bands.
    uint32_t working = 0;
    std::function<void(uint32_t band)> decodeBand;

    void work() {
        {
            // A thread must be counted before it takes a band; otherwise the caller could see zero
            // while that band is still being decoded.
            const std::lock_guard<std::mutex> guard(lock);
            ++working;
        }
        // Each band number goes to one thread. A helper that starts after the bands have run out
        // gets a number past the end and leaves without touching the picture's buffers.
        for (uint32_t band = next.fetch_add(1); band < bands; band = next.fetch_add(1)) decodeBand(band);
        const std::lock_guard<std::mutex> guard(lock);
        if (--working == 0) idle.notify_all();
    }
};

} // namespace

// The value must fit in the given number of bits. Wider channels keep their top eight: 1023 in 10
// bits becomes 255.
uint8_t widenTo8Bits(uint32_t value, uint32_t bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return uint8_t(value >> (bits - 8));
    // Repeat the bits until eight are filled: 5 bits abcde become abcdeabc.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += int(bits)) out = (out << bits) | value;
    // Drops the bits beyond eight. For 16 in 5 bits the loop runs twice and leaves 528 in 10 bits;
    // shifting by 2 * 5 - 8 = 2 gives 132.
    return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

bool decodeBlocks(Encoding encoding, const uint8_t* blocks, uint8_t* rgba, uint32_t width, uint32_t height) {
    const BlockKind* kind = nullptr;
    for (const BlockKind& k : kBlockKinds)
        if (k.encoding == encoding) kind = &k;
    // An encoding without a table row leaves rgba untouched.
    if (!kind) return false;
    const uint32_t blocksHigh = (height + 3) / 4;
    const uint64_t blockCount = uint64_t((width + 3) / 4) * blocksHigh;
    // Large pictures are decoded in bands on Qt's shared thread pool; small ones are not worth it.
    constexpr uint64_t kParallelBlocks = 65536;
    // Sixteen block rows are 64 texel rows; a picture of 1024 by 1024 reaches the limit above with
    // 65536 blocks and makes 16 bands.
    constexpr uint32_t kBandRows = 16;
    QThreadPool* pool = QThreadPool::globalInstance();
    if (blockCount < kParallelBlocks || pool->maxThreadCount() < 2) {
        decodeRows(*kind, blocks, rgba, width, height, 0, blocksHigh);
        return true;
    }
    // Shared because a queued helper may first run after this function has returned and still
    // needs the counter and lock.
    auto job = std::make_shared<BandJob>();
    job->bands = (blocksHigh + kBandRows - 1) / kBandRows;
    job->decodeBand = [=](uint32_t band) {
        decodeRows(*kind, blocks, rgba, width, height, band * kBandRows, std::min(blocksHigh, (band + 1) * kBandRows));
    };
    // The caller takes bands too, so one helper fewer than there are bands is enough.
    const int helpers = std::min<int>(int(job->bands) - 1, pool->maxThreadCount());
    for (int i = 0; i < helpers; ++i) pool->start([job] { job->work(); });
    job->work();
    std::unique_lock<std::mutex> guard(job->lock);
    // The caller's own work() returns only when no band is left to take, so zero working threads
    // means that every band is finished.
    job->idle.wait(guard, [&] { return job->working == 0; });
    return true;
}

bool anyTransparentDXT1Texel(const uint8_t* blocks, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i, blocks += 8) {
        // A larger first end point means four-colour mode, where all texels are opaque.
        if (read16(blocks) > read16(blocks + 2)) continue;
        // Index 3 is a pair of set bits; any such pair among the sixteen.
        const uint32_t indices = read32(blocks + 4);
        // The shift lays each pair's high bit over its low bit, and the mask drops matches between
        // neighbouring pairs: index 2 followed by 1 gives bits 0110, whose only match is at bit 1
        // and is masked out.
        if (indices & (indices >> 1) & 0x55555555u) return true;
    }
    return false;
}

} // namespace Pixmora::DDS
