// The channel setup form: the scaling section, the live value with its bar
// graph, calibration by points and the options of the channel page.
#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupLogic.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// Refuses NaN as well as both infinities. FPXEdit1Change relies on this: it uses NAN as the offset
// when the module gain is zero, so that case falls into the same refusal as an overflow.
bool Finite(float v) { return std::isfinite(v); }

} // namespace

// ---- scaling edits -----------------------------------------------------------------

void TChannelSetupLogic::SetupScaling(int mode)
{
    // Writes the channel's scaling back into the edits. The output is (x - a * Offset) * Scale,
    // which as a line K * x + N has K = Scale and N = -Offset * a * Scale. With a 2, Offset 3 and
    // Scale 0.5, N is -3, and an input of 10 gives 5 - 3 = 2. Mode 0 fills N and K after a point
    // edit, mode 1 fills the point outputs after an N or K edit, mode 2 does both.
    const float a = A();
    if (mode != 1) {
        NEdit.Text = GenFmt(-static_cast<long double>(Channel->Offset) * a * Channel->Scale, 4, 2);
        // With the sensitivity radio selected the edit shows the inverse, so a Scale of 0.5 reads
        // as 2. A Scale of 0 has no inverse and is shown as it is.
        KEdit.Text = GenFmt(ScaleRadio.Checked || Channel->Scale == 0.0f
                                ? static_cast<long double>(Channel->Scale)
                                : 1.0L / Channel->Scale,
                            4, 2);
    }
    if (mode != 0) {
        // The throw leaves the loop. An unreadable first X therefore also keeps the second Y as it
        // was, while an unreadable second X comes after the first Y has been rewritten.
        try {
            for (auto [x, y] : {std::pair{&FPXEdit, &FPYEdit}, std::pair{&SPXEdit, &SPYEdit}}) {
                long double xv = 0;
                if (!ReadNumber(x->Text, xv))
                    throw EConvertError("'" + x->Text + "' is not a valid floating point value");
                const float yv = static_cast<float>((xv - static_cast<long double>(a) * Channel->Offset) * Channel->Scale);
                // A result below one millionth is treated as rounding residue of the subtraction
                // and shown as a plain 0.
                y->Text = std::fabs(yv) < 0.000001f ? std::string("0") : GenFmt(yv, 5, 2);
            }
        } catch (...) {
            // Silent: the output edits keep their texts.
        }
    }
    // Ends the guard that the edit handlers raise just before they call this method. They do not
    // lower it themselves, so this line must be reached even when a conversion fails above.
    Updating = false;
}

void TChannelSetupLogic::FPXEdit1Change(TSetupCtl*)
{
    // Puts a line through the two points. For (2, 10) and (4, 30) with a module gain of 2, the
    // scale is 20 / 2 = 10 and the offset (2 - 10 / 10) / 2 = 0.5; back through SetupScaling's
    // formula, (2 - 2 * 0.5) * 10 is 10 again. While Updating is set the texts come from the form
    // itself and must not be taken as input.
    if (Updating)
        return;
    // The order fixes what the entries of v mean below: x1, x2, y1, y2.
    TSetupEdit* edits[] = {&FPXEdit, &SPXEdit, &FPYEdit, &SPYEdit};
    for (TSetupEdit* e : edits)
        e->FontColor = clSetupEditFont;
    auto red = [&] {
        for (TSetupEdit* e : edits)
            e->FontColor = clSetupRed;
    };
    // One unreadable text turns all four edits red, because the scaling depends on the four
    // numbers together.
    long double v[4];
    for (int i = 0; i < 4; ++i)
        if (!ReadNumber(edits[i]->Text, v[i])) {
            red();
            return;
        }
    const float x1 = static_cast<float>(v[0]), x2 = static_cast<float>(v[1]);
    const float y1 = static_cast<float>(v[2]), y2 = static_cast<float>(v[3]);
    // The differences are tested after narrowing to float, so two inputs that differ only beyond
    // float precision count as equal and are refused. Equal outputs are refused too: their scale
    // of 0 would be a divisor in the offset.
    if (y2 - y1 == 0.0f || x2 - x1 == 0.0f) {
        red();
        return;
    }
    const float a = A();
    const float scale = (y2 - y1) / (x2 - x1);
    // A module without gain gives no offset: the channel keeps its scaling.
    const float offset = a == 0.0f ? NAN : (x1 - y1 / scale) / a;
    if (!Finite(scale) || !Finite(offset)) {
        red();
        return;
    }
    // The channel is written only after both results have passed, so a refused entry leaves the
    // previous scaling in force.
    Channel->Scale = scale;
    Channel->Offset = offset;
    // Mode 0 rewrites N and K but leaves the four point edits alone, so the text being typed is
    // not reformatted under the cursor. SetupScaling lowers Updating again.
    Updating = true;
    SetupScaling(0);
}

void TChannelSetupLogic::NEdit1Change(TSetupCtl*)
{
    // The reverse of SetupScaling's line: from K and N it gets Offset = -N / a / K. With N -3, a
    // gain of 2 and K 0.5 the offset is 3. On refused input both edits turn red and the channel
    // keeps its scaling.
    if (Updating)
        return;
    NEdit.FontColor = clSetupEditFont;
    KEdit.FontColor = clSetupEditFont;
    auto red = [&] {
        NEdit.FontColor = clSetupRed;
        KEdit.FontColor = clSetupRed;
    };
    long double kv = 0, nv = 0;
    if (!ReadNumber(KEdit.Text, kv)) {
        red();
        return;
    }
    float k = static_cast<float>(kv);
    const float a = A();
    // Zero is refused before K is inverted or divided by; a zero module gain would also leave the
    // offset without a value.
    if (a == 0.0f || k == 0.0f) {
        red();
        return;
    }
    // In the sensitivity view the edit holds input per output, so a typed 2 means a scale of 0.5.
    if (!ScaleRadio.Checked)
        k = 1.0f / k;
    if (!ReadNumber(NEdit.Text, nv)) {
        red();
        return;
    }
    const float offset = static_cast<float>(-nv / a / k);
    // K is checked again because inverting a very small number can overflow a float: 1e-40 would
    // give 1e40.
    if (!Finite(offset) || !Finite(k)) {
        red();
        return;
    }
    Channel->Offset = offset;
    Channel->Scale = k;
    // Mode 1 refreshes the outputs of the two points and leaves N and K as typed.
    Updating = true;
    SetupScaling(1);
}

void TChannelSetupLogic::UnitEditChange()
{
    // Without a module the input unit is empty and only the channel's own unit is left in the
    // labels.
    TVoskModule* m = Module();
    const std::string moduleUnit = m ? m->CopyUnitTOString() : std::string();
    InputUnitLabel1.Caption = moduleUnit;
    InputUnitLabel2.Caption = moduleUnit;
    UnitLabel1.Caption = UnitEdit.Text;
    UnitLabel2.Caption = UnitEdit.Text;
    UnitLabel4.Caption = UnitEdit.Text;
    // K as a scale is output per input, as a sensitivity the inverse. With a module unit V and a
    // channel unit N the label reads "N / V" or "V / N".
    KUnitLabel.Caption = ScaleRadio.Checked ? UnitEdit.Text + " / " + moduleUnit : moduleUnit + " / " + UnitEdit.Text;
}

void TChannelSetupLogic::UnitEditTyped()
{
    // Marks the texts as the user's own only when the change did not come from the form's own
    // update.
    if (!Updating)
        TextsEdited = true;
    UnitEditChange();
}

void TChannelSetupLogic::ValueEditChange()
{
    if (!Updating)
        TextsEdited = true;
}

void TChannelSetupLogic::SetFromDCButton1Click()
{
    Guarded("ChannelSetupForm.SetFromDCButton1Click", [&] {
        // Chooses N so that the present mean reads as zero at the output: N is minus the scaled
        // input value. With a gain of 2, a mean of 1, a card gain of 1, no module offset and a
        // scale of 5, the input is 2 and N becomes -10, so 2 * 5 - 10 = 0.
        const float m = Channel->GetInfoMeanVolts();
        NEdit.Text = GenFmt((static_cast<long double>(MO()) - static_cast<long double>(A()) * m / Channel->CardGain) *
                                Channel->Scale,
                            4, 4);
        // Going through the edit's handler gives the button the same checks and red marking as a
        // typed N. The offset is thus computed from the text just written.
        NEdit1Change(&NEdit);
        if (TVoskModule* mod = Module()) {
            mod->AutoZero = 1;
            mod->ZeroApplied = 1;
        }
    });
}

// ---- calibration by points ----------------------------------------------------------------

void TChannelSetupLogic::Calibrate1Button1Click(TSetupCtl* sender)
{
    Guarded("ChannelSetupForm.Calibrete1ButtonClick", [&] {
        // One handler serves four buttons; the sender decides both which point is filled and
        // whether the mean or the RMS value is taken.
        const bool first = sender == &Calibrate1Button || sender == &RMSCalibrate1Button;
        const bool rms = sender == &RMSCalibrate1Button || sender == &RMSCalibrate2Button;
        const long double a = A();
        long double x;
        // An RMS value measures the deviation from the mean, in which a constant module offset
        // cancels out. MO is therefore subtracted from the mean only.
        if (rms)
            x = a * Channel->GetLiveValue() / Channel->CardGain;
        else
            x = a * Channel->GetInfoMeanVolts() / Channel->CardGain - MO();
        TSetupEdit& edit = first ? FPXEdit : SPXEdit;
        edit.Text = GenFmt(x, 4, 2);
        // The edit's change handler takes the new point.
        if (first)
            FPXEdit1Change(&FPXEdit);
        else
            SPXEditChange(&SPXEdit);
    });
}

void TChannelSetupLogic::SPXEditChange(TSetupCtl*)
{
    Guarded("ChannelSetupForm.SPXEditChange", [&] {
        if (Updating)
            return;
        // The second X is kept in the channel as soon as it can be read, even if the pair of
        // points is refused afterwards.
        long double v = 0;
        if (ReadNumber(SPXEdit.Text, v))
            Channel->SecondPointX = static_cast<float>(v);
        FPXEdit1Change(&SPXEdit);
    });
}

// ---- live value -------------------------------------------------------------------------------

void TChannelSetupLogic::BarGraphPanelResize(int width, int height)
{
    // The size is held at one pixel or more, since a QImage with a zero side is null and cannot be
    // drawn on.
    BarBitmap = QImage(std::max(width - 2, 1), std::max(height - 2, 1), QImage::Format_RGB32);
    // A new image holds whatever the memory held: show the panel until the
    // timer draws the graph.
    BarBitmap.fill(ToQColor(clSetupPanel));
    // The form repaints its paint box when this number differs from the one it last saw, so each
    // change of the bitmap has to raise it.
    ++BarBitmapVersion;
}

void TChannelSetupLogic::SlowStatistics(float& mean, float& rms, float& maximum, float& minimum)
{
    // Takes up to ten blocks of the newest raw words, in two passes: the first finds the extremes
    // and the sum, the second the deviation from the mean. No block size, no valid words or no
    // buffer gives four zeros.
    const TChannelData& c = *Channel;
    const int32_t block = c.DataSet ? c.DataSet->BlockSize : 0;
    // Never more than the ring holds: every index is folded into the ring.
    const int64_t n = std::min<int64_t>({int64_t(10) * block, int64_t(c.ValidCount.load()), int64_t(c.RingLength)});
    if (n <= 0 || !c.Buffer || !c.Buffer->RawBlock) {
        mean = rms = maximum = minimum = 0.0f;
        return;
    }
    // The start values lie far outside the range of a raw word, so the first word replaces both.
    long double lo = 1.0e29L, hi = -1.0e29L, sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        // Counts backwards from index 0, and RingIndex turns the negative index into a place in
        // the ring. The second pass must walk the same indices.
        const long double x = c.GetRawWord(c.RingIndex(static_cast<int32_t>(-k)));
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        sum += x;
    }
    const long double m = sum / n;
    long double sq = 0;
    for (int64_t k = 0; k < n; ++k) {
        const long double d = c.GetRawWord(c.RingIndex(static_cast<int32_t>(-k))) - m;
        sq += d * d;
    }
    // Volts for one count. With a FullScaleCount of 32768, a word of 32767 becomes 10 V.
    const long double volts = 10.0L / (c.FullScaleCount - 1);
    mean = static_cast<float>(m * volts);
    // The RMS value is taken about the mean: words 1 and 3 have mean 2 and an RMS of 1 count.
    rms = static_cast<float>(std::sqrt(sq / n) * volts);
    maximum = static_cast<float>(hi * volts);
    minimum = static_cast<float>(lo * volts);
}

void TChannelSetupLogic::DaqTimerTimer()
{
    // Updating doubles as the guard against a second tick: ProcessMessages below may deliver the
    // timer event while this one is still running.
    if (Updating || !Channel)
        return;
    Updating = true;
    try {
        TVoskModule* m = Module();
        // Done once per request: the flag is cleared after the texts have been rewritten from the
        // module, so later ticks do not overwrite what the user types.
        if (RefreshCombos && m) {
            RefillRangeCombo();
            ChBInputOffsetComboBox.EditText = OffsetText(m->ChargeOffset) + " ";
            BrAOffsetComboBox.EditText = OffsetText(m->OutputOffset) + " ";
            BrBOffsetComboBox.EditText = OffsetText(m->OutputOffset) + " ";
            BraAExcRev2ComboBox.EditText = GenFmt(m->EffectiveExcitation(), 4, 4) + " ";
            BrBExcVoltageComboBox.EditText = GenFmt(m->EffectiveExcitation(), 4, 4) + " ";
            RefreshCombos = false;
        }
        // The form reads the driver itself unless the acquisition tick does.
        const bool tickRuns = Env.AcquisitionTickRunning && Env.AcquisitionTickRunning();
        if (Driver() && !tickRuns)
            Driver()->GetMonitorData();
        Channel->CalcBlockInfo(true, true);
        // Maps the scroll bar's 0 to 10000 onto the test voltage range. With limits of -10 and 10,
        // position 7500 gives 5.
        if (TestPanel.Visible && Driver())
            Driver()->UpdateTest(Env.TestMinVoltage + (Env.TestMaxVoltage - Env.TestMinVoltage) / 10000.0f *
                                                        static_cast<float>(TestSpeedScrollBar.Position));
        float mean, rms, maximum, minimum;
        if (rbFastUpdate.Checked) {
            mean = Channel->GetInfoMeanVolts();
            rms = Channel->GetLiveValue();
            maximum = Channel->GetInfoMaxVolts();
            minimum = Channel->GetInfoMinVolts();
        } else {
            SlowStatistics(mean, rms, maximum, minimum);
        }
        LastMean = mean;
        LastRms = rms;
        LastMax = maximum;
        LastMin = minimum;
        DrawBarGraph(mean, rms, maximum, minimum);
        // The hook also syncs the form, so the first graph appears before the tick ends.
        if (FirstTick) {
            ProcessMessages();
            FirstTick = false;
        }
    } catch (...) {
        // Silent: a failed tick ends there; the next one runs normally.
    }
    // Stands after the catch so that a failed tick also releases the edits and the next tick.
    Updating = false;
}

void TChannelSetupLogic::DrawBarGraph(float mean, float rms, float maximum, float minimum)
{
    QImage& img = BarBitmap;
    if (img.isNull())
        return;
    ++BarBitmapVersion;
    const int W = img.width(), H = img.height();
    // Maps volts to a pixel row, with rows growing downwards. For a height of 280 it gives -20 * v
    // + 155: +5 V lands on 55 and -5 V on 255, the top and bottom edges of the frame drawn below.
    auto Y = [&](long double v) { return static_cast<int>(Trunc((80.0L - H) / 10.0L * v + (H + 30) / 2.0L)); };
    const int xc = static_cast<int>(Trunc(W / 2.0L));
    const TChannelData& ch = *Channel;
    const long double a = A(), mo = MO(), cg = ch.CardGain, co = ch.CardOffset;
    const std::string moduleUnit = Module() ? Module()->CopyUnitTOString() : std::string();
    // Both undo the card's offset and gain first. The output then takes off the channel offset and
    // applies the scale, in agreement with SetupScaling: with a 2, v 3, card gain 1, no card or
    // module offset, Offset 0.5 and Scale 10, the input is 6 and the output 50.
    auto inputOf = [&](long double v) { return a * (v - 10.0L * co) / cg - mo; };
    auto outputOf = [&](long double v) { return (a * ((v - 10.0L * co) / cg - ch.Offset) - mo) * ch.Scale; };

    TCanvas c(&img);
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = clSetupPanel;
    c.FillRect({0, 0, W, H});
    // headings
    c.FontSize = 12;
    c.FontBold = false;
    c.FontColor = clSetupEditBack;
    const TMsgStrings& msg = MsgStrings();
    const std::string inHead = msg.GetMsg("SetupInputValue"), outHead = msg.GetMsg("SetupScaledValue");
    c.BrushStyle = TBrushStyle::bsClear;
    c.TextOut(xc - 40 - c.TextWidth(inHead), 10, inHead);
    c.TextOut(xc + 40, 10, outHead);
    // the frame of the bar
    c.FontSize = 8;
    c.FontColor = clSetupBlack;
    const int th = c.TextHeight("S");
    c.PenColor = clSetupWhite;
    c.BrushStyle = TBrushStyle::bsClear;
    c.Rectangle(xc - 20, 55, xc + 20, H - 25);
    auto line = [&](long double v, int w, TColor color) {
        c.PenColor = color;
        c.MoveTo(xc - w, Y(v));
        c.LineTo(xc + w, Y(v));
    };
    // reference lines at +5, 0 and -5
    for (long double v : {5.0L, 0.0L, -5.0L})
        line(v, 30, clSetupNavy);
    // the bar from the minimum to the maximum
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = clSetupEditBack;
    c.FillRect({xc - 15, Y(maximum), xc + 15, Y(minimum)});
    // lines at the mean, mean +- rms, minimum and maximum
    line(mean, 15, clSetupBlack);
    line(static_cast<long double>(mean) + rms, 15, clSetupMaroon);
    line(static_cast<long double>(mean) - rms, 15, clSetupMaroon);
    line(minimum, 15, clSetupNavy);
    line(maximum, 15, clSetupNavy);
    // labels
    c.FontBold = true;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = clSetupPanel;
    auto num = [](long double v) { return GenFmt(v, 4, 3); };
    auto label = [&](const std::string& left, const std::string& right, int y, int d, TColor color) {
        c.FontColor = color;
        const int top = y - static_cast<int>(Trunc(c.TextHeight(left) / 2.0L));
        c.TextOut(xc - d - c.TextWidth(left), top, left);
        c.TextOut(xc + d, top, right);
    };
    auto levelLabel = [&](long double v, int y, int d, TColor color) {
        label(num(inputOf(v)) + " " + moduleUnit, num(outputOf(v)) + " " + UnitEdit.Text, y, d, color);
    };
    auto rmsLabel = [&](int y) {
        // An RMS value is a width, so it takes the gains but no offsets. A negative scale would
        // turn the output negative, hence the absolute value.
        const long double d = rms;
        label(num(a * d / cg) + " " + moduleUnit, num(std::fabs(a * d / cg * ch.Scale)) + " " + UnitEdit.Text, y, 45,
              clSetupMaroon);
    };
    // upwards: the mean, mean + rms and maximum where shown, then +5, each
    // at least a line above the one below it
    int y0 = Y(-5.0L);
    if (AveSpeedButton.Checked) {
        levelLabel(mean, Y(mean), 40, clSetupBlack);
        y0 = Y(mean);
    }
    if (RMSSpeedButton.Checked) {
        int y = Y(static_cast<long double>(mean) + rms);
        // Rows grow downwards, so a label at row 95 over one at row 100 with a text height of 12
        // moves up to row 88. If that reaches the +5 label's row, the label is left out and y0
        // stays for the next one.
        if (y0 - y < th)
            y = y0 - th;
        if (Y(5.0L) < y) {
            rmsLabel(y);
            y0 = y;
        }
    }
    if (MinMaxSpeedButton.Checked) {
        int y = Y(maximum);
        if (y0 - y < th)
            y = y0 - th;
        if (Y(5.0L) < y) {
            levelLabel(maximum, y, 45, clSetupNavy);
            y0 = y;
        }
    }
    levelLabel(5.0L, y0 - Y(5.0L) < th ? y0 - th : Y(5.0L), 35, clSetupBlack);
    // downwards: the minimum where shown, then -5, each at least a line lower
    y0 = AveSpeedButton.Checked ? Y(mean) : RMSSpeedButton.Checked ? Y(static_cast<long double>(mean) + rms) : Y(maximum);
    if (MinMaxSpeedButton.Checked) {
        int y = Y(minimum);
        if (y - y0 < th)
            y = y0 + th;
        if (Y(-5.0L) > y) {
            levelLabel(minimum, y, 45, clSetupNavy);
            y0 = y;
        }
    }
    levelLabel(-5.0L, Y(-5.0L) - y0 < th ? y0 + th : Y(-5.0L), 35, clSetupBlack);
    // an overload box at each end of the frame the signal reaches
    c.FontBold = false;
    c.FontColor = clSetupBlack;
    const std::string ovl = msg.GetMsg("Ovl");
    auto ovlBox = [&](int top, int bottom, int textY) {
        c.BrushColor = clSetupRed;
        c.PenColor = clSetupBlack;
        c.Rectangle(xc - 20, top, xc + 20, bottom);
        c.TextOut(xc - static_cast<int>(Trunc(c.TextWidth(ovl) / 2.0L)), textY, ovl);
    };
    // The limit lies just inside the 5 V edge of the frame, so a signal resting at the edge is
    // marked despite small rounding.
    if (maximum >= 4.997f)
        ovlBox(35, 55, 38);
    if (minimum <= -4.997f)
        ovlBox(H - 25, H - 5, H - 22);
}

// ---- channel page options ------------------------------------------------------------------

void TChannelSetupLogic::GeneralSpeedButtonClick(TSetupCtl* sender)
{
    // The sender alone decides the state. Setting Checked here overrides the toggle the form makes
    // on a click, so clicking the button of the open page leaves it down.
    GeneralPanel.Visible = sender == &GeneralSpeedButton;
    MathPanel.Visible = sender == &MathSpeedButton;
    NIDSAPanel.Visible = sender == &NIDSASpeedButton;
    GeneralSpeedButton.Checked = sender == &GeneralSpeedButton;
    MathSpeedButton.Checked = sender == &MathSpeedButton;
    NIDSASpeedButton.Checked = sender == &NIDSASpeedButton;
}

void TChannelSetupLogic::ColorPanelClick()
{
    Guarded("ChannelSetupForm.ColorPanelClick", [&] {
        // Makes the ticks return at once while the colour dialog runs its own event loop.
        Updating = true;
        // A form that stays on top could cover the dialog, so the setting is dropped for its
        // duration and then put back.
        const bool onTop = View.StayOnTop && View.StayOnTop();
        if (onTop && View.SetStayOnTop)
            View.SetStayOnTop(false);
        TColor color = ColorPanel.Color;
        Refresh();
        if (Dialogs.ChooseColor && Dialogs.ChooseColor(color))
            ColorPanel.Color = color;
        if (onTop && View.SetStayOnTop)
            View.SetStayOnTop(true);
    });
    Updating = false;
}

void TChannelSetupLogic::ScaleDegFButtonClick()
{
    // Turns Celsius into Fahrenheit. The offset is chosen so that N comes out as 32: an input of
    // 100 gives (100 + 32 / 1.8) * 1.8 = 212.
    const float a = A();
    if (a == 0.0f) {
        // No module gain: no offset can be computed; the scaling stays.
        KEdit.FontColor = clSetupRed;
        NEdit.FontColor = clSetupRed;
        return;
    }
    Channel->Scale = 1.8f;
    Channel->Offset = -32.0f / a / 1.8f;
    // A channel with texts of its own keeps them; only the default texts are replaced.
    if (Channel->DefaultTexts) {
        Channel->Unit = "\u00B0F";
        Channel->Quantity = "T";
        SetTexts(Channel->Quantity, Channel->Unit);
        // The texts are the channel's own from now on, as if typed.
        TextsEdited = true;
        UnitEditChange();
    }
    Updating = true;
    SetupScaling(2);
    Updating = false;
}

void TChannelSetupLogic::UpdateDegFButton()
{
    TVoskModule* m = Module();
    ScaleDegFButton.Visible = m && m->CopyUnitTOString() == "\u00B0C" && Env.ShowDegF;
}

void TChannelSetupLogic::ScaleRadioClick()
{
    Guarded("ChannelSetupForm.ScaleRadioClick", [&] {
        // The scaling itself does not change here, only its presentation: K is rewritten as the
        // scale or its inverse, and the unit label is turned round to match.
        SetupScaling(2);
        UnitEditChange();
    });
}

void TChannelSetupLogic::FormKeyUp(uint16_t key)
{
    Guarded("ChannelSetupForm.FormKeyUP", [&] {
        // An editable box in any other colour than the normal one blocks both keys, so Enter or
        // Escape meant for that box does not close the form.
        for (TSetupCombo* c : EditableCombos())
            if (c->Color != clSetupEditBack)
                return;
        // Nothing closes a form that is busy with the module.
        if (!FormEnabled || !Form.Enabled || !ButtonsPanel.Enabled)
            return;
        if (key == 13)
            OkButtonClick();
        else if (key == 27)
            CancelButtonClick();
    });
}

void TChannelSetupLogic::FiltersComboBoxChange()
{
    static const float cutoff[] = {0.0f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f};
    // An index outside the table, such as -1 for no choice, leaves the cutoff as it was. Index 3
    // sets 1.0.
    if (FiltersComboBox.Index >= 0 && FiltersComboBox.Index < 6)
        Channel->HighPassCutoff = cutoff[FiltersComboBox.Index];
}

void TChannelSetupLogic::IntegrationNoneRadioButtonClick(TSetupCtl* sender)
{
    // The three radio buttons share this handler and carry the mode in their Tag.
    Channel->IntegrationMode = static_cast<int16_t>(sender->Tag);
}

void TChannelSetupLogic::IntGainEditChange()
{
    long double v = 0;
    // Only the colour follows the typing; the gain is not stored here.
    IntGainEdit.FontColor = ReadNumber(IntGainEdit.Text, v) ? clSetupYellow : clSetupRed;
}

void TChannelSetupLogic::ACCouplingCheckBoxClick()
{
    if (Updating)
        return;
    // Both check boxes use this handler, so both states are taken over whichever was clicked,
    // before the acquisition restarts with them.
    Channel->ACCoupling = ACCouplingCheckBox.Checked;
    Channel->ICPInput = ICPInputCheckBox.Checked;
    RestartAcquisition();
}

} // namespace kv
