// The canvas services the graphs add: system colours, pictures drawn with
// exclusive-or, the font's cell height, rotated text and the fast vertical stroke.
#include "platform/Canvas.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

namespace {

// Tests that measure or draw text call this first, since Qt fonts need a GUI application. If one
// exists already it is used; otherwise the static one lasts until the program exits.
void EnsureGui()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
}

QImage White(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

TEST(CanvasExtensions, SystemColoursResolveToTheFixedScheme)
{
    EXPECT_EQ(ColorToRGB(clBtnFace), 0x00F0F0F0u);
    EXPECT_EQ(ColorToRGB(clActiveCaption), 0x00D1B499u);   // 99B4D1 as blue, green, red
    EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
    // The top byte marks a system colour and the rest is its index. An index the scheme does not
    // know gives black.
    EXPECT_EQ(ColorToRGB(0xFF0000FF), 0u);                 // unknown index
    EXPECT_EQ(ToQColor(clBtnFace), QColor(0xF0, 0xF0, 0xF0));

    QImage img = White(4, 4);
    TCanvas c(&img);
    // The pen takes a system colour directly, so it must be resolved while drawing too. The image
    // then holds it in Qt's red, green, blue order, 0x99B4D1.
    c.PenColor = clActiveCaption;
    c.MoveTo(0, 1);
    c.LineTo(4, 1);
    c.SetTarget(nullptr);
    EXPECT_EQ(img.pixel(2, 1) & 0xFFFFFF, 0x99B4D1u);
}

TEST(CanvasExtensions, PictureDrawnTwiceWithExclusiveOrLeavesNoTrace)
{
    QImage img = White(12, 10);
    // A row that is not white, so the inversion is checked on a mixed colour as well.
    for (int x = 0; x < 12; ++x) img.setPixel(x, 5, 0xFF123456);
    const QImage before = img.copy();
    QImage pic(5, 5, QImage::Format_RGB32);
    pic.fill(Qt::black);
    pic.setPixel(2, 2, 0xFFFFFFFF);
    pic.setPixel(2, 3, 0xFFFFFFFF);

    TCanvas c(&img);
    c.CopyMode = TCopyMode::cmSrcInvert;
    // The picture's column 0 falls outside the image. Its white pixels (2,2) and (2,3) land at
    // (1,4) and (1,5), and its black pixel (1,2) at (0,4).
    c.Draw(-1, 2, pic);   // partly outside: clipped
    c.SetTarget(nullptr);
    EXPECT_EQ(img.pixel(1, 4) & 0xFFFFFF, 0x000000u);           // white inverted
    EXPECT_EQ(img.pixel(1, 5) & 0xFFFFFF, 0x123456u ^ 0xFFFFFFu);
    EXPECT_EQ(img.pixel(0, 4), before.pixel(0, 4));              // black leaves it
    c.SetTarget(&img);
    c.Draw(-1, 2, pic);
    c.SetTarget(nullptr);
    EXPECT_EQ(img, before);

    c.SetTarget(&img);
    // With a plain copy black is written like any other colour, so (0,0) turns black where the
    // exclusive-or would have left it.
    c.CopyMode = TCopyMode::cmSrcCopy;
    c.Draw(0, 0, pic);
    c.SetTarget(nullptr);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(CanvasExtensions, VerticalStrokesLeaveOutTheEndPixelInBothDirections)
{
    // Start row, end row, then the first and last row expected black. From 6 to 2 the end row 2 is
    // left out, giving 3 to 6. First 1 with last 0 is an empty range, for a stroke of no length.
    // The last two are cut by the image: -3 to 2 leaves rows 0 and 1, and 8 to 20 leaves 8 and 9.
    const struct { int y0, y1; int first, last; } cases[] = {
        {2, 6, 2, 5}, {6, 2, 3, 6}, {4, 4, 1, 0}, {-3, 2, 0, 1}, {8, 20, 8, 9},
    };
    for (const auto& k : cases) {
        QImage img = White(3, 10);
        TCanvas c(&img);
        c.PenColor = 0;
        c.MoveTo(1, k.y0);
        c.LineTo(1, k.y1);
        c.SetTarget(nullptr);
        for (int y = 0; y < 10; ++y) {
            const bool black = (img.pixel(1, y) & 0xFFFFFF) == 0;
            EXPECT_EQ(black, y >= k.first && y <= k.last) << k.y0 << "->" << k.y1 << " y=" << y;
        }
    }
}

TEST(CanvasExtensions, FontHeightAndRotatedText)
{
    EnsureGui();
    QImage img(60, 80, QImage::Format_RGB32);
    img.fill(Qt::black);
    TCanvas c(&img);
    // The height is negative because it counts the em and not the whole cell: 8 * 96 / 72 is
    // 10.67, rounded to 11, and 10 points give 13.33, so 13.
    EXPECT_EQ(c.FontHeight(), -11);   // 8 points at 96 pixels per inch
    c.FontSize = 10;
    EXPECT_EQ(c.FontHeight(), -13);
    c.FontSize = 8;
    c.FontColor = 0x00FFFFFF;
    c.BrushStyle = TBrushStyle::bsClear;
    const int w = c.TextWidth("Time");
    const int h = c.TextHeight("Time");
    c.TextOutRotated(20, 70, "Time", 900);
    c.SetTarget(nullptr);
    // Read from the bottom up: the text lies above the point and right of it.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    // Any pixel that is not black counts as text, which takes in the grey edges of smoothed
    // letters.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) {
                minX = std::min(minX, x); maxX = std::max(maxX, x);
                minY = std::min(minY, y); maxY = std::max(maxY, y);
            }
    EXPECT_GE(minX, 20);
    EXPECT_LE(maxX, 20 + h);
    EXPECT_LE(maxY, 70);
    EXPECT_GE(minY, 70 - w - 1);
    // Shows that the text was really turned: drawn level, the word would be wider than tall.
    EXPECT_GT(maxY - minY, maxX - minX);   // taller than wide
}

TEST(CanvasExtensions, TextSinkTakesTheTextAndLeavesOnlyItsCell)
{
    EnsureGui();
    QImage img = White(200, 40);
    TCanvas c(&img);
    c.FontSize = 12;
    std::vector<TCanvasText> got;
    // While a sink is set, the text goes to it with its position, colour and font, and no glyphs
    // are drawn into the image.
    c.TextSink = [&](const TCanvasText& t) { got.push_back(t); };
    c.BrushStyle = TBrushStyle::bsClear;
    c.FontColor = 0x000000FF;
    c.TextOut(5, 3, "Sample rate");
    c.SetTarget(nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text, "Sample rate");
    EXPECT_EQ(got[0].X, 5);
    EXPECT_EQ(got[0].Y, 3);
    EXPECT_EQ(got[0].Color, 0x000000FFu);
    // 12 points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(got[0].Font.pixelSize(), 16);
    EXPECT_GT(got[0].Ascent, 0);
    // ASSERT stops at the first wrong pixel, which keeps a failure from printing thousands of
    // lines.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, y) & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y;
    // A solid brush still paints the cell behind the text.
    c.SetTarget(&img);
    // The sink is still set, so the canvas paints just the cell and the text arrives as the second
    // entry. Pixel (6,5) lies inside the cell that starts at (5,3).
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = 0x00000000;
    c.TextOut(5, 3, "x");
    c.SetTarget(nullptr);
    EXPECT_EQ(img.pixel(6, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(got.size(), 2u);
}

TEST(CanvasExtensions, RoundRectLeavesItsCornersOut)
{
    EnsureGui();
    QImage img = White(60, 40);
    TCanvas c(&img);
    c.BrushStyle = TBrushStyle::bsClear;
    // The bounds are followed by the size of the rounding. The middles of the top and left edges
    // must be drawn, while the corner point (10,10) stays white.
    c.RoundRect(10, 10, 50, 30, 6);
    c.SetTarget(nullptr);
    EXPECT_EQ(img.pixel(30, 10) & 0xFFFFFFu, 0u);   // top edge
    EXPECT_EQ(img.pixel(10, 20) & 0xFFFFFFu, 0u);   // left edge
    EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFFu, 0xFFFFFFu);   // rounded away
    EXPECT_EQ(img.pixel(30, 20) & 0xFFFFFFu, 0xFFFFFFu);   // clear brush
}
