#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/PixelRows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace quillary {
namespace {

// A GIF written from streamed rows in two steps. The rows are kept as RGB (and one bit of
// opacity each) while a histogram of their colours is gathered; a palette is chosen from the
// histogram; the kept rows are then dithered onto the palette and LZW-coded a row at a time,
// each strip of kept rows released once coded. At most 3.1 bytes a pixel besides the file.

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::uint32_t packed(Rgb c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

int distance(Rgb a, int r, int g, int b) {
    const int dr = a.r - r, dg = a.g - g, db = a.b - b;
    // Green weighs most and blue least, roughly as the eye sees differences.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int nearestIn(const std::vector<Rgb>& palette, int r, int g, int b) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t index = 0; index < palette.size(); ++index) {
        const int d = distance(palette[index], r, g, b);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(index);
        }
    }
    return best;
}

// Colours counted in cells of 5 bits a channel, with the sums that give each cell's mean.
class Histogram {
public:
    static constexpr int cells = 1 << 15;

    void add(Rgb c) {
        Cell& cell =
            cells_[static_cast<std::size_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3)];
        ++cell.count;
        cell.r += c.r;
        cell.g += c.g;
        cell.b += c.b;
    }

    // At most `size` colours by median cut over the cells, refined by a few rounds of
    // k-means (each cell weighted by its count).
    std::vector<Rgb> palette(int size) const;

private:
    struct Cell {
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
        double mean(int axis) const {
            return static_cast<double>(axis == 0   ? r
                                       : axis == 1 ? g
                                                   : b) /
                   static_cast<double>(count);
        }
    };
    std::vector<Cell> cells_ = std::vector<Cell>(cells);
};

std::vector<Rgb> Histogram::palette(int size) const {
    std::vector<std::uint16_t> used;
    for (int index = 0; index < cells; ++index)
        if (cells_[static_cast<std::size_t>(index)].count > 0)
            used.push_back(static_cast<std::uint16_t>(index));
    if (used.empty() || size < 1)
        return {};

    struct Box {
        std::size_t begin, end; // a range of `used`
        std::uint64_t count;
        int axis;
        double range;
    };
    auto measure = [&](std::size_t begin, std::size_t end) {
        Box box{begin, end, 0, 0, 0};
        std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1, -1, -1};
        for (std::size_t i = begin; i < end; ++i) {
            const Cell& cell = cells_[used[i]];
            box.count += cell.count;
            for (int axis = 0; axis < 3; ++axis) {
                low[static_cast<std::size_t>(axis)] =
                    std::min(low[static_cast<std::size_t>(axis)], cell.mean(axis));
                high[static_cast<std::size_t>(axis)] =
                    std::max(high[static_cast<std::size_t>(axis)], cell.mean(axis));
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            const double range =
                high[static_cast<std::size_t>(axis)] - low[static_cast<std::size_t>(axis)];
            if (range > box.range) {
                box.range = range;
                box.axis = axis;
            }
        }
        return box;
    };

    std::vector<Box> boxes{measure(0, used.size())};
    while (static_cast<int>(boxes.size()) < size) {
        // Split the box where the most pixels spread the furthest, at its median pixel.
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            const bool aSplits = a.end - a.begin > 1, bSplits = b.end - b.begin > 1;
            if (aSplits != bSplits)
                return bSplits;
            return static_cast<double>(a.count) * a.range < static_cast<double>(b.count) * b.range;
        });
        if (widest->end - widest->begin < 2)
            break; // every box is a single cell
        const Box box = *widest;
        std::sort(used.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  used.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [&](std::uint16_t a, std::uint16_t b) {
                      return cells_[a].mean(box.axis) < cells_[b].mean(box.axis);
                  });
        std::uint64_t seen = 0;
        std::size_t split = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            seen += cells_[used[i]].count;
            split = i + 1;
            if (2 * seen >= box.count)
                break;
        }
        *widest = measure(box.begin, split);
        boxes.push_back(measure(split, box.end));
    }

    auto meanOf = [&](std::uint64_t count, double r, double g, double b) {
        auto channel = [&](double sum) {
            return static_cast<std::uint8_t>(
                std::clamp(sum / static_cast<double>(count) + 0.5, 0.0, 255.0));
        };
        return Rgb{channel(r), channel(g), channel(b)};
    };
    std::vector<Rgb> colours;
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            r += static_cast<double>(cells_[used[i]].r);
            g += static_cast<double>(cells_[used[i]].g);
            b += static_cast<double>(cells_[used[i]].b);
        }
        colours.push_back(meanOf(box.count, r, g, b));
    }

    for (int round = 0; round < 4; ++round) {
        std::vector<std::array<double, 4>> sums(colours.size(), {0, 0, 0, 0});
        for (std::uint16_t index : used) {
            const Cell& cell = cells_[index];
            auto& sum = sums[static_cast<std::size_t>(nearestIn(
                colours, static_cast<int>(cell.mean(0) + 0.5), static_cast<int>(cell.mean(1) + 0.5),
                static_cast<int>(cell.mean(2) + 0.5)))];
            sum[0] += static_cast<double>(cell.r);
            sum[1] += static_cast<double>(cell.g);
            sum[2] += static_cast<double>(cell.b);
            sum[3] += static_cast<double>(cell.count);
        }
        for (std::size_t index = 0; index < colours.size(); ++index)
            if (sums[index][3] > 0)
                colours[index] = meanOf(static_cast<std::uint64_t>(sums[index][3]), sums[index][0],
                                        sums[index][1], sums[index][2]);
    }
    return colours;
}

// Bytes gathered in pieces of 1 MB: a growing std::string would hold its old and its new
// buffer at once each time it grows, up to twice the file.
class PiecedBytes {
public:
    void push_back(char byte) { append(&byte, 1); }
    void append(const char* data, std::size_t size) {
        if (pieces_.empty() || pieces_.back().size() + size > pieces_.back().capacity()) {
            pieces_.emplace_back();
            pieces_.back().reserve(std::max<std::size_t>(size, 1 << 20));
        }
        pieces_.back().append(data, size);
    }
    // Appends everything to `out`, releasing each piece once copied.
    void moveTo(std::string& out) {
        std::size_t total = 0;
        for (const std::string& piece : pieces_)
            total += piece.size();
        out.reserve(out.size() + total + 1);
        for (std::string& piece : pieces_) {
            out += piece;
            std::string().swap(piece);
        }
        pieces_.clear();
    }

private:
    std::vector<std::string> pieces_;
};

// GIF's variable-length LZW coding into data sub-blocks of at most 255 bytes.
class LzwCoder {
public:
    LzwCoder(int minimumCodeSize, PiecedBytes& out)
        : minimum_(minimumCodeSize), clear_(1 << minimumCodeSize), out_(out) {
        out_.push_back(static_cast<char>(minimumCodeSize));
        reset();
        emit(clear_);
    }

    void put(int index) {
        if (prefix_ < 0) {
            prefix_ = index;
            return;
        }
        const std::uint32_t key =
            static_cast<std::uint32_t>(prefix_) << 8 | static_cast<std::uint32_t>(index);
        std::size_t slot = (key * 2654435761u) >> (32 - tableBits);
        while (codes_[slot] >= 0) {
            if (keys_[slot] == key) {
                prefix_ = codes_[slot];
                return;
            }
            slot = (slot + 1) & (tableSize - 1);
        }
        emit(prefix_);
        if (next_ < maxCodes) {
            keys_[slot] = key;
            codes_[slot] = static_cast<std::int16_t>(next_);
            // The reader widens its codes once the code just added needs another bit.
            if (next_ == (1 << codeSize_))
                ++codeSize_;
            ++next_;
        }
        if (next_ == maxCodes) { // table full: start afresh
            emit(clear_);
            reset();
        }
        prefix_ = index;
    }

    void finish() {
        if (prefix_ >= 0)
            emit(prefix_);
        emit(clear_ + 1); // end of information
        if (bitCount_ > 0)
            pushByte(static_cast<std::uint8_t>(bits_));
        flushBlock();
        out_.push_back('\0'); // the empty block that ends the data
    }

private:
    static constexpr int maxCodes = 4096;
    static constexpr int tableBits = 13;
    static constexpr std::size_t tableSize = std::size_t{1} << tableBits;

    void reset() {
        std::fill(codes_.begin(), codes_.end(), std::int16_t{-1});
        codeSize_ = minimum_ + 1;
        next_ = clear_ + 2;
    }

    void emit(int code) {
        bits_ |= static_cast<std::uint32_t>(code) << bitCount_;
        bitCount_ += codeSize_;
        while (bitCount_ >= 8) {
            pushByte(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
    }

    void pushByte(std::uint8_t byte) {
        block_[blockSize_++] = byte;
        if (blockSize_ == 255)
            flushBlock();
    }

    void flushBlock() {
        if (blockSize_ == 0)
            return;
        out_.push_back(static_cast<char>(blockSize_));
        out_.append(reinterpret_cast<const char*>(block_.data()), blockSize_);
        blockSize_ = 0;
    }

    int minimum_;
    int clear_;
    PiecedBytes& out_;
    int codeSize_ = 0;
    int next_ = 0;
    int prefix_ = -1;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::array<std::uint8_t, 255> block_{};
    std::size_t blockSize_ = 0;
    std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(tableSize);
    std::vector<std::int16_t> codes_ = std::vector<std::int16_t>(tableSize, -1);
};

void putShort(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The kept rows: RGB in strips that can be released one by one, and an opacity bit a pixel.
class KeptRows {
public:
    KeptRows(int width, int height, bool alpha)
        : width_(static_cast<std::size_t>(width)), height_(height),
          stripRows_(static_cast<int>(std::max<std::size_t>(1, (1u << 20) / (3 * width_)))),
          strips_(static_cast<std::size_t>((height + stripRows_ - 1) / stripRows_)) {
        if (alpha)
            opaque_.assign((width_ * static_cast<std::size_t>(height) + 7) / 8, 0);
    }

    std::uint8_t* row(int y) {
        auto& strip = strips_[static_cast<std::size_t>(y / stripRows_)];
        if (strip.empty())
            strip.resize(3 * width_ * static_cast<std::size_t>(stripRows_));
        return strip.data() + 3 * width_ * static_cast<std::size_t>(y % stripRows_);
    }

    bool hasAlpha() const { return !opaque_.empty(); }
    void setOpaque(int x, int y) {
        const std::size_t bit = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
        opaque_[bit / 8] = static_cast<std::uint8_t>(opaque_[bit / 8] | 1u << (bit % 8));
    }
    bool isOpaque(int x, int y) const {
        if (opaque_.empty())
            return true;
        const std::size_t bit = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
        return (opaque_[bit / 8] >> (bit % 8) & 1u) != 0;
    }

    // Called once the rows up to `y` are used: frees their strip after its last row.
    void doneWith(int y) {
        if ((y + 1) % stripRows_ == 0 || y + 1 == height_)
            std::vector<std::uint8_t>().swap(strips_[static_cast<std::size_t>(y / stripRows_)]);
    }

private:
    std::size_t width_;
    int height_;
    int stripRows_;
    std::vector<std::vector<std::uint8_t>> strips_;
    std::vector<std::uint8_t> opaque_;
};

} // namespace

std::string encodeGif(const vips::VImage& picture) {
    const int width = picture.width();
    const int height = picture.height();
    const int bands = picture.bands();
    if ((bands != 3 && bands != 4) || width > 65535 || height > 65535)
        throw WatermarkException(WatermarkError::renderFailed);

    // Pixels with less than half opacity become the transparent colour, the others opaque.
    KeptRows kept(width, height, bands == 4);
    Histogram histogram;
    bool anyTransparent = false;
    // A picture of few colours keeps them exactly (and needs no dithering).
    std::unordered_map<std::uint32_t, int> exact;
    bool fewColours = true;
    std::uint32_t lastColour = std::numeric_limits<std::uint32_t>::max();
    forEachPixelRow(picture, [&](int y, const unsigned char* pixels) {
        std::uint8_t* row = kept.row(y);
        for (int x = 0; x < width; ++x, pixels += bands) {
            if (bands == 4) {
                if (pixels[3] < 128) {
                    anyTransparent = true;
                    continue;
                }
                kept.setOpaque(x, y);
            }
            const Rgb colour{pixels[0], pixels[1], pixels[2]};
            std::memcpy(row + 3 * static_cast<std::ptrdiff_t>(x), pixels, 3);
            histogram.add(colour);
            if (fewColours && packed(colour) != lastColour) {
                lastColour = packed(colour);
                exact.emplace(lastColour, 0);
                if (exact.size() > 256)
                    fewColours = false;
            }
        }
    });
    if (fewColours && anyTransparent && exact.size() > 255)
        fewColours = false;

    std::vector<Rgb> palette;
    if (fewColours) {
        for (auto& [colour, index] : exact) {
            index = static_cast<int>(palette.size());
            palette.push_back(Rgb{static_cast<std::uint8_t>(colour >> 16),
                                  static_cast<std::uint8_t>(colour >> 8),
                                  static_cast<std::uint8_t>(colour)});
        }
    } else {
        exact.clear();
        palette = histogram.palette(anyTransparent ? 255 : 256);
    }
    const int transparent = anyTransparent ? static_cast<int>(palette.size()) : -1;
    std::vector<Rgb> table = palette;
    if (anyTransparent)
        table.push_back(Rgb{});
    int tableBits = 1; // GIF's table holds 2 to 256 colours, a power of two
    while ((1 << tableBits) < static_cast<int>(table.size()))
        ++tableBits;
    table.resize(std::size_t{1} << tableBits);

    std::string out = "GIF89a";
    putShort(out, width);
    putShort(out, height);
    out.push_back(static_cast<char>(0x80 | 0x70 | (tableBits - 1))); // global table, 8-bit colour
    out.push_back('\0');                                             // background colour
    out.push_back('\0');                                             // square pixels
    for (const Rgb& colour : table) {
        out.push_back(static_cast<char>(colour.r));
        out.push_back(static_cast<char>(colour.g));
        out.push_back(static_cast<char>(colour.b));
    }
    if (anyTransparent) { // graphic control: a transparent colour index
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.push_back(static_cast<char>(transparent));
        out.push_back('\0');
    }
    out.push_back(',');
    putShort(out, 0);
    putShort(out, 0);
    putShort(out, width);
    putShort(out, height);
    out.push_back('\0'); // no local table, not interlaced

    PiecedBytes data;
    LzwCoder coder(std::max(2, tableBits), data);
    std::vector<int> indices(static_cast<std::size_t>(width));
    // Floyd–Steinberg error diffusion in serpentine order (errors kept in sixteenths) onto the
    // palette, whose nearest colour is looked up once per cell of 6 bits a channel.
    std::vector<std::int16_t> nearest(std::size_t{1} << 18, -1);
    auto lookup = [&](int r, int g, int b) {
        const std::size_t cell =
            static_cast<std::size_t>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
        if (nearest[cell] < 0)
            nearest[cell] = static_cast<std::int16_t>(
                nearestIn(palette, (r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2));
        return nearest[cell];
    };
    const std::size_t errorWidth = static_cast<std::size_t>(width) + 2;
    std::vector<int> current(3 * errorWidth, 0), below(3 * errorWidth, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = kept.row(y);
        const bool leftward = y % 2 == 1;
        const int step = leftward ? -1 : 1;
        for (int i = 0; i < width; ++i) {
            const int x = leftward ? width - 1 - i : i;
            if (!kept.isOpaque(x, y)) {
                indices[static_cast<std::size_t>(x)] = transparent;
                continue;
            }
            const std::uint8_t* pixel = row + 3 * static_cast<std::ptrdiff_t>(x);
            if (fewColours) {
                indices[static_cast<std::size_t>(x)] =
                    exact.at(packed(Rgb{pixel[0], pixel[1], pixel[2]}));
                continue;
            }
            int* error = &current[3 * static_cast<std::size_t>(x + 1)];
            int wanted[3];
            for (int c = 0; c < 3; ++c)
                wanted[c] = std::clamp(pixel[c] + (error[c] + 8) / 16, 0, 255);
            const int index = lookup(wanted[0], wanted[1], wanted[2]);
            indices[static_cast<std::size_t>(x)] = index;
            const Rgb chosen = palette[static_cast<std::size_t>(index)];
            // Three quarters of the error: full diffusion leaves grain that costs bytes and
            // likeness (SSIM 0.86 against 0.92 on a 4-megapixel photo) for smoother ramps.
            const int left[3] = {(wanted[0] - chosen.r) * 3 / 4, (wanted[1] - chosen.g) * 3 / 4,
                                 (wanted[2] - chosen.b) * 3 / 4};
            const std::size_t ahead = 3 * static_cast<std::size_t>(x + 1 + step);
            const std::size_t behind = 3 * static_cast<std::size_t>(x + 1 - step);
            const std::size_t under = 3 * static_cast<std::size_t>(x + 1);
            for (std::size_t c = 0; c < 3; ++c) {
                current[ahead + c] += 7 * left[c];
                below[behind + c] += 3 * left[c];
                below[under + c] += 5 * left[c];
                below[ahead + c] += left[c];
            }
        }
        std::swap(current, below);
        std::fill(below.begin(), below.end(), 0);
        for (int index : indices)
            coder.put(index);
        kept.doneWith(y);
    }
    coder.finish();
    data.moveTo(out);
    out.push_back(';');
    return out;
}

} // namespace quillary
