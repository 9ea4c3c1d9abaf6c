// The ratio chart: one pair of horizontal bars per row on a logarithmic axis centred on 1, drawn
// into a palette image and written as PNG (a deflate stream of fixed-Huffman run lengths, enough
// for flat colours).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// 5 x 7 glyphs of the printable ASCII characters, one byte per row, bit 4 leftmost.
const uint8_t font[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // space !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // " #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // $ %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // & '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // ( )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // * +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // , -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // . /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 0 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 2 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 4 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 6 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 8 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // : ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // < =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // > ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // @ A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // B C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // D E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // F G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // H I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // J K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // L M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // N O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // P Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // R S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // T U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // V W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // X Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // Z [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // \ ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // ^ _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // ` a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // b c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // d e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // f g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // h i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // j k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // l m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // n o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // p q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // r s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // t u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // v w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // x y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},  // z {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},  // | }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},                                              // ~
};

// The values are stored as pixel bytes and index the palette below, so the two lists must keep the
// same order and length. White must stay 0, since the image writer counts on blank areas giving
// zero bytes that shrink to runs.
enum Colour : uint8_t { White, Black, Grid, Good, Bad, Reference, ReferenceBad, Text };
const uint8_t palette[][3] = {{255, 255, 255}, {0, 0, 0},     {225, 225, 225}, {52, 101, 164},
                              {204, 0, 0},     {170, 170, 170}, {245, 121, 0},  {60, 60, 60}};

// A character cell is the 5 glyph columns plus one blank column, doubled: 6 * 2 = 12 pixels wide
// and 7 * 2 = 14 high.
constexpr int glyph_scale = 2, advance = 6 * glyph_scale, text_height = 7 * glyph_scale;

// A canvas of one palette index per pixel, row by row from the top left, which starts out white.
// Everything is drawn through fill, so later drawing covers earlier drawing.
struct Image {
    int w, h;
    std::vector<uint8_t> pixels;
    Image(int width, int height) : w(width), h(height), pixels((size_t)width * height, White) {}
    // Paints the half-open rectangle from (x0, y0) up to but not including (x1, y1). It is clipped
    // to the canvas, so callers may pass coordinates outside it, and an empty or reversed range
    // paints nothing.
    void fill(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) pixels[(size_t)y * w + x] = c;
    }
    // Draws from the top left corner (x, y), each set glyph bit becoming a 2 x 2 square; only set
    // bits are painted, so the background shows through. The byte is read as unsigned so that
    // values above 127 do not turn into negative font indices.
    void text(int x, int y, const std::string &s, uint8_t c) {
        for (unsigned char ch : s) {
            if (ch >= 32 && ch < 127)
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (font[ch - 32][row] & (0x10 >> col))
                            fill(x + col * glyph_scale, y + row * glyph_scale, x + (col + 1) * glyph_scale,
                                 y + (row + 1) * glyph_scale, c);
            // Bytes without a glyph still take up a cell. The width of a text is therefore its
            // byte count times the advance, which the chart layout relies on.
            x += advance;
        }
    }
};

// ---------------------------------------------------------------------------------------------
// PNG

uint32_t crc32(const uint8_t *data, size_t n, uint32_t crc = 0) {
    // The register is inverted on entry and on exit, as PNG's checksum requires. The two
    // inversions cancel between calls, so passing an earlier result as crc continues that checksum
    // over more data.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // One step per bit, low bit first: 0u - (crc & 1) is all ones when the bit shifted out is
        // 1 and zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Packs values of any bit length into bytes in the order deflate wants, the first bit written
// landing in the lowest bit of a byte. Complete bytes go to the vector at once; fewer than 8 bits
// wait in the accumulator between calls.
class BitWriter {
public:
    std::vector<uint8_t> bytes;
    // The value must have no bits set above count, or they would be mixed into what is written
    // next. Up to 7 bits may be waiting already, so count can be at most 25 before the 32-bit
    // accumulator overflows; a count of 0 with value 0 writes nothing.
    void bits(uint32_t value, int count) {  // least significant bit first
        acc_ |= value << fill_;
        fill_ += count;
        for (; fill_ >= 8; fill_ -= 8, acc_ >>= 8) bytes.push_back((uint8_t)acc_);
    }
    void code(uint32_t value, int length) {  // Huffman codes go most significant bit first
        uint32_t reversed = 0;
        // Reversing the code lets bits() send its top bit first: the 8-bit code 00110000 for byte
        // 0 becomes 00001100.
        for (int i = 0; i < length; ++i) reversed = (reversed << 1) | ((value >> i) & 1);
        bits(reversed, length);
    }
    // Pads the last partial byte with zero bits. It must run before anything is appended to bytes
    // directly, or the waiting bits would be lost from their place.
    void flush() {
        if (fill_) bytes.push_back((uint8_t)acc_);
        acc_ = 0, fill_ = 0;
    }

private:
    uint32_t acc_ = 0;
    int fill_ = 0;
};

// Symbols 0 to 255 are literal bytes, 256 ends the block and the ones from 257 stand for match
// lengths. Each range has its own code length and first code: 143 is 0xBF in 8 bits, 144 is 0x190
// in 9, and 256 is seven zero bits.
void literal_length(BitWriter &out, int symbol) {  // the fixed code of deflate
    if (symbol <= 143) out.code(0x30 + symbol, 8);
    else if (symbol <= 255) out.code(0x190 + symbol - 144, 9);
    else if (symbol <= 279) out.code(symbol - 256, 7);
    else out.code(0xC0 + symbol - 280, 8);
}

// Finds the largest base not above the length and sends the remainder in that entry's extra bits.
// Length 20 gives base 19 at index 12, so symbol 269 and then 1 in two extra bits. Lengths below 3
// have no entry and would run the search off the front of the table.
void repeat_previous(BitWriter &out, int length) {  // a match of 3 ... 258 bytes at distance 1
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (base[i] > length) --i;
    literal_length(out, 257 + i);
    out.bits(length - base[i], extra[i]);
    out.code(0, 5);  // distance code 0: distance 1
}

// A zlib stream of one fixed-Huffman block whose only matches repeat the previous byte.
std::vector<uint8_t> zlib_runs(const std::vector<uint8_t> &data) {
    // The two header bytes are whole bytes, so they are put in place before the bit packing
    // starts.
    BitWriter out;
    out.bytes = {0x78, 0x01};
    out.bits(1, 1);  // final block
    out.bits(1, 2);  // fixed codes
    for (size_t i = 0; i < data.size();) {
        // A match needs a byte before it to copy, so every run begins with a literal. 300 equal
        // bytes become one literal, a match of 258 and a match of 41.
        literal_length(out, data[i]);
        size_t j = i + 1;
        for (;;) {
            size_t run = 0;
            while (j + run < data.size() && data[j + run] == data[i] && run < 258) ++run;
            // Deflate has no match shorter than 3. The one or two bytes left over are picked up by
            // the outer loop as literals, which still moves forward because j is at least i + 1.
            if (run < 3) break;
            repeat_previous(out, (int)run);
            j += run;
        }
        i = j;
    }
    literal_length(out, 256);
    out.flush();
    // The Adler-32 checksum covers the uncompressed data, not the packed bytes. Reducing after
    // each byte keeps both sums below 65521, so neither can overflow, and the result is stored
    // high byte first, unlike the bit stream.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) a = (a + byte) % 65521, b = (b + a) % 65521;
    const uint32_t adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) out.bytes.push_back((uint8_t)(adler >> shift));
    return out.bytes;
}

// Writes one PNG chunk: length, type, data, checksum. The length counts the data alone while the
// checksum covers type and data, which is why those two are joined first. type must hold four
// characters, and the data may be empty, as for IEND.
void chunk(std::ofstream &out, const char *type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const uint32_t n = (uint32_t)data.size(), crc = crc32(body.data(), body.size());
    const uint8_t length[4] = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
    const uint8_t check[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    out.write((const char *)length, 4);
    out.write((const char *)body.data(), (std::streamsize)body.size());
    out.write((const char *)check, 4);
}

// Writes the chunks in the order PNG demands: header first, palette before the pixels, end marker
// last. Binary mode matters, as the signature contains line-end bytes that a text stream could
// translate.
void write_png(const Image &image, const std::string &path) {
    std::ofstream out(path, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    };
    std::vector<uint8_t> header = be32((uint32_t)image.w), height = be32((uint32_t)image.h);
    header.insert(header.end(), height.begin(), height.end());
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
    chunk(out, "IHDR", header);
    chunk(out, "PLTE", std::vector<uint8_t>(&palette[0][0], &palette[0][0] + sizeof palette));
    // Each scan line with the "up" filter, so that repeated lines become runs of zeros.
    std::vector<uint8_t> filtered;
    for (int y = 0; y < image.h; ++y) {
        // Each line starts with its filter number. The differences wrap modulo 256 and the
        // reader's addition undoes that; the line above the first counts as zeros. A line equal to
        // the one above becomes a 2 followed by zeros only.
        filtered.push_back(2);
        for (int x = 0; x < image.w; ++x) {
            const uint8_t above = y ? image.pixels[(size_t)(y - 1) * image.w + x] : 0;
            filtered.push_back((uint8_t)(image.pixels[(size_t)y * image.w + x] - above));
        }
    }
    chunk(out, "IDAT", zlib_runs(filtered));
    chunk(out, "IEND", {});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The chart

void write_chart(const Report &report, const std::string &path) {
    struct Item {
        std::string label;
        Figure vanilla, unit;
        bool plain;
        double target;
    };
    // Only measured rows with at least one usable ratio become items, in report order. Creation
    // rows are left out, as their figures are per created instance and not running time.
    std::vector<Item> items;
    // These starting limits make the axis reach at least from 0.1 to 10 once rounded, even without
    // items. So 1 and the 1.5 mark are always inside it, and the division in x_of never has a zero
    // divisor.
    double lo = 0.5, hi = 2;
    for (const auto &r : report.rows) {
        if (!r.status.empty() || r.row->kind == Kind::Create) continue;
        Item item{r.row->label, ratio(r.ours, r.vanilla), ratio(r.ours, r.unit), r.row->plain, r.row->target};
        if (!item.vanilla.ok && !item.unit.ok) continue;
        // Values of zero or less are kept out of the limits because they have no logarithm; x_of
        // later clamps them to the left edge.
        for (const Figure &f : {item.vanilla, item.unit})
            if (f.ok && f.value > 0) lo = std::min(lo, f.value), hi = std::max(hi, f.value);
        items.push_back(item);
    }
    // The limits are widened to whole decades: a smallest ratio of 0.04 gives 0.01, a largest of
    // 12 gives 100.
    lo = std::pow(10, std::floor(std::log10(lo)));
    hi = std::pow(10, std::ceil(std::log10(hi)));

    size_t label_chars = 0;
    for (const auto &item : items) label_chars = std::max(label_chars, item.label.size());
    // The left margin fits the longest label, and each row takes two touching bars of 10 pixels
    // plus a gap of 8, so 28 pixels.
    const int left = 16 + (int)label_chars * advance + 12, plot = 720, top = 112, bar = 10, row_height = 2 * bar + 8;
    const int width = left + plot + 40, height = top + (int)items.size() * row_height + 50;
    Image image(width, height);
    // Maps a ratio to a pixel column. On an axis from 0.1 to 10 a decade is 360 pixels, so 1 lies
    // at left + 360 and 2 at left + 468.
    auto x_of = [&](double r) {
        r = std::clamp(r, lo, hi);
        return left + (int)std::lround(plot * (std::log10(r) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)));
    };

    image.text(16, 10, "CPU time ratios, logarithmic axis (below 1: ours is cheaper)", Black);
    image.fill(16, 40, 36, 40 + bar, Good);
    image.text(44, 38, "ours / vanilla (red: over 1)", Text);
    image.fill(16, 62, 36, 62 + bar, Reference);
    image.text(44, 60, "ours / [*~ 1] (orange: a plain row over 1.5)", Text);

    const int bottom = top + (int)items.size() * row_height;
    int labels_end = 0;  // a tick label is left out where it would touch the one before
    // The 1 percent of slack lets the tick at hi itself appear although repeated multiplication by
    // 10 may have drifted slightly above it; the same slack in the check below stops at 2 * hi.
    for (double decade = lo; decade < hi * 1.01; decade *= 10)
        for (double m : {1.0, 2.0, 5.0}) {
            const double tick = decade * m;
            if (tick > hi * 1.01) break;
            const int x = x_of(tick);
            image.fill(x, top - 4, x + 1, bottom, Grid);
            char text[16];
            std::snprintf(text, sizeof text, "%g", tick);
            const int start = x - (int)std::strlen(text) * advance / 2;
            if (start < labels_end + advance) continue;
            image.text(start, bottom + 8, text, Text);
            labels_end = start + (int)std::strlen(text) * advance;
        }
    // Dashes of 3 pixels with gaps of 3. The position follows plain_target, but the "1.5" here and
    // in the legend is written out, so a change of the constant must be carried over to both
    // texts.
    for (int y = top - 4; y < bottom; y += 6) image.fill(x_of(plain_target), y, x_of(plain_target) + 1, y + 3, ReferenceBad);
    image.text(x_of(plain_target) - 3 * advance / 2, top - 8 - text_height, "1.5", ReferenceBad);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const int y = top + (int)i * row_height;
        image.text(16, y + row_height / 2 - text_height / 2 - 2, item.label, Black);
        auto draw = [&](const Figure &f, int y0, uint8_t colour) {
            if (!f.ok) return;
            // The bar runs from the line at 1 to the ratio, leftwards when ours is cheaper. The
            // extra pixel keeps a ratio of exactly 1 visible.
            const int a = x_of(1), b = x_of(f.value);
            image.fill(std::min(a, b), y0, std::max(a, b) + 1, y0 + bar, colour);
        };
        // Red is judged against the row's own target, so a row with target 1.2 and ratio 1.1 stays
        // blue. The second bar turns orange only for plain rows.
        draw(item.vanilla, y + 2, item.vanilla.ok && item.vanilla.value > item.target ? Bad : Good);
        draw(item.unit, y + 2 + bar, item.plain && item.unit.value > plain_target ? ReferenceBad : Reference);
    }
    // Drawn after the bars, which would otherwise cover the line they start from.
    image.fill(x_of(1), top - 4, x_of(1) + 2, bottom, Black);
    write_png(image, path);
}

}  // namespace bench
