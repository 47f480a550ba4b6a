/*
 * Resizes RGBA images in two one-dimensional passes. For each axis a table first lists, per output
 * position, which source positions count and how much; the filter functions supply the raw
 * weights. The horizontal pass then writes floats to an intermediate image, and the vertical pass
 * reads that image and rounds to bytes. Working per axis keeps the cost per pixel to the sum of
 * the two filter widths, not their product.
 */
#include "Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Texcodex::Imaging {

namespace {

// Kaiser window settings: three-lobe sinc, alpha 4.
constexpr double KaiserWidth = 3.0;
constexpr double KaiserAlpha = 4.0;

// Sums the power series of the modified Bessel function of order zero, deriving each term from the
// last. For x = 4 the terms start 1, 4, 4, 1.78; the loop ends once a term no longer matters to
// the sum.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

// Half-width of the filter in source pixels before any stretching. It must cover the range where
// Evaluate is non-zero, or contributing pixels would be missed.
double Support(ResampleFilter filter) {
    switch (filter) {
    case ResampleFilter::Box:
        return 0.5;
    case ResampleFilter::Triangle:
        return 1.0;
    case ResampleFilter::Kaiser:
        return KaiserWidth;
    }
    return 0.5;
}

double Evaluate(ResampleFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
    case ResampleFilter::Box:
        return x <= 0.5 ? 1.0 : 0.0;
    case ResampleFilter::Triangle:
        return x < 1.0 ? 1.0 - x : 0.0;
    case ResampleFilter::Kaiser: {
        if (x >= KaiserWidth) return 0.0;
        double ratio = x / KaiserWidth;
        // Dividing by the value at the centre makes the window 1 at x = 0. The early return above
        // keeps the square root's argument positive.
        double window = BesselI0(KaiserAlpha * std::sqrt(1.0 - ratio * ratio)) / BesselI0(KaiserAlpha);
        // The sinc is 0 / 0 at the centre, so its limit of 1 is used there.
        double sinc = x < 1e-9 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        return window * sinc;
    }
    }
    return 0.0;
}

// Weights of every output position along one axis: contributing source indices (clamped at
// the edges) and their normalised weights.
struct Contribution {
    std::vector<uint32_t> indices;
    std::vector<float> weights;
};

// Shrinking 8 to 4 with the box filter gives stretch 2 and support 1. Output 0 has its centre at
// 1.0, source pixels 0 and 1 each weigh 1, and both end up as 0.5. Both sizes must be non-zero.
std::vector<Contribution> Contributions(uint32_t from, uint32_t to, ResampleFilter filter) {
    std::vector<Contribution> result(to);
    double scale = static_cast<double>(to) / from;
    // Shrinking widens the filter so that every source pixel contributes.
    double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    double support = Support(filter) * stretch;
    for (uint32_t i = 0; i < to; ++i) {
        double centre = (i + 0.5) / scale;
        auto first = static_cast<int64_t>(std::floor(centre - support));
        auto last = static_cast<int64_t>(std::ceil(centre + support));
        double total = 0.0;
        Contribution& c = result[i];
        for (int64_t s = first; s <= last; ++s) {
            double w = Evaluate(filter, (s + 0.5 - centre) / stretch);
            if (w == 0.0) continue;
            // Positions beyond the edge count as the edge pixel, so an index may appear several
            // times and its weights add up.
            c.indices.push_back(static_cast<uint32_t>(std::clamp<int64_t>(s, 0, from - 1)));
            c.weights.push_back(static_cast<float>(w));
            total += w;
        }
        // With nothing usable to normalise, the nearest source pixel is taken whole, which avoids
        // a division by zero.
        if (c.indices.empty() || total == 0.0) {
            c.indices.assign(1, static_cast<uint32_t>(std::min<double>(std::floor(centre), from - 1)));
            c.weights.assign(1, 1.0f);
            continue;
        }
        // Weights that add up to 1 keep a flat colour flat.
        for (float& w : c.weights)
            w = static_cast<float>(w / total);
    }
    return result;
}

} // namespace

void ResampleRGBA8888(const uint8_t* source, uint32_t width, uint32_t height, uint8_t* destination,
                      uint32_t newWidth, uint32_t newHeight, ResampleFilter filter) {
    const std::vector<Contribution> across = Contributions(width, newWidth, filter);
    const std::vector<Contribution> down = Contributions(height, newHeight, filter);

    // Horizontal pass into floats, then the vertical pass rounds back to bytes.
    std::vector<float> middle(static_cast<size_t>(newWidth) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<size_t>(y) * width * 4;
        float* out = middle.data() + static_cast<size_t>(y) * newWidth * 4;
        for (uint32_t x = 0; x < newWidth; ++x) {
            const Contribution& c = across[x];
            float sum[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.indices.size(); ++k) {
                const uint8_t* p = row + static_cast<size_t>(c.indices[k]) * 4;
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += p[ch] * c.weights[k];
            }
            std::copy(sum, sum + 4, out + static_cast<size_t>(x) * 4);
        }
    }
    for (uint32_t y = 0; y < newHeight; ++y) {
        const Contribution& c = down[y];
        uint8_t* out = destination + static_cast<size_t>(y) * newWidth * 4;
        // Channels are treated as separate columns, since vertical filtering never mixes
        // neighbours in a row.
        for (uint32_t x = 0; x < newWidth * 4; ++x) {
            float sum = 0;
            for (size_t k = 0; k < c.indices.size(); ++k)
                sum += middle[static_cast<size_t>(c.indices[k]) * newWidth * 4 + x] * c.weights[k];
            // Kaiser weights can be negative, so sums may fall below 0 or exceed 255 and would
            // wrap in the cast without the clamp.
            out[x] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
}

} // namespace Texcodex::Imaging
