#pragma once
// The header's built-in bitmaps, as Windows bitmap files: the default folder
// icon ("DIR") and the glyphs of the folder tree's two buttons.
#include <cstdint>
#include <vector>

namespace kv {

std::vector<uint8_t> DirBitmap();            // 16 x 16
std::vector<uint8_t> FolderChangeBitmap();   // 16 x 16
std::vector<uint8_t> FolderOneUpBitmap();    // 16 x 16

// A 24-bit bottom-up bitmap file of width x height pixels (0x00BBGGRR each,
// rows from the top).
std::vector<uint8_t> MakeBitmapFile(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

} // namespace kv
