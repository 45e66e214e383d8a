// The numbered picture of the fixture files and its reader.
//
// The picture is an 8×6 grid of cells. The 24 outer cells form a ring of alternating bright
// and dark cells (bright in the top-left corner) whose colours turn with the frame number, so
// every frame differs and the encoders see colour. The 24 inner cells are black or white: 16
// carry the number, most significant bit first, row by row in columns 2..5; 8 carry a CRC-8
// of it in columns 1 and 6. A reader that finds the ring, clear cells and a matching CRC
// knows it sees a whole numbered picture; anything else reads as -1.
#include "AviMaker.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace testavi {

namespace {

constexpr int kCols = 8;
constexpr int kRows = 6;
constexpr int kRingCells = 2 * kCols + 2 * (kRows - 2);

// Luminance limits of a cell's mean: in between, the picture is not ours or too damaged.
constexpr int kDarkMax = 115;
constexpr int kBrightMin = 140;
// Letterbox bars are darker than this; the pattern's top and bottom rows and its side
// columns always hold bright ring cells.
constexpr int kBarMax = 100;

struct Cell {
    int col;
    int row;
};

// Clockwise from the top-left corner.
Cell ringCell(int i)
{
    if (i < kCols)
        return {i, 0};
    if (i < kCols + kRows - 2)
        return {kCols - 1, i - kCols + 1};
    if (i < 2 * kCols + kRows - 2)
        return {kCols - 1 - (i - kCols - (kRows - 2)), kRows - 1};
    return {0, kRows - 2 - (i - 2 * kCols - (kRows - 2))};
}

constexpr bool ringBright(int i) { return i % 2 == 0; }

// Bright colours have a luminance above 170, dark ones below 45.
constexpr std::array<QRgb, 6> kBright = {0xffffffff, 0xffffff00, 0xff00ffff, 0xffffc8dc, 0xffa0ffa0, 0xffffd278};
constexpr std::array<QRgb, 6> kDark = {0xff000000, 0xff0000aa, 0xff8c0000, 0xff004600, 0xff5a006e, 0xff3c2800};

std::uint8_t crc8(int n)
{
    std::uint8_t crc = 0xff;
    for (std::uint8_t byte : {std::uint8_t(n >> 8), std::uint8_t(n & 0xff)}) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ 0x07) : std::uint8_t(crc << 1);
    }
    return crc;
}

// The inner cells: for each, whether it is white for number n.
bool innerBright(int col, int row, int n)
{
    if (col >= 2 && col <= 5) {
        const int bit = (row - 1) * 4 + (col - 2);
        return (n >> (15 - bit)) & 1;
    }
    const int bit = (col == 1 ? 0 : 4) + (row - 1);
    return (crc8(n) >> (7 - bit)) & 1;
}

int cellEdge(int origin, int length, int index, int count) { return origin + index * length / count; }

void fillCell(QImage& img, Cell cell, QRgb colour)
{
    const int x0 = cellEdge(0, img.width(), cell.col, kCols);
    const int x1 = cellEdge(0, img.width(), cell.col + 1, kCols);
    const int y0 = cellEdge(0, img.height(), cell.row, kRows);
    const int y1 = cellEdge(0, img.height(), cell.row + 1, kRows);
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(line + x0, line + x1, colour);
    }
}

// A fixed tile of grain, ±kGrain in every channel, scrolled by the frame number like a slow
// camera pan: costly to code, cheap to predict. Cell means move by far less than the margins.
constexpr int kGrain = 20;
constexpr int kTile = 256;

const std::array<std::int8_t, kTile * kTile>& grainTile()
{
    static const auto tile = [] {
        std::array<std::int8_t, kTile * kTile> t{};
        std::uint32_t state = 0x12345678u;
        for (auto& v : t) {
            state = state * 1664525u + 1013904223u;
            v = std::int8_t(int((state >> 24) % (2 * kGrain + 1)) - kGrain);
        }
        return t;
    }();
    return tile;
}

void addGrain(QImage& img, int n)
{
    const auto& tile = grainTile();
    const int dx = 3 * n, dy = 2 * n;
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const std::int8_t* row = tile.data() + ((y + dy) & (kTile - 1)) * kTile;
        for (int x = 0; x < img.width(); ++x) {
            const int g = row[(x + dx) & (kTile - 1)];
            const QRgb p = line[x];
            line[x] = qRgb(clamp(qRed(p) + g), clamp(qGreen(p) + g), clamp(qBlue(p) + g));
        }
    }
}

int luma(QRgb p) { return (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000; }

class Reader {
public:
    explicit Reader(const QImage& img) : m_img(img) {}

    // Finds the pattern's rectangle inside letterbox bars; false when nothing bright is seen.
    bool trim()
    {
        const int w = m_img.width();
        const int h = m_img.height();
        m_top = 0;
        while (m_top < h && !rowLit(m_top, 0, w))
            ++m_top;
        if (m_top == h)
            return false;
        m_bottom = h - 1;
        while (m_bottom > m_top && !rowLit(m_bottom, 0, w))
            --m_bottom;
        m_left = 0;
        while (m_left < w && !columnLit(m_left))
            ++m_left;
        m_right = w - 1;
        while (m_right > m_left && !columnLit(m_right))
            --m_right;
        return m_right - m_left + 1 >= 16 && m_bottom - m_top + 1 >= 12;
    }

    // 1 bright, 0 dark, -1 unclear.
    int cell(int col, int row) const
    {
        const int width = m_right - m_left + 1;
        const int height = m_bottom - m_top + 1;
        const int x0 = cellEdge(m_left, width, col, kCols);
        const int x1 = cellEdge(m_left, width, col + 1, kCols);
        const int y0 = cellEdge(m_top, height, row, kRows);
        const int y1 = cellEdge(m_top, height, row + 1, kRows);
        // The middle third of the cell: edges blur under scaling and coding.
        int sx0 = x0 + (x1 - x0) / 3, sx1 = x1 - (x1 - x0) / 3;
        int sy0 = y0 + (y1 - y0) / 3, sy1 = y1 - (y1 - y0) / 3;
        if (sx1 <= sx0) {
            sx0 = (x0 + x1) / 2;
            sx1 = sx0 + 1;
        }
        if (sy1 <= sy0) {
            sy0 = (y0 + y1) / 2;
            sy1 = sy0 + 1;
        }
        long sum = 0;
        for (int y = sy0; y < sy1; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_img.constScanLine(y));
            for (int x = sx0; x < sx1; ++x)
                sum += luma(line[x]);
        }
        const long mean = sum / (long(sx1 - sx0) * (sy1 - sy0));
        if (mean >= kBrightMin)
            return 1;
        if (mean <= kDarkMax)
            return 0;
        return -1;
    }

private:
    bool rowLit(int y, int x0, int x1) const
    {
        const auto* line = reinterpret_cast<const QRgb*>(m_img.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
            if (luma(line[x]) > kBarMax)
                return true;
        }
        return false;
    }

    bool columnLit(int x) const
    {
        for (int y = m_top; y <= m_bottom; ++y) {
            if (luma(reinterpret_cast<const QRgb*>(m_img.constScanLine(y))[x]) > kBarMax)
                return true;
        }
        return false;
    }

    const QImage& m_img;
    int m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
};

}  // namespace

QImage framePicture(int n, int width, int height) { return framePicture(n, width, height, false); }

QImage framePicture(int n, int width, int height, bool texture)
{
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    img.fill(Qt::black);
    const int number = n & 0xffff;
    for (int i = 0; i < kRingCells; ++i) {
        const size_t hue = size_t(i / 2 + number) % kBright.size();
        fillCell(img, ringCell(i), ringBright(i) ? kBright[hue] : kDark[hue]);
    }
    for (int row = 1; row < kRows - 1; ++row) {
        for (int col = 1; col < kCols - 1; ++col)
            fillCell(img, {col, row}, innerBright(col, row, number) ? 0xffffffff : 0xff000000);
    }
    if (texture)
        addGrain(img, number);
    return img;
}

int readFrameNumber(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 16 || picture.height() < 12)
        return -1;
    const QImage img = picture.format() == QImage::Format_RGB32 ? picture
                                                               : picture.convertToFormat(QImage::Format_RGB32);
    Reader reader(img);
    if (!reader.trim())
        return -1;
    for (int i = 0; i < kRingCells; ++i) {
        const Cell c = ringCell(i);
        if (reader.cell(c.col, c.row) != (ringBright(i) ? 1 : 0))
            return -1;
    }
    int number = 0;
    for (int row = 1; row < kRows - 1; ++row) {
        for (int col = 2; col <= 5; ++col) {
            const int v = reader.cell(col, row);
            if (v < 0)
                return -1;
            number = (number << 1) | v;
        }
    }
    for (int row = 1; row < kRows - 1; ++row) {
        for (int col : {1, 6}) {
            if (reader.cell(col, row) != (innerBright(col, row, number) ? 1 : 0))
                return -1;
        }
    }
    return number;
}

}  // namespace testavi
