#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/widgets/ScaleToScreen.h"

TEST(ScaleToScreen, ScalesPositionsAndSizesOfTheWholeTree)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);

    QWidget top;
    top.setGeometry(0, 0, 400, 240);
    auto* child = new QWidget(&top);
    child->setGeometry(40, 10, 121, 25);
    auto* grandChild = new QWidget(child);
    grandChild->setGeometry(5, 3, 50, 15);

    kv::ChangeScale(&top, 96, 120);   // designed at 120 dpi, shown at 96
    EXPECT_EQ(top.geometry(), QRect(0, 0, 320, 192));
    EXPECT_EQ(child->geometry(), QRect(32, 8, 97, 20));     // 96.8 -> 97
    EXPECT_EQ(grandChild->geometry(), QRect(4, 2, 40, 12)); // 2.4 -> 2

    const QRect before = child->geometry();
    kv::ChangeScale(child, 120, 120);
    EXPECT_EQ(child->geometry(), before);
    EXPECT_GT(kv::ScreenPixelsPerInch(), 0);
}

TEST(ScaleToScreen, ScaledPixelsTruncate)
{
    // value, dots per inch, result
    const int cases[][3] = {{40, 120, 40}, {40, 96, 32}, {40, 144, 48}, {35, 96, 28},
                            {1, 96, 0},    {676, 96, 540}, {53, 96, 42}, {-40, 96, -32}};
    for (const auto& c : cases) EXPECT_EQ(kv::ScaledPixelsAt(c[0], c[1]), c[2]) << c[0] << " at " << c[1];
}
