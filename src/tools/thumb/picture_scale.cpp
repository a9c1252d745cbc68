// Scaling for gantrova thumb: separable, in linear light so that shrinking a fine
// pattern of light and dark keeps its brightness. Shrinking takes the average of the
// area each thumbnail pixel covers (every source pixel counts, none is skipped);
// enlarging interpolates between the four nearest pixels.
#include <algorithm>
#include <cmath>

#include "tools/thumb/thumb_picture.h"

namespace {

// The source pixels one output pixel draws from, along one axis.
struct Tap {
    int first;                   // index of the first source pixel
    std::vector<float> weights;  // summing to 1
};

// Output pixel i of `count` covers [start + i * span / count, start + (i + 1) * span / count)
// of a source axis `length` pixels long.
std::vector<Tap> axisTaps(int length, double start, double span, int count) {
    std::vector<Tap> taps(static_cast<size_t>(count));
    double step = span / count;
    for (int i = 0; i < count; ++i) {
        Tap& tap = taps[static_cast<size_t>(i)];
        if (step >= 1.0) {
            double from = start + i * step, to = from + step;
            int first = std::clamp(static_cast<int>(std::floor(from)), 0, length - 1);
            int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, first, length - 1);
            tap.first = first;
            for (int j = first; j <= last; ++j)
                tap.weights.push_back(static_cast<float>(std::min<double>(to, j + 1) - std::max<double>(from, j)));
        } else {
            double centre = start + (i + 0.5) * step - 0.5;
            int below = static_cast<int>(std::floor(centre));
            float fraction = static_cast<float>(centre - below);
            int left = std::clamp(below, 0, length - 1), right = std::clamp(below + 1, 0, length - 1);
            tap.first = left;
            tap.weights = {1.0f - fraction};
            if (right != left)
                tap.weights.push_back(fraction);
            else
                tap.weights[0] = 1.0f;
        }
        float sum = 0;
        for (float weight : tap.weights) sum += std::max(weight, 0.0f);
        for (float& weight : tap.weights) weight = sum > 0 ? std::max(weight, 0.0f) / sum : 0;
        if (sum <= 0) tap.weights.assign(1, 1.0f);
    }
    return taps;
}

float toLinear(int value) {
    double v = value / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

uint8_t toSrgb(float linear) {
    double v = std::clamp<double>(linear, 0.0, 1.0);
    v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

}  // namespace

RgbPicture coverScaled(const RgbPicture& source, int width, int height) {
    double scale = std::max(static_cast<double>(width) / source.width, static_cast<double>(height) / source.height);
    double spanX = width / scale, spanY = height / scale;
    std::vector<Tap> columns = axisTaps(source.width, (source.width - spanX) / 2, spanX, width);
    std::vector<Tap> rows = axisTaps(source.height, (source.height - spanY) / 2, spanY, height);
    float linear[256];
    for (int value = 0; value < 256; ++value) linear[value] = toLinear(value);

    // Across first, for the source rows some output row uses.
    int firstRow = rows.front().first;
    int lastRow = rows.back().first + static_cast<int>(rows.back().weights.size()) - 1;
    std::vector<float> across(static_cast<size_t>(lastRow - firstRow + 1) * width * 3);
    for (int y = firstRow; y <= lastRow; ++y) {
        const uint8_t* in = &source.rgb[static_cast<size_t>(y) * source.width * 3];
        float* out = &across[static_cast<size_t>(y - firstRow) * width * 3];
        for (int x = 0; x < width; ++x) {
            const Tap& tap = columns[static_cast<size_t>(x)];
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const uint8_t* pixel = in + (tap.first + k) * 3;
                for (int c = 0; c < 3; ++c) out[x * 3 + c] += tap.weights[k] * linear[pixel[c]];
            }
        }
    }
    RgbPicture result;
    result.width = width;
    result.height = height;
    result.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const Tap& tap = rows[static_cast<size_t>(y)];
        for (int x = 0; x < width * 3; ++x) {
            float sum = 0;
            for (size_t k = 0; k < tap.weights.size(); ++k)
                sum += tap.weights[k] * across[(static_cast<size_t>(tap.first - firstRow) + k) * width * 3 + x];
            result.rgb[static_cast<size_t>(y) * width * 3 + x] = toSrgb(sum);
        }
    }
    return result;
}
