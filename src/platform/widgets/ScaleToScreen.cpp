/*
 * Converts measurements laid out at one resolution to the pixels of the present screen.
 * ScaleToScreen hands the primary screen's resolution to ChangeScale, which rescales a control and
 * then its children by recursion. ScaledPixels does the same for a single number, but truncates
 * where the control path rounds.
 */
#include "platform/widgets/ScaleToScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kv {
namespace {

// Windows' MulDiv: rounds half away from zero.
int mulDiv(int v, int m, int d)
{
    // The product is taken in 64 bits so that it cannot overflow; half of d then rounds it: 3 * 96
    // / 120 becomes (288 + 60) / 120 = 2.
    const long long p = static_cast<long long>(v) * m;
    const long long half = d / 2;
    return static_cast<int>(p >= 0 ? (p + half) / d : (p - half) / d);
}

} // namespace

QSize ScreenRoom(const QWidget* window)
{
    const QScreen* s = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize area = s ? s->availableGeometry().size() : QSize(1024, 768);
    return area - QSize(16, 48);
}

int ScreenPixelsPerInch()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? static_cast<int>(s->logicalDotsPerInch() + 0.5) : 96;
}

void ChangeScale(QWidget* control, int m, int d)
{
    if (!control || m == d || d == 0)
        return;
    const QRect g = control->geometry();
    control->setGeometry(mulDiv(g.x(), m, d), mulDiv(g.y(), m, d),
                         mulDiv(g.width(), m, d), mulDiv(g.height(), m, d));
    // Direct children only: the recursion reaches the deeper ones, which a full search would scale
    // more than once.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        ChangeScale(child, m, d);
}

void ScaleToScreen(QWidget* control, int designPixelsPerInch)
{
    ChangeScale(control, ScreenPixelsPerInch(), designPixelsPerInch);
}

int ScaledPixels(int n)
{
    return ScaledPixelsAt(n, ScreenPixelsPerInch());
}

int ScaledPixelsAt(int n, int ppi)
{
    // Division first, in extended precision, truncated toward zero.
    const long double v = static_cast<long double>(n) / 120.0L * ppi;
    return static_cast<int>(v);
}

} // namespace kv
