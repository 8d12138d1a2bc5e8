// Texts of the main window as a user reads them on the simulated card's
// eight channels: channel names in their colours stay legible on the grey
// headers and in the setup screen's name boxes, the per-division texts of
// the scaling column fit their panels, a math row's title keeps its unit
// apart from the value, and the general settings dialog shows all its tabs.
// Each is grabbed to a review picture.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "MainWindowRig.h"
#include "MathObjects/ScopeMathUnit.h"
#include "Objects/DataUnit.h"
#include "app/commands/MathListUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/DisplaySetupUnit.h"
#include "graphs/print/PrintProps.h"
#include "graphs/widgets/ChannelNameLabel.h"
#include "graphs/widgets/ChannelPanel.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "platform/Canvas.h"
#include "platform/SysUtils.h"
#include "platform/widgets/PushPanel.h"
#include "support/PngPath.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {

QColor ChannelInk(const TChannelData* ch) { return ToQColor(ColorToRGB(TColor(ch->Color))); }

// The colour the letters stand on: the commonest colour within the box
// around the text's pixels (those near the text's colour, as smoothing
// leaves them) other than those. Invalid when no pixel is near the ink.
QColor GroundOfText(const QImage& img, const QColor& ink)
{
    const auto near = [&](QRgb c) {
        return std::abs(qRed(c) - ink.red()) <= 40 && std::abs(qGreen(c) - ink.green()) <= 40 &&
               std::abs(qBlue(c) - ink.blue()) <= 40;
    };
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (near(img.pixel(x, y))) box |= QRect(x, y, 1, 1);
    std::map<QRgb, int> count;
    for (int y = box.top(); !box.isEmpty() && y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (const QRgb c = img.pixel(x, y) & 0xFFFFFF; !near(c)) ++count[c];
    if (count.empty()) return {};
    return QColor(std::max_element(count.begin(), count.end(),
                                   [](const auto& l, const auto& r) { return l.second < r.second; })
                      ->first);
}

// The window on the measure mode's scaling page with every channel shown.
TMainForm& OpenScaling(MainWindowRig& rig)
{
    TMainForm& f = rig.Open();
    f.resize(1100, 800);
    for (int i = 0; i < Data(f)->Channels.Count(); ++i) Data(f)->Channels[i]->Used = 1;
    Ui(f).MeasureToolButton->click();
    f.ChangeMeasureMenu(TMeasurePage::Scaling);
    kvtest::Pump(200);
    return f;
}

} // namespace

TEST(WindowTexts, EveryTableColourHasALegiblePlateAndNameBox)
{
    for (uint32_t c : kChannelColors) {
        const QColor ink = ToQColor(ColorToRGB(TColor(c)));
        EXPECT_GE(ContrastRatio(ink, ContrastingBacking(ink)), kLegibleContrast) << std::hex << c;
        const QColor base = LegibleBase(ink, Qt::black);
        EXPECT_GE(ContrastRatio(ink, base), kLegibleContrast) << std::hex << c;
        // The black box stays wherever the colour reads on it.
        if (ContrastRatio(ink, Qt::black) >= kLegibleContrast) {
            EXPECT_EQ(base, QColor(Qt::black)) << std::hex << c;
        }
    }
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::red, Qt::red), 1.0);
}

TEST(WindowTexts, ChannelNamesReadOnTheirHeadersAndInTheirNameBoxes)
{
    MainWindowRig rig;
    TMainForm& f = OpenScaling(rig);
    const int n = Data(f)->UsedChannels.Count();
    ASSERT_EQ(n, 8);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = CommandsUi(f).ChannelSetupPanels[size_t(i)];
        ASSERT_TRUE(p->isVisible());
        const TChannelData* ch = Data(f)->UsedChannels[i];
        EXPECT_EQ(p->Header->palette().color(QPalette::WindowText), ChannelInk(ch)) << ch->Name;   // its own colour
        const QColor ground = GroundOfText(p->Header->grab().toImage(), ChannelInk(ch));
        ASSERT_TRUE(ground.isValid()) << ch->Name;
        EXPECT_GE(ContrastRatio(ChannelInk(ch), ground), kLegibleContrast)
            << ch->Name << " " << ground.name().toStdString() << " under " << ChannelInk(ch).name().toStdString();
    }
    const QImage column = CommandsUi(f).ChannelsScrollBox->grab().toImage();
    column.save(QString::fromStdString(kvtest::PngPath("window_scaling_column.png")));
    column.copy(0, 0, 120, 290).scaled(360, 870).save(QString::fromStdString(kvtest::PngPath("window_scaling_headers_x4.png")));

    // The setup screen: the name boxes keep the channel's colour on black,
    // or on white where the colour does not read on black (blue).
    f.ChangeMeasureMenu(TMeasurePage::ChannelSetup);
    kvtest::Pump(200);
    ASSERT_GE(SetupUi(f).ChannelRows.size(), 8u);
    bool whiteBox = false;
    for (int i = 0; i < 8; ++i) {
        const QLineEdit* e = SetupUi(f).ChannelRows[size_t(i)]->NameEdit;
        const QColor ink = ChannelInk(Data(f)->Channels[i]);
        EXPECT_EQ(e->palette().color(QPalette::Text), ink);
        EXPECT_GE(ContrastRatio(ink, e->palette().color(QPalette::Base)), kLegibleContrast) << i;
        whiteBox |= e->palette().color(QPalette::Base) == QColor(Qt::white);
    }
    EXPECT_TRUE(whiteBox);   // the simulated card's AI 4 is blue
    SetupUi(f).ChannelRows[0]->parentWidget()->grab().save(QString::fromStdString(kvtest::PngPath("window_setup_rows.png")));
}

TEST(WindowTexts, PerDivisionTextsFitTheirPanels)
{
    MainWindowRig rig;
    TMainForm& f = OpenScaling(rig);
    Data(f)->UsedChannels[0]->Unit = "bar";
    Data(f)->UsedChannels[1]->Unit = "mbar";
    Commands(f)->ShowChannelDivisions();
    kvtest::Pump(50);
    const int viewport = CommandsUi(f).ChannelsScrollBox->viewport()->width();
    for (int i = 0; i < Data(f)->UsedChannels.Count(); ++i) {
        TChannelSetupPanel* p = CommandsUi(f).ChannelSetupPanels[size_t(i)];
        const QLabel* l = p->Label;
        ASSERT_TRUE(l->isVisible());
        EXPECT_TRUE(l->text().endsWith("/div")) << l->text().toStdString();
        // The whole text within the label, the label within its panel and
        // the panel within the column.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        EXPECT_LE(l->geometry().right(), p->width() - 1);
        EXPECT_LE(p->width(), viewport);
    }
    EXPECT_EQ(CommandsUi(f).ChannelSetupPanels[0]->Label->text().toStdString(), "1 bar/div");
    CommandsUi(f).ChannelsScrollBox->grab().save(QString::fromStdString(kvtest::PngPath("window_division_texts.png")));
}

TEST(WindowTexts, AMathRowKeepsItsTitleAndUnitClearOfTheValue)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1100, 800);
    Ui(f).MeasureToolButton->click();
    Ui(f).MeasureDataToolButton->click();
    kvtest::Pump(100);
    MathUi(f).MathOkPanel->click();
    auto* m = dynamic_cast<TScopeMathCalc*>((*MathList)[0].get());
    ASSERT_NE(m, nullptr);
    m->SetChannel(Data(f)->Channels[0]);
    m->Kind = mkFrequency;
    ASSERT_EQ(m->GetName() + " [" + m->GetUnit() + "]", "AI 0 Frequency [kHz]");
    MathUi(f).MathListBox->viewport()->update();
    kvtest::Pump(100);
    const QRect row = MathUi(f).MathListBox->visualRect(MathUi(f).MathListBox->model()->index(0, 0));
    ASSERT_GT(row.width(), 100);
    m->Value = 12345.678f;   // as wide as values get; set after the last live record
    const QImage shown = MathUi(f).MathListBox->viewport()->grab(row).toImage();
    shown.save(QString::fromStdString(kvtest::PngPath("window_math_row.png")));

    // The same row drawn wide, where nothing can meet the value: the
    // value's corner of the row must be the same picture in the window.
    QImage wide(700, row.height(), QImage::Format_RGB32);
    {
        TCanvas c(&wide);
        c.FontName = "Arial";
        c.FontSize = 8;
        PaintMathListItem(c, {0, 0, wide.width(), wide.height()}, *m, MathUi(f).MathListBox->currentRow() == 0);
    }
    TCanvas measure(&wide);
    measure.FontName = "Arial";
    measure.FontSize = 8;
    measure.FontBold = true;
    const int valueWidth = measure.TextWidth(Format("%5.3f", {m->Value})) + 6;
    measure.SetTarget(nullptr);
    const int w = shown.width();
    int differ = 0;
    for (int y = 1; y < 14; ++y)
        for (int x = 1; x <= valueWidth; ++x)
            differ += (shown.pixel(w - 1 - x, y) & 0xFFFFFF) != (wide.pixel(wide.width() - 1 - x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
    // The title is shortened, not the unit.
    TCanvas c(&wide);
    c.FontName = "Arial";
    c.FontSize = 8;
    c.FontBold = true;
    const std::string title = MathRowTitle(c, m->GetName(), m->GetUnit(), w - 2 - valueWidth - 34);
    EXPECT_TRUE(title.size() > 6 && title.compare(title.size() - 6, 6, " [kHz]") == 0) << title;
    EXPECT_LE(c.TextWidth(title), w - 2 - valueWidth - 34);
    EXPECT_EQ(MathRowTitle(c, "AI 0 Max", "V", 400), "AI 0 Max [V]");
    EXPECT_EQ(MathRowTitle(c, "Ääääääääääääääääää", "V", c.TextWidth("Ää… [V]")), "Ää… [V]");
}

TEST(WindowTexts, TheGeneralSettingsDialogShowsAllItsTabsAtItsOwnSize)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    bool checked = false;
    QTimer::singleShot(100, [&] {
        auto* d = dynamic_cast<TDisplaySetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        const QTabBar* tabs = d->PageControl->tabBar();
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width() - 1);
        for (const QToolButton* b : tabs->findChildren<QToolButton*>()) EXPECT_FALSE(b->isVisible());
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->tabText(i), QStringList({"General", "Starting setup", "Triggering", "Priority"})[i]);
        // It fits the smallest screen it is meant for.
        EXPECT_LE(d->width(), 1366);
        EXPECT_LE(d->height(), 768 - 48);
        d->grab().save(QString::fromStdString(kvtest::PngPath("window_general_settings.png")));
        checked = true;
        d->reject();
    });
    Ui(f).DisplaySetup2->trigger();
    EXPECT_TRUE(checked);
}

// The print menu's headings are laid out for a narrower face than this
// machine's: each is drawn whole within the menu's column.
TEST(WindowTexts, ThePrintMenuHeadingsFitTheirColumn)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    const QWidget* column = Ui(f).PrintPropsFrame1->parentWidget();
    int headings = 0;
    for (const QLabel* l : Ui(f).PrintPropsFrame1->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (l->text().isEmpty()) continue;
        ++headings;
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        EXPECT_LE(l->mapTo(column, QPoint(l->width(), 0)).x(), column->width()) << l->text().toStdString();
    }
    EXPECT_EQ(headings, 3);
}

// The card frame's limit line under the record length ("Max. ..." in
// yellow) and the print menu's panel captions are drawn whole, clear of
// their edges.
TEST(WindowTexts, TheLimitLineAndThePrintPanelsShowTheirTextsWhole)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    kvtest::Pump(100);
    ASSERT_FALSE(CardSetupFrames(f).empty());
    TCardSetupFrame* card = CardSetupFrames(f).front();
    // A card with the memory of the largest cards, at the slowest rate it
    // takes, gives the longest limit.
    card->MemorySize = 4000000000LL;
    card->SampleRateEdit->selectAll();
    QTest::keyClicks(card->SampleRateEdit, "0.001");
    kvtest::Pump(50);
    ASSERT_TRUE(card->MaxRLLabel->isVisible());
    const QLabel* max = card->MaxRLLabel;
    EXPECT_GE(max->text().size(), 14) << max->text().toStdString();
    const QFontMetrics fm = max->fontMetrics();
    EXPECT_LE(fm.horizontalAdvance(max->text()), max->width()) << max->text().toStdString();
    EXPECT_LE(fm.height(), max->height()) << max->text().toStdString();
    // Inside the strip above the channel rows.
    EXPECT_LE(max->mapTo(card, QPoint(0, max->height())).y(), card->NamesPanel->height());
    card->grab(QRect(0, 0, 440, card->NamesPanel->height())).save(QString::fromStdString(kvtest::PngPath("window_card_limits.png")));

    for (QFrame* frame : {Ui(f).PrintPropsFrame1->PortraitPanel, Ui(f).PrintPropsFrame1->LandscapePanel,
                          Ui(f).PrintPropsFrame1->RecIntPanel}) {
        const auto* p = static_cast<const TPushPanel*>(frame);
        const QLabel* c = p->Caption;
        const int room = p->width() - 2 * (p->frameWidth() + 3);
        EXPECT_LE(c->fontMetrics().horizontalAdvance(c->text()), room) << c->text().toStdString();
    }
}
