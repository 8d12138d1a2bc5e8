// The solid pen's shortcuts (vertical strokes, strokes to the neighbour
// column, a column stroke followed by a line) set exactly the pixels of
// the plain Bresenham loop, including where the picture clips them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Canvas.h"

using namespace kv;

namespace {

constexpr int kW = 24, kH = 40;

// Bresenham from (x0, y0) up to but not including (x1, y1), clipped.
void Reference(std::vector<uint32_t>& img, int x0, int y0, int x1, int y1, uint32_t px)
{
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int x = x0, y = y0, err = std::max(dx, dy) / 2;
    for (int i = 0; i < std::max(dx, dy); ++i) {
        if (x >= 0 && x < kW && y >= 0 && y < kH)
            img[size_t(y) * kW + x] = px;
        if (dx > dy) {
            x += sx;
            err -= dy;
            if (err < 0) { y += sy; err += dx; }
        } else {
            y += sy;
            err -= dx;
            if (err < 0) { x += sx; err += dy; }
        }
    }
}

} // namespace

TEST(SolidPen, StrokesSetThePixelsOfThePlainLoop)
{
    std::vector<uint32_t> got(kW * kH), want(kW * kH);
    const TDirectPixels d{got.data(), kW, kW, kH};
    int cases = 0;
    // Starts inside, on the edges and outside the picture; every short
    // step sideways, every height up and down.
    for (int x0 : {-1, 0, 5, kW - 1, kW})
        for (int y0 : {-3, 0, 7, 20, kH - 1, kH + 2})
            for (int ddx = -3; ddx <= 3; ++ddx)
                for (int ddy = -25; ddy <= 25; ++ddy) {
                    std::fill(got.begin(), got.end(), 0u);
                    std::fill(want.begin(), want.end(), 0u);
                    TSolidPen::Line(d, x0, y0, x0 + ddx, y0 + ddy, 0xFF0000FFu);
                    Reference(want, x0, y0, x0 + ddx, y0 + ddy, 0xFF0000FFu);
                    ASSERT_EQ(got, want) << "line from " << x0 << "," << y0 << " by " << ddx << "," << ddy;
                    // A trace stroke: down the column to y0 + 3, then on.
                    std::fill(got.begin(), got.end(), 0u);
                    std::fill(want.begin(), want.end(), 0u);
                    TSolidPen pen(d, 0x00FF00u);
                    pen.Stroke(x0, y0, y0 + 3, x0 + ddx, y0 + ddy);
                    Reference(want, x0, y0, x0, y0 + 3, 0xFF00FF00u);
                    Reference(want, x0, y0 + 3, x0 + ddx, y0 + ddy, 0xFF00FF00u);
                    ASSERT_EQ(got, want) << "stroke from " << x0 << "," << y0 << " by " << ddx << "," << ddy;
                    ++cases;
                }
    EXPECT_GT(cases, 1000);
}
