// The card setup and acquisition frames: the longest record, the limits of
// what the user types, the common time axis and the strips, on the
// simulated card and through a real recording of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/DaqRig.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "FormsApp.h"
#include "Objects/StoreUnit.h"
#include "platform/widgets/PaintBox.h"
#include "support/PngPath.h"

using namespace kv;

namespace {

TEST(CardFrameRules, LongestRecord)
{
    struct Case {
        int64_t memory;
        int32_t factor, rate, ms;
    };
    // The figures follow from two bytes per value: memory / 2 / factor / rate gives seconds. 16 <<
    // 20 bytes at factor 1 and 1000000 per second are 8388608 values, or 8388 ms, cut to 8300.
    // Rounding goes down, so the record still fits the memory, and 99 is left alone. A zero factor
    // or rate gives 0 and must not be divided by.
    const std::vector<Case> cases = {
        {16 << 20, 1, 1000000, 8300},                 // 8388 rounded to hundreds
        {16 << 20, 8, 10000, 104000},                 // 104857 rounded to thousands
        {int64_t(8) << 30, 1, 1000, 2147483000},      // beyond int32: held at its end, rounded
        {int64_t(1) << 40, 1, 1, 2147483000},
        {2460, 1, 1000, 1200},                        // 1230: hundreds above 1000
        {1998, 1, 1000, 990},                         // 999: tens above 100
        {246, 1, 1000, 120},
        {198, 1, 1000, 99},
        {16 << 20, 0, 1000, 0},
        {16 << 20, 1, 0, 0},
        {0, 1, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxRecordLengthMs(c.memory, c.factor, c.rate), c.ms) << c.memory << " " << c.factor << " " << c.rate;
}

TEST(CardFrameRules, TypedRatesAndTheirAdjustment)
{
    // A rate outside the limits, 1000 to 100000 here, becomes the limit it passed plus or minus
    // one. The request thus still shows that it was out of range, and on which side.
    EXPECT_EQ(RequestedRateFor(200000.0, 100000, 1000), 100001);
    EXPECT_EQ(RequestedRateFor(500.0, 100000, 1000), 999);
    EXPECT_EQ(RequestedRateFor(20000.0, 100000, 1000), 20000);
    EXPECT_EQ(AdjustedRateText(12500), "Adj. to 12.5");
    EXPECT_EQ(AdjustedRateText(1000000), "Adj. to 1000");
    double v = 0;
    EXPECT_TRUE(ReadFrameNumber(" 1,5 ", v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    // Standard C++ parsing takes nan, inf and 1e30 as numbers, so they have to be refused
    // separately; none of them could be turned into an int32_t rate.
    for (const char* bad : {"", "12x", "nan", "inf", "1e30"}) EXPECT_FALSE(ReadFrameNumber(bad, v)) << bad;
}

TEST(CardFrameRules, LimitsOfPreTimeAndRecordLength)
{
    struct Case {
        const char *pre, *len;
        int32_t maxRL;
        bool useMax;
        float gp, gq;
        bool realPre, lengthRed, maxVisible;
        const char* maxText;
    };
    // Post is the record length less pre: 300 - 100 = 200, and for a pre time of -50, 100 + 50 =
    // 150. A length of 0 is taken as 1 ms, and the pre time of 100 is then cut to that. With
    // useMax the typed values still give the times here, but the label with the longest length is
    // hidden.
    const std::vector<Case> cases = {
        {"100", "300", 8300, false, 100, 200, false, false, true, "Max. 8300"},
        {"100", "300", 8300, true, 100, 200, false, false, false, "Max. 8300"},
        // A pre-trigger time beyond the record: pre := the record, post := 0.
        {"2000", "1000", 8300, false, 1000, 0, true, false, true, "Max. 8300"},
        // A record beyond the card's longest is cut to it.
        {"100", "20000", 8300, false, 100, 8200, false, true, true, "Adj. to 8300"},
        {"100", "0", 8300, false, 1, 0, true, false, true, "Max. 8300"},
        {"-50", "100", 8300, false, -50, 150, false, false, true, "Max. 8300"},
    };
    for (const Case& c : cases) {
        const TCardLimits l = CardLimits(c.pre, c.len, c.maxRL, c.useMax, 10000, 10000);
        const std::string at = std::string(c.pre) + "/" + c.len;
        ASSERT_TRUE(l.Valid) << at;
        EXPECT_FLOAT_EQ(l.Pre, c.gp) << at;
        EXPECT_FLOAT_EQ(l.Post, c.gq) << at;
        EXPECT_GE(l.Post, 0.0f) << at;
        EXPECT_EQ(l.RealPreVisible, c.realPre) << at;
        EXPECT_EQ(l.LengthRed, c.lengthRed) << at;
        EXPECT_EQ(l.MaxRLVisible, c.maxVisible) << at;
        EXPECT_EQ(l.MaxRLText, c.maxText) << at;
    }
    const TCardLimits adj = CardLimits("10", "100", 8300, false, 12500, 12000);
    EXPECT_TRUE(adj.RealSRVisible);
    EXPECT_EQ(adj.RealSRText, "Adj. to 12.5");
    // A letter o in place of a zero: the limits as a whole are invalid, but just the field with
    // the bad text is marked.
    const TCardLimits bad = CardLimits("10", "1o0", 8300, false, 1000, 1000);
    EXPECT_FALSE(bad.Valid);
    EXPECT_TRUE(bad.LengthTextBad);
    EXPECT_FALSE(bad.PreTextBad);
}

TEST(CardFrameRules, ProgressNeverMovesBackWithinARecord)
{
    // The arguments are the state, the clock, the arm and trigger stamps, ticks per second, pre
    // and post time, then the state and elapsed time shown last. In state 1 the time counts from
    // the arm stamp up to the pre time; in state 3 it is the pre time plus the time since the
    // trigger, at most 500 + 300 = 800.
    const int64_t f = 1000;   // counter ticks per second: 1 tick = 1 ms
    // One second after arming with 500 ms before the trigger: capped.
    EXPECT_EQ(CardProgress(1, 2000, 1000, 0, f, 500, 300, 0, 0).ElapsedMs, 500);
    EXPECT_EQ(CardProgress(1, 1200, 1000, 0, f, 500, 300, 0, 0).ElapsedMs, 200);
    // An arm stamp after the clock (not yet set for this record): no time.
    EXPECT_EQ(CardProgress(1, 1000, 5000, 0, f, 500, 300, 0, 0).ElapsedMs, 0);
    // A trigger stamp of the previous record: capped, then kept.
    EXPECT_EQ(CardProgress(3, 9000, 0, 100, f, 500, 300, 2, 500).ElapsedMs, 800);
    // 50 ms after the trigger would give 550, but 800 was already shown in this state, so the bar
    // stays there.
    EXPECT_EQ(CardProgress(3, 9000, 0, 8950, f, 500, 300, 3, 800).ElapsedMs, 800);
    // The next record starts from nothing.
    EXPECT_EQ(CardProgress(1, 9000, 8990, 0, f, 500, 300, 6, 800).ElapsedMs, 10);
    struct Row {
        int state;
        const char* text;
        TColor colour;
    };
    // TColor keeps red in its lowest byte, so 0x0000FF is red, 0x00FFFF yellow and 0x00FF00 green.
    for (const Row& r : {Row{0, "Preparing\r\nsystem", 0x0000FF}, Row{2, "Waiting\r\nfor trigger", 0x0000FF},
                         Row{4, "Waiting to\r\nread data", 0x0000FF}, Row{5, "Reading data\r\nfrom the card", 0x00FFFF},
                         Row{6, "Acquisition\r\ndone", 0x00FF00}}) {
        const TCardProgress p = CardProgress(r.state, 0, 0, 0, f, 500, 300, 0, 0);
        EXPECT_EQ(p.Text, r.text);
        EXPECT_EQ(p.Color, r.colour);
    }
    // State 7 is not one the function knows: it says so in Known and keeps the time shown last,
    // 650.
    EXPECT_FALSE(CardProgress(7, 0, 0, 0, f, 500, 300, 3, 650).Known);
    EXPECT_EQ(CardProgress(7, 0, 0, 0, f, 500, 300, 3, 650).ElapsedMs, 650);
}

TEST(CardFrameRules, BarsShadeToWhiteAndBack)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        TCanvas c(&img);
        DrawBarline(c, 0x0000FF, {0, 0, 10, 0});   // no height: nothing
    }
    EXPECT_EQ(img.pixel(0, 2) & 0xFFFFFF, 0u);
    {
        TCanvas c(&img);
        // The ten rows of this bar are expected at 2 to 11: white is reached at row 6, four rows
        // below the top, and row 12 is black again. The last row is on its way back to red but not
        // plain yet.
        DrawBarline(c, 0x0000FF, {0, 0, 10, 10});
    }
    EXPECT_EQ(img.pixel(0, 2) & 0xFFFFFF, 0xFF0000u);    // plain red at the top
    EXPECT_EQ(img.pixel(0, 6) & 0xFFFFFF, 0xFFFFFFu);    // white two fifths down
    EXPECT_EQ(img.pixel(9, 6) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(10, 6) & 0xFFFFFF, 0u);          // the right end is left out
    const QRgb last = img.pixel(0, 11);
    EXPECT_EQ(qRed(last), 255);
    EXPECT_GT(qGreen(last), 0);
    EXPECT_EQ(img.pixel(0, 12) & 0xFFFFFF, 0u);
}

TEST(CardFrameRules, AnEmptyAxisPutsNothingOutsideThePicture)
{
    kvtest::FormsApp();
    TCardAxis a;
    a.Width = 300;
    EXPECT_EQ(a.Start(), 0);
    EXPECT_EQ(a.Trigger(), 0);
    a.Pre = 0;
    a.Post = 0;
    // With no pre or post time the axis has no length to scale by. The end still has to land
    // within one pixel of the picture, as 1e12 is far beyond what an int coordinate holds.
    a.GQ = 1e12;   // a huge post time on an empty axis
    EXPECT_LE(a.End(), a.Width + 1);
    EXPECT_GE(a.End(), -1);
    QImage img(300, 30, QImage::Format_RGB32);
    TCanvas c(&img);
    PaintPrePostScale(c, 300, 30, 0, 0, "MAX");   // the mark in the middle
}

// The application exists before the frame is made.
struct AppFirst {
    AppFirst() { kvtest::FormsApp(); }
};

// Bases are built in the order they are listed and before the members, so the application exists
// before the rig and the frame. With the two bases swapped the rig would be built first.
struct FrameRig : AppFirst, kvtest::SimRig {
    FrameRig() : kvtest::SimRig({0, 1})
    {
        // 500 + 500 ms make the 1000 ms record that the pre-time test counts on; 10000 per second
        // is the "10" the rate field starts with.
        Group()->SetPreTrigTime(500.0f);
        Group()->SetPostTrigTime(500.0f);
        data.SampleRate = 10000;
        Group()->SetDivider(1);
        frame.Group = Group();
        frame.Card = Card();
        frame.MaxRate = Card()->MaxCardRate;
        frame.MinRate = Card()->MinCardRate;
        frame.MemorySize = Card()->MemorySize;
        frame.Caption = "0: " + Card()->CardName;
        // The frame reports a new rate to its owner, and this callback passes it on to the driver,
        // which settles the rate the card really runs at.
        frame.OnRateChange = [this](TCardSetupFrame* f) { daq.SetCardRate(f->Card); };
        frame.RefreshCardFrames = [this] { frame.SetMaxRL(false); };
        frame.resize(900, 120);
        frame.show();
        frame.Initiate();
    }
    TCardSetupFrame frame;
};

QColor TextColour(QWidget* w) { return w->palette().color(QPalette::Text); }

// A rate outside the card's range is asked for just outside it, and the
// card runs at the range's end, which the frame shows; a text that is no
// number turns red and changes nothing.
TEST(CardSetupFrame, ARateOutsideTheCardsShowsTheAdjustedRate)
{
    struct Case {
        const char* typed;
        int32_t requested;   // 0: no number
        int32_t rate;
        const char* adjusted;
    };
    // The cases share one rig and build on each other: the texts without a number must leave the
    // 20000 of the case before them. The field is in thousands, so 2000 asks for 2000000, above
    // the card's 1000000, and the request becomes 1000001.
    const Case cases[] = {
        {"2000", 1000001, 1000000, "Adj. to 1000"}, {"99999999", 1000001, 1000000, "Adj. to 1000"},
        {"-5", 999, 1000, "Adj. to 1"},             {"0.5", 999, 1000, "Adj. to 1"},
        {"20", 20000, 20000, nullptr},              {"k", 0, 20000, nullptr},
        {"", 0, 20000, nullptr},
    };
    FrameRig r;
    EXPECT_EQ(r.frame.SampleRateEdit->text(), "10");
    EXPECT_EQ(r.frame.MaxSampleRateLabel->text(), "1000 k");
    EXPECT_FALSE(r.frame.RealSRLabel->isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int32_t before = r.Group()->RequestedRate;
        r.frame.SampleRateEdit->selectAll();
        // keyClicks would send nothing for an empty text, so Backspace deletes the selection
        // instead. No Enter is sent, as the frame takes the text while it is typed. A bad text is
        // therefore one key long here: "1k" would first be read as 1.
        if (*c.typed)
            QTest::keyClicks(r.frame.SampleRateEdit, c.typed);
        else
            QTest::keyClick(r.frame.SampleRateEdit, Qt::Key_Backspace);
        EXPECT_EQ(r.Group()->RequestedRate, c.requested ? c.requested : before);
        EXPECT_EQ(r.Group()->GetSampleRate(), c.rate);
        EXPECT_EQ(TextColour(r.frame.SampleRateEdit), c.requested ? QColor(0, 0, 0) : QColor(255, 0, 0));
        if (c.adjusted) {
            EXPECT_TRUE(r.frame.RealSRLabel->isVisible());
            EXPECT_EQ(r.frame.RealSRLabel->text().toStdString(), c.adjusted);
        } else if (c.requested) {
            EXPECT_FALSE(r.frame.RealSRLabel->isVisible());
        }
    }
}

// The board button keeps its caption while it has the keyboard focus: the
// focus ring over it lets the card's name and rate show through.
TEST(CardSetupFrame, TheBoardButtonShowsItsCaptionWithTheFocus)
{
    FrameRig r;
    ASSERT_FALSE(r.frame.BoardNameButton->styleSheet().isEmpty());   // green: the card has channels on
    // Keyboard focus needs an active window. Backtab from the rate field then reaches the button
    // without clicking it.
    QApplication::setActiveWindow(&r.frame);
    QTest::mouseClick(r.frame.SampleRateEdit, Qt::LeftButton);
    QTest::keyClick(r.frame.SampleRateEdit, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), r.frame.BoardNameButton);
    const QImage img = r.frame.BoardNameButton->grab().toImage();
    // Counts the dark pixels in the label's box, three pixels in from each side so that lines
    // along the edge do not pass for text. The box is used unchanged in the button's picture, so
    // the label has to be a direct child of the button.
    const auto dark = [&](const QLabel* l) {
        int n = 0;
        const QRect box = l->geometry().adjusted(3, 3, -3, -3);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                n += qGray(img.pixel(x, y)) < 80;
        return n;
    };
    EXPECT_GT(dark(r.frame.BoardNameLabel), 20);
    EXPECT_GT(dark(r.frame.MaxSampleRateLabel), 20);
    img.save(QString::fromStdString(kvtest::PngPath("card_board_button_focus.png")));
}

TEST(CardSetupFrame, APreTimeLongerThanTheRecordTakesTheRecord)
{
    FrameRig r;
    r.frame.PreTimeEdit->selectAll();
    QTest::keyClicks(r.frame.PreTimeEdit, "2000");
    EXPECT_FLOAT_EQ(r.Group()->PreTrigTime, 1000.0f);
    EXPECT_FLOAT_EQ(r.Group()->PostTrigTime, 0.0f);
    EXPECT_EQ(r.frame.PostTimeEdit->text(), "0");
    EXPECT_TRUE(r.frame.RealPreLabel->isVisible());
    EXPECT_EQ(r.frame.RealPreLabel->text(), "Adj. to 1000");
    EXPECT_EQ(TextColour(r.frame.PreTimeEdit), QColor(255, 0, 0));
    r.frame.PreTimeEdit->selectAll();
    QTest::keyClicks(r.frame.PreTimeEdit, "x");
    EXPECT_FLOAT_EQ(r.Group()->PreTrigTime, 1000.0f);   // unchanged
    r.frame.PreTimeEdit->selectAll();
    QTest::keyClicks(r.frame.PreTimeEdit, "300");
    EXPECT_FLOAT_EQ(r.Group()->PreTrigTime, 300.0f);
    // The record length is still 1000 although the post time had dropped to 0, so a shorter pre
    // time gives the rest back: 1000 - 300 = 700.
    EXPECT_FLOAT_EQ(r.Group()->PostTrigTime, 700.0f);
    EXPECT_FALSE(r.frame.RealPreLabel->isVisible());
    r.frame.ChannelPaintBoxPaint();
    if (const char* dir = std::getenv("KV_PNG_DIR")) r.frame.grab().save(QString::fromLatin1(dir) + "/card_setup_frame.png");
}

TEST(CardSetupFrame, AnEightGigabyteCardAtOneKilohertzHasAPositiveLength)
{
    FrameRig r;
    // 8 << 30 does not fit in 32 bits, hence the cast before the shift. The length in ms can pass
    // the int32 range too; a wrapped value would show up below as a negative length or post time.
    r.frame.MemorySize = int64_t(8) << 30;
    r.data.SampleRate = 1000;
    r.Group()->SetDivider(1);
    r.frame.UseMaxRecordLength = 1;
    // The fields above were set directly, so this call is needed to work out the length and the
    // post time again.
    r.frame.SetMaxRL(false);
    EXPECT_EQ(r.frame.MaxRecordLength, MaxRecordLengthMs(int64_t(8) << 30, r.frame.ActiveFactor, 1000));
    EXPECT_GT(r.frame.MaxRecordLength, 0);
    EXPECT_GT(r.Group()->PostTrigTime, 0.0f);
    EXPECT_EQ(r.frame.RecLengthTimeEdit->text().toLongLong(), r.frame.MaxRecordLength);
    r.frame.ChannelPaintBoxPaint();   // the strip draws a record far beyond the axis
}

TEST(CardAcqFrame, DuringARecordingTheStateAndBarsAdvanceAndNeverMoveBack)
{
    kvtest::SimRig rig({0, 1});
    kvtest::FormsApp();
    TStoreEngine store;
    TStoreEngine* storePtr = &store;
    // The globals get the address of the pointer, not the pointer itself, so store and storePtr
    // both have to live until the globals are unbound at the end.
    BindDaqGlobals({&storePtr, nullptr, nullptr});
    const std::string path = kvtest::TempPath("kv_cardacq") + ".KVd";
    rig.data.Mode = dmRecording;
    rig.data.BlockSize = 400;
    rig.data.SampleRate = 10000;
    rig.Group()->SetDivider(1);
    rig.Group()->SetPreTrigTime(200.0f);
    rig.Group()->SetPostTrigTime(300.0f);
    store.FileName = path;
    store.DataSet = &rig.data;
    store.StartStoring();
    rig.data.WriteSetup(*store.GetStoreStream("CHSETUP"));
    store.FlushStore();

    TCardAcqFrame frame;
    frame.Group = rig.Group();
    frame.Card = rig.Card();
    frame.resize(700, 40);
    frame.show();
    frame.Initiate();
    rig.daq.Initiate();
    int lastState = 0, lastElapsed = 0, lastRed = 0, polls = 0;
    std::vector<std::string> texts;
    // Counts the columns with red shading in the middle row. White and yellow have full green and
    // do not count, which is why the result is compared just up to state 4: in state 5 the colour
    // is yellow, in state 6 green.
    auto redColumns = [&] {
        int n = 0;
        const int y = frame.Bitmap.height() / 2;
        for (int x = 0; x < frame.Bitmap.width(); ++x) {
            const QRgb p = frame.Bitmap.pixel(x, y);
            n += qRed(p) == 255 && qGreen(p) < 255;
        }
        return n;
    };
    // The second condition ends the loop if the card does not finish: 400 rounds of at least 20 ms
    // are 8 seconds or more.
    while (rig.daq.RunningCards.load() > 0 && polls < 400) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(20);
        frame.UpdateInfo();
        ++polls;
        EXPECT_GE(frame.ShownState, lastState);
        EXPECT_GE(frame.ElapsedMs, lastElapsed);
        const int red = redColumns();
        if (frame.ShownState <= 4) {
            EXPECT_GE(red, lastRed - 1);   // one column of shading either way
            lastRed = red;
        }
        lastState = frame.ShownState;
        lastElapsed = frame.ElapsedMs;
        const std::string t = frame.ProgressLabel->text().toStdString();
        if (texts.empty() || texts.back() != t) texts.push_back(t);
    }
    // The card can finish after the loop's last poll, so one more update is needed to see state 6
    // and the full 200 + 300 ms.
    QCoreApplication::processEvents();
    frame.UpdateInfo();
    EXPECT_EQ(frame.ShownState, 6);
    EXPECT_EQ(frame.ElapsedMs, 500);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.back(), "Acquisition\ndone") ;
    EXPECT_GT(lastRed, 0);
    if (const char* dir = std::getenv("KV_PNG_DIR")) frame.grab().save(QString::fromLatin1(dir) + "/card_acq_frame.png");
    if (store.IsStoring()) store.StopStoring();
    // Unbound while store still exists, as the globals refer to local variables of this test.
    BindDaqGlobals({});
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace
