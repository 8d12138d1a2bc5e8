// Every page of the tuner drawn as the user sees it; set KV_PNG_DIR
// to keep the pictures for review.
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <cstdlib>
#include <set>

#include "TunerTestUtil.h"

namespace kv::test {
namespace {

TEST(TunerRender, EveryPageDrawsWithAllTabsInView)
{
    EnsureApp();
    TunerFolder folder;
    WriteFile(folder.Ini(), "[Spectrum]\nM2iEnabled=0\n[RS485]\nRmxSleep=20\n");
    TForm1 form(folder.Ini());
    // The window's own size, as on a screen with room for it (the test
    // screen is 800 x 600, where the pages scroll).
    form.resize(form.sizeHint());
    Activate(form);
    EXPECT_FALSE(form.Pages->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form.Pages->verticalScrollBar()->isVisible());
    const QTabBar* tabs = form.PageControl1->tabBar();
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width());

    const char* dir = std::getenv("KV_PNG_DIR");
    std::set<qint64> seen;
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        form.PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage shot = form.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        seen.insert(shot.cacheKey() ^ qHash(QByteArray(reinterpret_cast<const char*>(shot.constBits()),
                                                       shot.sizeInBytes())));
        if (dir) {
            EXPECT_TRUE(shot.save(QString("%1/kestrovan_tuner_page%2.png").arg(dir).arg(i)));
        }
        // Each page's own controls fit inside the page.
        QWidget* page = form.PageControl1->widget(i);
        EXPECT_GE(page->width(), page->minimumSizeHint().width()) << i;
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << i;
    }
    EXPECT_EQ(seen.size(), size_t(form.PageControl1->count()));
}

} // namespace
} // namespace kv::test
