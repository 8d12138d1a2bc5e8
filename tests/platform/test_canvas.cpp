/*
 * Draws lines, shapes, text and copied areas into an in-memory image and compares the result with
 * exact pixel lists, colours or bounds. The fixture points one canvas at a white 40 by 30 image
 * before each test; a test that needs a larger picture assigns a new image and calls SetTarget
 * again. Pen, brush and font settings stay in the canvas from one call to the next, so the order
 * of assignments and drawing calls matters. The suite creates one QGuiApplication on the offscreen
 * platform before its first test, and gtest's environment teardown destroys it.
 */
#include "platform/Canvas.h"
#include "support/PngPath.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace kv;

namespace {

// The lowest byte is red and the highest of the three is blue, the reverse of Qt's 0xRRGGBB. So
// 0x000000FF is red here and blue in a QRgb.
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0x00000000;
constexpr TColor kRed = 0x000000FF;
constexpr TColor kBlue = 0x00FF0000;

// Fonts need a GUI application; it lives for the whole test program.
class GuiEnvironment : public ::testing::Environment {
public:
    // Destroys the application at the end of the test run and not during static destruction at
    // program exit. app_ may be empty here, and then reset() does nothing.
    void TearDown() override { app_.reset(); }
    static void Ensure()
    {
        // Qt allows one application object at a time, so one that exists already is used and stays
        // with its owner.
        if (QCoreApplication::instance()) return;
        // QGuiApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these must be static and not locals of this call.
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        // Has to come before the constructor, which picks the platform plugin. Offscreen needs no
        // display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }

private:
    static inline std::unique_ptr<QGuiApplication> app_;
};
// The initialiser registers the environment before main runs. gtest takes ownership of the object,
// so it must not be deleted here.
[[maybe_unused]] auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

class CanvasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiEnvironment::Ensure(); }
    void SetUp() override
    {
        img = QImage(40, 30, QImage::Format_RGB32);
        img.fill(Qt::white);
        cv.SetTarget(&img);
    }
    // The pixels of colour c as a set of "x,y" texts, for readable failures.
    std::string pixelsOf(TColor c)
    {
        // Goes row by row and ends each entry with a space. Expected lists must therefore be in
        // row order, whatever the drawing direction, and the number of spaces is the number of
        // pixels.
        std::string s;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (cv.GetPixel(x, y) == c) s += std::to_string(x) + "," + std::to_string(y) + " ";
        return s;
    }
    // Declared before cv, so that the canvas is destroyed first, while its target still exists.
    QImage img;
    TCanvas cv;
};

TEST_F(CanvasTest, LineToLeavesOutTheEndPixel)
{
    // The start pixel is drawn and the end pixel is not, so direction matters: from 5 to 1 the
    // columns 2 to 5 are set, from 1 to 5 the columns 1 to 4. A line of no length draws nothing.
    const struct { int x0, y0, x1, y1; const char* pixels; } cases[] = {
        {1, 1, 5, 1, "1,1 2,1 3,1 4,1 "},
        {5, 1, 1, 1, "2,1 3,1 4,1 5,1 "},
        {2, 1, 2, 4, "2,1 2,2 2,3 "},
        {1, 1, 4, 4, "1,1 2,2 3,3 "},
        {4, 1, 1, 4, "4,1 3,2 2,3 "},
        {3, 3, 3, 3, ""},
    };
    for (const auto& c : cases) {
        img.fill(Qt::white);
        cv.PenColor = kBlack;
        cv.MoveTo(c.x0, c.y0);
        cv.LineTo(c.x1, c.y1);
        EXPECT_EQ(pixelsOf(kBlack), c.pixels) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        // The pen moves to the end point although that pixel was left out, so a following LineTo
        // begins by drawing it.
        EXPECT_EQ(cv.PenPos().X, c.x1);
        EXPECT_EQ(cv.PenPos().Y, c.y1);
    }
    // A shallow line steps once per column and ends before its end point.
    img.fill(Qt::white);
    cv.MoveTo(0, 0);
    cv.LineTo(10, 2);
    const std::string p = pixelsOf(kBlack);
    // Columns 0 to 9 with one pixel each make ten entries; column 10 holds the end point.
    EXPECT_EQ(std::count(p.begin(), p.end(), ' '), 10);
    EXPECT_EQ(cv.GetPixel(10, 2), kWhite);
    EXPECT_EQ(cv.GetPixel(0, 0), kBlack);
}

TEST_F(CanvasTest, XorPenInvertsAndTwiceRestores)
{
    // A background with structure, so that a wrong raster op shows.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            cv.SetPixel(x, y, TColor((x * 7) | ((y * 9) << 8) | (((x + y) * 5) << 16)));
    const QImage before = img.copy();
    cv.PenMode = TPenMode::pmXor;
    cv.PenColor = 0x00808080;
    cv.BrushColor = 0x0000FFFF;
    // Sets its own start points and puts PenWidth back to 1, so both calls draw exactly the same.
    // The overlapping shapes also check that pixels hit more than once come back.
    auto draw = [&] {
        cv.MoveTo(0, 0);
        cv.LineTo(39, 29);
        cv.LineTo(0, 29);
        cv.Rectangle(3, 3, 20, 12);
        cv.Polygon({{25, 2}, {38, 8}, {28, 20}});
        cv.PenWidth = 3;
        cv.MoveTo(5, 25);
        cv.LineTo(35, 15);
        cv.PenWidth = 1;
    };
    draw();
    // Without this, a draw() that did nothing would pass the restore check below.
    EXPECT_NE(img, before);
    // The background at (1,1) is 0x0A0907, and with 0x808080 it gives 0x8A8987. Of the shapes in
    // draw(), just the first diagonal touches this pixel, so it is inverted once.
    EXPECT_EQ(cv.GetPixel(1, 1), TColor(((1 * 7) | ((1 * 9) << 8) | ((2 * 5) << 16)) ^ 0x808080));
    draw();
    EXPECT_EQ(img, before);

    img.fill(Qt::white);
    cv.PenColor = kRed;
    cv.MoveTo(0, 0);
    cv.LineTo(3, 0);
    EXPECT_EQ(cv.GetPixel(1, 0), 0x00FFFF00u);   // white xor red is cyan
    // The exclusive-or must leave the alpha byte alone, or the pixel would no longer be opaque.
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 255);
    cv.PenMode = TPenMode::pmNotXor;
    cv.MoveTo(0, 1);
    cv.LineTo(3, 1);
    EXPECT_EQ(cv.GetPixel(1, 1), kRed);          // not (white xor red)
}

TEST_F(CanvasTest, RectanglePolygonAndFillRectCoverTheOriginalsPixels)
{
    cv.PenColor = kBlack;
    cv.BrushColor = kRed;
    // The right and bottom bounds are left out: columns 2 to 5 and rows 2 to 4. The pen takes the
    // border, which leaves (3,3) and (4,3) to the brush.
    cv.Rectangle(2, 2, 6, 5);
    EXPECT_EQ(pixelsOf(kBlack), "2,2 3,2 4,2 5,2 2,3 5,3 2,4 3,4 4,4 5,4 ");
    EXPECT_EQ(pixelsOf(kRed), "3,3 4,3 ");

    img.fill(Qt::white);
    cv.PenStyle = TPenStyle::psClear;
    // With a pen these bounds would cover columns 2 to 4 and rows 2 to 3. Without one a further
    // column and row drop off, so columns 2 and 3 of row 2 remain.
    cv.Rectangle(2, 2, 5, 4);   // no pen: one pixel smaller
    EXPECT_EQ(pixelsOf(kRed), "2,2 3,2 ");
    cv.PenStyle = TPenStyle::psSolid;

    img.fill(Qt::white);
    cv.FillRect({1, 1, 3, 3});
    EXPECT_EQ(pixelsOf(kRed), "1,1 2,1 1,2 2,2 ");
    cv.BrushStyle = TBrushStyle::bsClear;
    // A clear brush paints nothing, so the list is still that of the first FillRect.
    cv.FillRect({5, 5, 9, 9});
    EXPECT_EQ(pixelsOf(kRed), "1,1 2,1 1,2 2,2 ");
    cv.BrushStyle = TBrushStyle::bsSolid;

    img.fill(Qt::white);
    // The frame is one pixel wide and takes the brush colour, not the pen's. Bounds 1 to 4 cover 1
    // to 3, and (2,2) stays white.
    cv.FrameRect({1, 1, 4, 4});
    EXPECT_EQ(pixelsOf(kRed), "1,1 2,1 3,1 1,2 3,2 1,3 2,3 3,3 ");

    // Polygon: the outline includes every vertex, the brush fills inside.
    img.fill(Qt::white);
    // Unlike Rectangle, the vertices themselves are drawn, so column 5 and row 5 belong to the
    // shape. The last vertex is joined to the first without being repeated.
    cv.Polygon({{1, 1}, {5, 1}, {5, 5}, {1, 5}});
    std::string outline, inside;
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x) {
            const bool edge = x == 1 || x == 5 || y == 1 || y == 5;
            EXPECT_EQ(cv.GetPixel(x, y), edge ? kBlack : kRed) << x << "," << y;
        }
    EXPECT_EQ(cv.GetPixel(6, 3), kWhite);
    EXPECT_EQ(cv.GetPixel(3, 6), kWhite);
    EXPECT_EQ(cv.GetPixel(0, 0), kWhite);
}

TEST_F(CanvasTest, StyledPenGapsTakeTheBrushUnlessItIsClear)
{
    cv.PenStyle = TPenStyle::psDot;
    cv.PenColor = kBlack;
    cv.BrushColor = kBlue;
    cv.MoveTo(0, 0);
    cv.LineTo(12, 0);
    // Dots and gaps are three pixels each: x from 0 to 2 gives x / 3 = 0, pen colour; 3 to 5 gives
    // 1, gap; 6 to 8 gives 2, pen again.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(cv.GetPixel(x, 0), (x / 3) % 2 == 0 ? kBlack : kBlue) << x;
    cv.BrushStyle = TBrushStyle::bsClear;
    cv.MoveTo(0, 1);
    cv.LineTo(12, 1);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(cv.GetPixel(x, 1), (x / 3) % 2 == 0 ? kBlack : kWhite) << x;
}

TEST_F(CanvasTest, PixelsAndColours)
{
    cv.SetPixel(3, 4, 0x00123456);
    EXPECT_EQ(cv.GetPixel(3, 4), 0x00123456u);
    EXPECT_EQ(img.pixel(3, 4), qRgb(0x56, 0x34, 0x12));
    cv.SetPixel(-1, 0, kBlack);   // outside: ignored
    cv.SetPixel(40, 0, kBlack);
    // Column 40 is the first one outside the image. Reading there gives 0xFFFFFFFF, which differs
    // from white, 0x00FFFFFF.
    EXPECT_EQ(cv.GetPixel(40, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ToQColor(0x00123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(FromQColor(QColor(0x56, 0x34, 0x12)), 0x00123456u);
    TCanvas none;
    none.MoveTo(0, 0);
    none.LineTo(5, 5);   // no target: nothing happens
    EXPECT_EQ(none.GetPixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(CanvasTest, TextSitsBelowAndRightOfItsPointAndMovesThePen)
{
    img = QImage(200, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    cv.SetTarget(&img);
    cv.FontSize = 10;
    cv.FontColor = kBlack;
    cv.BrushStyle = TBrushStyle::bsClear;
    // QFontInfo reports the font really matched. If another family stood in for this one, the size
    // limits below would be measured on the wrong glyphs.
    EXPECT_EQ(QFontInfo(QFont("Liberation Sans")).family(), "Liberation Sans");
    const int w = cv.TextWidth("Hg 123");
    const int h = cv.TextHeight("Hg 123");
    EXPECT_GT(w, 20);
    EXPECT_GE(h, 13);   // 10 pt at 96 dpi is a 13-pixel em
    EXPECT_LE(h, 18);
    cv.TextOut(10, 20, "Hg 123");
    EXPECT_EQ(cv.PenPos().X, 10 + w);
    // The start values lie outside the image on the far side, so the first inked pixel replaces
    // all four and the loop ends with the bounding box of the text.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (cv.GetPixel(x, y) != kWhite) {
                minX = std::min(minX, x); maxX = std::max(maxX, x);
                minY = std::min(minY, y); maxY = std::max(maxY, y);
            }
    EXPECT_GE(minX, 10);
    EXPECT_LT(maxX, 10 + w);
    EXPECT_GE(minY, 20);
    EXPECT_LT(maxY, 20 + h);

    // A solid brush paints the text cell.
    cv.BrushStyle = TBrushStyle::bsSolid;
    cv.BrushColor = kBlue;
    cv.TextOut(10, 60, "Hg");
    EXPECT_EQ(cv.GetPixel(10, 60), kBlue);
    // The last pixel of the cell, while the next check reads the first column past it. h was
    // measured on another text: the cell height follows from the font and not from the letters.
    EXPECT_EQ(cv.GetPixel(10 + cv.TextWidth("Hg") - 1, 60 + h - 1), kBlue);
    EXPECT_EQ(cv.GetPixel(10 + cv.TextWidth("Hg"), 60), kWhite);

    // Escapement 900: reads upwards from the point, the cell to its right.
    img.fill(Qt::white);
    cv.BrushStyle = TBrushStyle::bsClear;
    // The angle is in tenths of a degree, anticlockwise, so 900 is a quarter turn. The text width
    // now runs upwards from y = 100 and the height to the right from x = 100; the limits below
    // allow a pixel for rounding.
    cv.TextOutRotated(100, 100, "Hg 123", 900);
    minX = 1000; maxX = -1; minY = 1000; maxY = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (cv.GetPixel(x, y) != kWhite) {
                minX = std::min(minX, x); maxX = std::max(maxX, x);
                minY = std::min(minY, y); maxY = std::max(maxY, y);
            }
    EXPECT_GE(minX, 100);
    EXPECT_LE(maxX, 100 + h);
    EXPECT_GE(minY, 100 - w - 1);
    EXPECT_LE(maxY, 100);
}

TEST_F(CanvasTest, ATextDrawnAgainOverTheSamePixelsSetsWhatItsFirstDrawingSet)
{
    // Texts of every angle, size, weight and brush, some cut by the edges,
    // over a background of noise: drawn once by a fresh canvas, and drawn a
    // second time by a canvas that drew them before (over the same pixels,
    // and over pixels changed at the text's place). Every picture must be
    // the fresh one, pixel for pixel.
    QImage noise(220, 160, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated. The shift by 8
    // drops the low bits, which repeat quickly in a generator of this kind.
    uint32_t r = 4711;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            r = r * 1103515245u + 12345u;
            noise.setPixel(x, y, 0xFF000000u | (r >> 8));
        }
    struct Case { int x, y, angle, size; bool bold, solid; const char* text; };
    // Position, angle in tenths of a degree, point size, bold, solid brush, text. The start at x =
    // -6 and the one near the right edge make the image cut the text.
    const Case cases[] = {{10, 10, 0, 8, false, false, "Channel: U [V]"}, {30, 150, 900, 8, false, false, "Channel: U [V]"},
                          {60, 40, 450, 10, true, true, "-2000.0"},        {200, 20, 2700, 8, false, true, "Scope"},
                          {120, 100, 1800, 20, true, false, "Wg|"},        {-6, 80, 0, 12, false, false, "Hg 5"},
                          {205, 150, 300, 9, false, false, "edge text"}};
    const auto setUp = [](TCanvas& c, const Case& k) {
        c.FontSize = k.size;
        c.FontBold = k.bold;
        c.FontColor = 0x0040C0F0;
        c.BrushStyle = k.solid ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
        c.BrushColor = 0x00203040;
        c.TextOutRotated(k.x, k.y, k.text, k.angle);
    };
    // Lives through all the cases, so anything it keeps from an earlier text, angle or background
    // has a chance to show up in a later picture.
    TCanvas again;
    for (const Case& k : cases) {
        for (int changed = 0; changed < 2; ++changed) {
            QImage background = noise.copy();
            // The clamps keep the changed pixel inside the 220 by 160 image: for the text at x =
            // -6 it lands in column 0.
            if (changed)   // one pixel at the text's point differs
                background.setPixel(std::clamp(k.x, 0, 219), std::clamp(k.y + 2, 0, 159), 0xFF123456u);
            QImage fresh = background.copy();
            TCanvas first(&fresh);
            setUp(first, k);
            // Each canvas is detached before its image is read or replaced, here and in the steps
            // below.
            first.SetTarget(nullptr);
            // The same canvas draws it over the noise, then again over the
            // background.
            QImage drawn = noise.copy();
            again.SetTarget(&drawn);
            setUp(again, k);
            again.SetTarget(nullptr);
            // Replaces the first drawing by the bare background, so that the comparison sees the
            // second drawing alone.
            drawn = background.copy();
            again.SetTarget(&drawn);
            setUp(again, k);
            again.SetTarget(nullptr);
            // Counted and not checked one by one, so a fault gives one message per picture and not
            // one per pixel.
            int differ = 0;
            for (int y = 0; y < fresh.height(); ++y)
                for (int x = 0; x < fresh.width(); ++x)
                    differ += fresh.pixel(x, y) != drawn.pixel(x, y);
            EXPECT_EQ(differ, 0) << k.text << " at angle " << k.angle << (changed ? ", pixel changed" : "");
            EXPECT_NE(fresh, background) << k.text;
        }
    }
}

TEST_F(CanvasTest, CopyRectAndARenderedSample)
{
    img = QImage(240, 160, QImage::Format_RGB32);
    img.fill(Qt::white);
    cv.SetTarget(&img);
    cv.BrushColor = 0x00E0E0E0;
    cv.FillRect({0, 0, 240, 160});
    cv.PenColor = kBlack;
    cv.BrushColor = 0x0000C0FF;
    cv.Rectangle(10, 10, 110, 70);
    cv.PenColor = kBlue;
    cv.MoveTo(10, 80);
    // Each LineTo starts where the last one ended. Odd steps go to y = 110 and even ones to 80, a
    // zigzag from x = 10 to 210.
    for (int i = 1; i <= 20; ++i) cv.LineTo(10 + i * 10, 80 + (i % 2 ? 30 : 0));
    cv.PenStyle = TPenStyle::psDashDot;
    cv.BrushStyle = TBrushStyle::bsClear;
    cv.MoveTo(120, 10);
    cv.LineTo(120, 150);
    cv.PenStyle = TPenStyle::psSolid;
    cv.PenWidth = 3;
    cv.PenColor = kRed;
    cv.MoveTo(130, 20);
    cv.LineTo(230, 60);
    cv.PenWidth = 1;
    cv.BrushStyle = TBrushStyle::bsSolid;
    cv.BrushColor = 0x0000FF00;
    cv.Polygon({{140, 70}, {220, 80}, {180, 120}});
    cv.Ellipse(190, 120, 230, 150);
    cv.BrushStyle = TBrushStyle::bsClear;
    cv.FontColor = kBlack;
    cv.TextOut(14, 14, "Kestrovan 1,234.5");
    cv.FontBold = true;
    cv.TextOutRotated(125, 150, "Volts", 900);
    // The target rectangle comes first, then the source. Both are 50 by 30 and lie in the same
    // image without overlapping.
    cv.CopyRect({10, 120, 60, 150}, img, {10, 10, 60, 40});
    EXPECT_EQ(cv.GetPixel(10, 120), kBlack);
    // The copy sits 110 rows below its source, so (30,135) must match (30,25), and (10,120) above
    // shows the black corner from (10,10).
    EXPECT_EQ(cv.GetPixel(30, 135), cv.GetPixel(30, 25));
    EXPECT_TRUE(img.save(QString::fromStdString(kvtest::PngPath("kv_canvas_sample.png"))));
}

} // namespace
