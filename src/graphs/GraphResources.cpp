#include "graphs/GraphResources.h"

namespace kv {

namespace {
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

QImage Blank(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A grey button with a dark frame and a black sign.
QImage ZoomButton(bool plus)
{
    QImage img = Blank(20, 20, 0xFFC0C0C0);
    for (int i = 0; i < 20; ++i) {
        img.setPixel(i, 0, kWhite);
        img.setPixel(0, i, kWhite);
        img.setPixel(i, 19, 0xFF404040);
        img.setPixel(19, i, 0xFF404040);
    }
    for (int i = 5; i <= 14; ++i) {
        img.setPixel(i, 9, kBlack);
        img.setPixel(i, 10, kBlack);
        if (plus) {
            img.setPixel(9, i, kBlack);
            img.setPixel(10, i, kBlack);
        }
    }
    return img;
}
} // namespace

QImage CursorResource()
{
    QImage img = Blank(31, 31, kBlack);
    // A cross with a gap round the centre, so the point itself stays visible.
    for (int i = 0; i < 31; ++i) {
        if (i >= 13 && i <= 17)
            continue;
        img.setPixel(i, 15, kWhite);
        img.setPixel(15, i, kWhite);
    }
    return img;
}

QImage ZoomPlusResource()
{
    return ZoomButton(true);
}

QImage ZoomMinusResource()
{
    return ZoomButton(false);
}

} // namespace kv
