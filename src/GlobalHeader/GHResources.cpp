#include "GlobalHeader/GHResources.h"

#include <string>

namespace kv {

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Pictures drawn as text: one character per pixel.
std::vector<uint8_t> FromArt(const char* const* rows, int32_t n)
{
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            switch (rows[y][x]) {
            case 'k': px.push_back(0x000000); break;
            case 'y': px.push_back(0x00FFFF); break;   // yellow
            case 'o': px.push_back(0x0080C0); break;   // darker yellow
            case 'g': px.push_back(0x008000); break;   // green
            default: px.push_back(0xFF00FF); break;    // transparent magenta
            }
        }
    return MakeBitmapFile(n, n, px);
}

const char* const kDir[16] = {
    "................", "................", ".kkkkk..........", "koooook.........",
    "kyyyyyykkkkkkk..", "kyyyyyyyyyyyyok.", "kyyyyyyyyyyyyok.", "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.", "kyyyyyyyyyyyyok.", "kyyyyyyyyyyyyok.", "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.", "kooooooooooooook", ".kkkkkkkkkkkkkk.", "................",
};
const char* const kChange[16] = {
    "................", ".kkkk...........", "kooook..........", "kyyyyykkkkkk....",
    "kyyyyyyyyyyok...", "kyyyyyyyyyyok...", "kyyyyyyyyyyok...", "kyyyyyyyyyyok...",
    "kyyyyyyyyyyok.g.", "koooooooooook..g", ".kkkkkkkkkkkk..g", "............gggg",
    "...........g...g", "..........g.....", "................", "................",
};
const char* const kUp[16] = {
    "................", ".......g........", "......ggg.......", ".....ggggg......",
    ".......g........", ".kkkk..g........", "kooook.g........", "kyyyyykgkkkk....",
    "kyyyyyyyyyyok...", "kyyyyyyyyyyok...", "kyyyyyyyyyyok...", "kyyyyyyyyyyok...",
    "kooooooooooook..", ".kkkkkkkkkkkk...", "................", "................",
};

} // namespace

std::vector<uint8_t> MakeBitmapFile(int32_t width, int32_t height, const std::vector<uint32_t>& pixels)
{
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * uint32_t(height);
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + dataSize);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, dataSize);
    Put32(b, 3780);
    Put32(b, 3780);
    Put32(b, 0);
    Put32(b, 0);
    for (int32_t y = height - 1; y >= 0; --y) {
        uint32_t n = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = pixels[size_t(y) * size_t(width) + size_t(x)];
            b.push_back(uint8_t(c >> 16));   // blue
            b.push_back(uint8_t(c >> 8));    // green
            b.push_back(uint8_t(c));         // red
            n += 3;
        }
        for (; n < rowBytes; ++n) b.push_back(0);
    }
    return b;
}

std::vector<uint8_t> DirBitmap() { return FromArt(kDir, 16); }
std::vector<uint8_t> FolderChangeBitmap() { return FromArt(kChange, 16); }
std::vector<uint8_t> FolderOneUpBitmap() { return FromArt(kUp, 16); }

} // namespace kv
