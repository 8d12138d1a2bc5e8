// The channel setup form: bridge calibration and balance, the bridge and
// resistor edits, the zero buttons of the second bridge and charge modules,
// the quarter-bridge picture, the keys of the editable module combo boxes
// and the card offset of the second module series.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupLogic.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

using ext = long double;

// The text of the message table, or the form's own when the table lacks it.
std::string MsgOr(const char* key, const char* text)
{
    std::string s = MsgStrings().GetMsg(key);
    return s.empty() ? std::string(text) : s;
}

// The number formed by the digits, commas and points of a caption.
ext CaptionNumber(const std::string& caption)
{
    // Everything but digits, commas and points is dropped, so 350 ohm gives 350, and a minus sign
    // is lost too. A caption without a number throws, which ends a running shunt calibration
    // through its error handler.
    std::string digits;
    for (char c : caption)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '.')
            digits += c;
    long double v = 0;
    if (!ReadNumber(digits, v))
        throw EConvertError("'" + digits + "' is not a valid floating point value");
    return v;
}

// Output step in mV/V of a half divider when one of its two equal arms rb gets rs in parallel,
// both in ohm. It equals 500 * rb / (2 * rs + rb): 350 ohm with 100000 ohm gives about 0.873.
ext IdealStep(ext rb, ext rs)
{
    const ext parallel = rb * rs / (rb + rs);
    return (rb / (parallel + rb) - 0.5L) * 1000.0L;
}

// Two significant digits below 10 and three from there on: 5 gives 2, while 50 and 5000 give 3.
// The lower bound of 1 keeps the logarithm away from zero.
int ComboPrecision(ext v) { return std::min(3, static_cast<int>(Trunc(std::log10(std::max(1.0L, std::fabs(v))))) + 2); }

} // namespace

// ---- resistances and the wire resistance ---------------------------------------------------

int TChannelSetupLogic::BridgeEntryIndex(int which) const
{
    const TVoskModule& m = *Module();
    // which = 0 asks for the row of the bridge resistor and 1 for that of the shunt. Only the
    // second bridge module can have them in different rows; for the others both questions give the
    // same row.
    if (m.ModuleType == mtVyrpBridgeB) {
        if (which == 1) {
            switch (m.ShuntType) {
            case 1: return 0;
            case 2: return 1;
            case 0: case 3: case 4: return 2;
            default: return 0;
            }
        }
        switch (m.BridgeMode) {
        case 2: case 4: return 0;
        case 3: case 5: return 1;
        // Modes without a row of their own use the row of the shunt. The inner call asks with
        // which = 1, which returns directly, so the recursion is one level deep.
        default: return BridgeEntryIndex(1);
        }
    }
    return (m.IsNotRev100() && m.BridgeMode > 2) ? 1 : 0;
}

void TChannelSetupLogic::ShowWireResistance()
{
    try {
        const TVoskModule& m = *Module();
        const ext rb = m.BridgeResistance(static_cast<uint8_t>(BridgeEntryIndex(0)));
        // ShuntResistance gives kohm while the formulas need ohm.
        const ext rs = static_cast<ext>(m.ShuntResistance(static_cast<uint8_t>(BridgeEntryIndex(1)))) * 1000.0L;
        const ext f = m.BridgeFactor();
        const ext videal = IdealStep(rb, rs);
        const ext vm = videal / f;
        // Wire resistance that would explain the correction factor. With factor 1 the bracket is
        // zero and so is rw; with 350 ohm, 100000 ohm and a factor of 1.01, vm is about 0.865 and
        // rw about 3.49 ohm.
        ext rw = ((2.0L * rs + rb) * vm - 500.0L * rb) * (-rb) / ((rb + rs) * 2.0L * vm);
        if (!std::isfinite(static_cast<double>(rw)))
            return;
        // Rounding noise and the negative results of a factor below 1 are shown as 0.
        if (rw < 0.00001L)
            rw = 0.0L;
        // BridgeResistorsChanged reads the number back out of this caption by cutting three
        // characters at each end. A new layout here has to be matched there.
        BridgeWireRLabel.Caption = "Rw= " + GenFmt(rw, 3, 2) + " ohm";
    } catch (...) {
        // Silent: a resistance that cannot be computed leaves the label as it was.
    }
}

// Brings the labels and combo entries in line with the resistors, then works out the correction
// factor anew. The wire resistance shown last is held constant, so new resistors change the factor
// and not the wire.
void TChannelSetupLogic::BridgeResistorsChanged()
{
    try {
        TVoskModule& m = *Module();
        TSetupEdit* bridge[3] = {&BridgeResEdit, &BridgeRes2Edit, &BridgeRes3Edit};
        TSetupEdit* shunt[3] = {&BridgeShuntEdit, &BridgeShunt2Edit, &BridgeShunt3Edit};
        // The calibration labels name the resistor pair the bridge uses.
        if (m.ModuleType == mtVyrpBridgeB) {
            BridgeCalBridgeRLabel.Caption = bridge[BridgeEntryIndex(0)]->Text + " ohm";
            BridgeCalShuntRLabel.Caption = shunt[BridgeEntryIndex(1)]->Text + " kohm";
        } else {
            const int row = (m.IsNotRev100() && m.BridgeMode > 2) ? 1 : 0;
            BridgeCalBridgeRLabel.Caption = bridge[row]->Text + " ohm";
            BridgeCalShuntRLabel.Caption = shunt[row]->Text + " kohm";
        }
        // The quarter-bridge entries name the bridge resistance of their pair.
        auto rename = [&](TSetupCombo& box, std::initializer_list<int> entries) {
            // Only the part from the bracket on is replaced, so an entry ending in (350 ohm)
            // becomes one ending in (120 ohm). Entries 3 and 5 name the second bridge resistor,
            // the others the first; entries without a bracket stay as they are.
            for (int e : entries) {
                if (e >= box.Count())
                    continue;
                std::string& item = box.Items[static_cast<size_t>(e)];
                const size_t open = item.find('(');
                if (open == std::string::npos)
                    continue;
                const bool second = e == 3 || e == 5;
                item = item.substr(0, open + 1) + (second ? BridgeRes2Edit.Text : BridgeResEdit.Text) + " ohm)";
            }
            // Selected again because the text of the current entry may just have changed.
            if (box.Index >= 0)
                box.SetItemIndex(box.Index);
        };
        if (m.ModuleType == mtVyrpBridgeB)
            rename(BrBConfigComboBox, {2, 3, 4, 5});
        else
            rename(BraAConfigRev2ComboBox, {2, 3});
        // The correction factor follows the wire resistance; not when the
        // form only opens, so that opening never changes the stored factor.
        if (Opening)
            return;
        const ext rb = m.BridgeResistance(static_cast<uint8_t>(BridgeEntryIndex(0)));
        const ext rs = static_cast<ext>(m.ShuntResistance(static_cast<uint8_t>(BridgeEntryIndex(1)))) * 1000.0L;
        const ext videal = IdealStep(rb, rs);
        const std::string& cap = BridgeWireRLabel.Caption;
        long double rw = 0;
        // The length test comes first because size() is unsigned and size() - 6 would wrap for a
        // short caption. From Rw= 3.49 ohm the number 3.49 is left.
        if (cap.size() < 6 || !ReadNumber(cap.substr(3, cap.size() - 6), rw))
            return;
        // The formula of ShowWireResistance solved for vm, so the two must be changed together.
        // With 350 ohm, 100000 ohm and rw = 3.49, vm is about 0.865 and the factor comes back as
        // 1.01.
        const ext vm = -500.0L * rb / ((rb + rs) * 2.0L * rw / (-rb) - (2.0L * rs + rb));
        ext c = videal / vm;
        if (!std::isfinite(static_cast<double>(c)))
            return;
        // The factor isn't allowed below 1, and tiny excesses from the rounded caption count as
        // none.
        if (c < 1.0001L)
            c = 1.0L;
        c = static_cast<ext>(Round(c * 10000.0L)) / 10000.0L;
        BridgeCorrEdit.Text = GenFmt(c, 4, 4);
        long double back = 0;
        // The factor is read back from the edit, so that the stored value is the rounded one the
        // user sees.
        if (ReadNumber(BridgeCorrEdit.Text, back))
            m.StoredBridgeFactor = static_cast<float>(back);
        AfterBridgeFactorChanged();
    } catch (...) {
        // Silent: an unreadable value stops the update where it is.
    }
}

// While Loading is set the caller does its own refresh or needs none, as in the two reset
// handlers, so nothing is refilled here.
void TChannelSetupLogic::AfterBridgeFactorChanged()
{
    // What the correction edit's own change handler does after a new factor.
    if (Loading)
        return;
    RefillRangeCombo();
    ShowWireResistance();
}

void TChannelSetupLogic::ShowZeroOffsetColour()
{
    const TVoskModule& m = *Module();
    // The sum of both offsets counts, in either direction: 150 and 60 turn the labels red, 150 and
    // -60 don't.
    const TColor c = std::fabs(m.OutputOffset + m.ZeroOffset) >= 200.0f ? clSetupRed : clSetupBlack;
    BridgeZeroOffsetValueLabel.FontColor = c;
    BrBZeroOffsetValueLabel.FontColor = c;
}

void TChannelSetupLogic::ShowResistances(int rows)
{
    const TVoskModule& m = *Module();
    TSetupEdit* shunt[3] = {&BridgeShuntEdit, &BridgeShunt2Edit, &BridgeShunt3Edit};
    TSetupEdit* bridge[3] = {&BridgeResEdit, &BridgeRes2Edit, &BridgeRes3Edit};
    for (int i = 0; i < std::min(rows, 3); ++i) {
        // The accessors are used rather than the raw fields, because a field of 0 means that the
        // module's standard value applies, and that is what has to be shown.
        shunt[i]->Text = GenFmt(m.ShuntResistance(static_cast<uint8_t>(i)), 6, 6);
        bridge[i]->Text = GenFmt(m.BridgeResistance(static_cast<uint8_t>(i)), 6, 6);
    }
}

// ---- the bridge edits ------------------------------------------------------------------------

namespace {

// An edit's number; an unreadable text counts as 0 and turns the font red.
ext EditValue(TSetupEdit& e)
{
    // The normal colour is set first, so that a corrected text loses the red of the earlier
    // attempt.
    e.FontColor = clSetupEditFont;
    long double v = 0;
    if (!ReadNumber(e.Text, v)) {
        e.FontColor = clSetupRed;
        return 0.0L;
    }
    return v;
}

} // namespace

void TChannelSetupLogic::BridgeCorrEditChange()
{
    if (Loading)
        return;
    const ext v = EditValue(BridgeCorrEdit);
    // Written as a negated comparison so that NaN is refused as well. An unreadable text arrives
    // as 0 and ends here too; the stored factor keeps its last good value.
    if (!(v > 0.00001L)) {
        BridgeCorrEdit.FontColor = clSetupRed;
        return;
    }
    Module()->StoredBridgeFactor = static_cast<float>(v);
    RefillRangeCombo();
    ShowWireResistance();
}

// The red font is the mark of a refused text. On leaving the correction edit such a text is
// replaced by the factor in use.
void TChannelSetupLogic::EditBoxExit(TSetupCtl* sender)
{
    if (sender == &BridgeCorrEdit && BridgeCorrEdit.FontColor == clSetupRed) {
        BridgeCorrEdit.Text = GenFmt(Module()->BridgeFactor(), 4, 4);
        BridgeCorrEdit.FontColor = clSetupEditFont;
    }
}

// Shared by the gauge factor and bridge scale edits. The field is written only for a value above
// the threshold, so clearing the edit while typing doesn't disturb the module.
void TChannelSetupLogic::StoreFactor(TSetupEdit& edit, float& field)
{
    if (Loading)
        return;
    const ext v = EditValue(edit);
    if (!(v > 0.000001L)) {
        edit.FontColor = clSetupRed;
        return;
    }
    field = static_cast<float>(v);
    RefillRangeCombo();
}

// The reference to the field is formed before StoreFactor tests Loading, so Module() must be valid
// even while the form loads.
void TChannelSetupLogic::BridgeKEditChange() { StoreFactor(BridgeKEdit, Module()->StoredGaugeFactor); }

void TChannelSetupLogic::BridgeFEditChange() { StoreFactor(BridgeFEdit, Module()->StoredBridgeScale); }

void TChannelSetupLogic::BridgeResEditChange(int entry)
{
    if (Loading || entry < 0 || entry > 2)
        return;
    TSetupEdit* edits[3] = {&BridgeResEdit, &BridgeRes2Edit, &BridgeRes3Edit};
    TVoskModule& m = *Module();
    float* fields[3] = {&m.BridgeRes1, &m.BridgeRes2, &m.BridgeRes3};
    const ext v = EditValue(*edits[entry]);
    if (!(v > 0.000001L)) {
        edits[entry]->FontColor = clSetupRed;
        return;
    }
    *fields[entry] = 0.0f;
    // With the field at 0 the accessor gives the standard value. The typed value is stored only if
    // it differs, so where the standard is 350, typing 350 leaves the field at 0 and the module on
    // its standard.
    if (static_cast<ext>(m.BridgeResistance(static_cast<uint8_t>(entry))) != static_cast<ext>(static_cast<float>(v)))
        *fields[entry] = static_cast<float>(v);
    BridgeResistorsChanged();
}

void TChannelSetupLogic::BridgeShuntEditChange(int entry)
{
    if (Loading || entry < 0 || entry > 2)
        return;
    TSetupEdit* edits[3] = {&BridgeShuntEdit, &BridgeShunt2Edit, &BridgeShunt3Edit};
    TVoskModule& m = *Module();
    float* fields[3] = {&m.ShuntRes1, &m.ShuntRes2, &m.ShuntRes3};
    const ext v = EditValue(*edits[entry]);
    // The edit is in kohm and the field in ohm; the limit is tested in ohm.
    if (!(v * 1000.0L > 0.000001L)) {
        edits[entry]->FontColor = clSetupRed;
        return;
    }
    *fields[entry] = 0.0f;
    // Same rule as for the bridge resistors, but compared in whole ohms, so that float noise
    // doesn't turn a standard value into a custom one. A typed 59.9 is compared as 59900.
    if (Round(static_cast<ext>(m.ShuntResistance(static_cast<uint8_t>(entry))) * 1000.0L) != Round(v * 1000.0L))
        *fields[entry] = static_cast<float>(v * 1000.0L);
    BridgeResistorsChanged();
}

// Tells whether a key may reach the edit: 8 is backspace, and both comma and point pass as decimal
// separators.
bool TChannelSetupLogic::EditBoxKeyPress(char key)
{
    return key == 8 || key == ',' || key == '-' || key == '.' || (key >= '0' && key <= '9');
}

void TChannelSetupLogic::BridgeUseKFCheckBoxClick()
{
    if (Loading)
        return;
    TVoskModule& m = *Module();
    // The mode and both factors are stored together, so that the unit and the ranges refreshed
    // below match what the edits show. An unreadable edit leaves its factor as it was.
    m.StrainMode = BridgeUseKFCheckBox.Checked ? 1 : 0;
    long double v = 0;
    if (ReadNumber(BridgeKEdit.Text, v))
        m.StoredGaugeFactor = static_cast<float>(v);
    if (ReadNumber(BridgeFEdit.Text, v))
        m.StoredBridgeScale = static_cast<float>(v);
    UnitEditChange();
    RefillRangeCombo();
}

void TChannelSetupLogic::BridgeResistorResetButtonClick()
{
    // While Loading is set the edit handlers return at once. Without it, the texts written by
    // ShowResistances could be taken for user input. BridgeResistorsChanged doesn't test the flag
    // itself and still updates the factor.
    Loading = true;
    try {
        TVoskModule& m = *Module();
        m.BridgeRes1 = m.BridgeRes2 = m.BridgeRes3 = 0.0f;
        // 0 stands for the standard value, so the fields are cleared before ShowResistances reads
        // the accessors.
        m.ShuntRes1 = m.ShuntRes2 = m.ShuntRes3 = 0.0f;
        ShowResistances(3);
        for (TSetupEdit* e : {&BridgeShuntEdit, &BridgeResEdit, &BridgeShunt2Edit, &BridgeRes2Edit, &BridgeShunt3Edit,
                              &BridgeRes3Edit})
            e->FontColor = clSetupEditFont;
        BridgeResistorsChanged();
    } catch (...) {
        // Silent: the reset stops where it failed; Loading is cleared below.
    }
    // Stands after the catch so that it also runs when the reset fails; a flag left set would make
    // the edits deaf.
    Loading = false;
}

void TChannelSetupLogic::BridgeCalCorrFactorResetButtonClick()
{
    Loading = true;
    try {
        TVoskModule& m = *Module();
        // As with the resistors, 0 selects the standard values, which the accessors then supply
        // for the three edits below.
        m.StoredBridgeFactor = m.StoredGaugeFactor = m.StoredBridgeScale = 0.0f;
        BridgeCorrEdit.Text = GenFmt(m.BridgeFactor(), 5, 4);
        BridgeKEdit.Text = GenFmt(m.GaugeFactor(), 5, 4);
        BridgeFEdit.Text = GenFmt(m.BridgeScale(), 5, 4);
        BridgeCorrEdit.FontColor = clSetupEditFont;
        BridgeKEdit.FontColor = clSetupEditFont;
        BridgeFEdit.FontColor = clSetupEditFont;
        RefillRangeCombo();
        // These labels belong to an earlier calibration and no longer fit the reset factors.
        BridgeVShuntIdealLabel.Visible = false;
        BridgeVShuntStartValueLabel.Visible = false;
        BridgeVShuntValueLabel.Visible = false;
        ShowWireResistance();
    } catch (...) {
        // Silent: the reset stops where it failed; Loading is cleared below.
    }
    Loading = false;
}

void TChannelSetupLogic::BrAdjustExcVoltageButtonClick()
{
    TVoskModule& m = *Module();
    // Only a factor above 1 can be made up for by more excitation; NaN is turned away as well.
    if (!(m.BridgeFactor() > 1.0f))
        return;
    // The excitation is raised by the factor: 5 V with 1.02 proposes 5.1 V. Index -1 says that the
    // text is no list entry before the change handler takes it over.
    BraAExcRev2ComboBox.EditText = GenFmt(static_cast<ext>(m.EffectiveExcitation()) * m.BridgeFactor(), 4, 4) + " ";
    BraAExcRev2ComboBox.Index = -1;
    RangeComboBoxChange(&BraAExcRev2ComboBox);
}

// ---- zero and reset commands --------------------------------------------------------------------

void TChannelSetupLogic::BrBSensorZeroButtonClick()
{
    RunZero(false, BrBZeroOffsetValueLabel, "ChannelSetupForm.BrBSensorZeroButtonClick");
}

// Differs from the sensor zero only in the flag and in the name passed along.
void TChannelSetupLogic::BrBAmplZeroButtonClick()
{
    RunZero(true, BrBZeroOffsetValueLabel, "ChannelSetupForm.BrBAmplZeroButtonClick");
}

void TChannelSetupLogic::ChBZeroButtonClick()
{
    if (!Modules)
        return;
    TVoskModule& m = *Module();
    // The timeout has to be set before the command is sent. The address goes out as the two hex
    // digits of its low byte.
    Modules->TimeOut = 200;
    Modules->SendComand("##" + TVoskModules::ByteToHex2(static_cast<uint8_t>(m.Address & 0xFF)) + "R6\r");
}

// ---- page switches -----------------------------------------------------------------------------

namespace {
// The first resistor pair stays untouched; the second appears from two rows on and the third from
// three, so the three buttons share one page.
void ShowRows(TChannelSetupLogic& f, int rows)
{
    f.BridgeResPair2Label.Visible = f.BridgeRes2Edit.Visible = f.BridgeShunt2Edit.Visible = rows >= 2;
    f.BridgeResPair3Label.Visible = f.BridgeRes3Edit.Visible = f.BridgeShunt3Edit.Visible = rows >= 3;
    f.SpecModulesNotebook.ActivePage = "BridgeARev2Adv";
}
} // namespace

void TChannelSetupLogic::BridgeARev1AdvButton1Click() { ShowRows(*this, 1); }
void TChannelSetupLogic::BridgeARev2AdvButton1Click() { ShowRows(*this, 2); }
void TChannelSetupLogic::BrBAdvButtonClick() { ShowRows(*this, 3); }

// Way back from the shared resistor page. The module type is tested before the revision, because
// the revision only separates the two pages of the other bridge type.
void TChannelSetupLogic::BridgeARev2AdvButton2Click()
{
    const TVoskModule& m = *Module();
    if (m.ModuleType == mtVyrpBridgeB)
        SpecModulesNotebook.ActivePage = "BridgeB";
    else if (m.IsNotRev100())
        SpecModulesNotebook.ActivePage = "BridgeARev2";
    else
        SpecModulesNotebook.ActivePage = "BridgeA";
}

// ---- the quarter-bridge picture ---------------------------------------------------------------------

void TChannelSetupLogic::QBridgePaint(QImage& target) const
{
    if (target.isNull())
        return;
    const int w = target.width(), h = target.height();
    // The points are given on a grid of 245 by 142 and scaled to the image. The upward shift of 15
    // is in pixels and isn't scaled: at the original size y = 95 lands on 80.
    auto X = [&](int x) { return static_cast<int>(Trunc(static_cast<ext>(x) * w / 245.0L)); };
    auto Y = [&](int y) { return static_cast<int>(Trunc(static_cast<ext>(y) * h / 142.0L - 15.0L)); };
    TCanvas c(&target);
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = 13352377;
    c.FillRect({0, 0, w, h});
    c.PenColor = 0;
    // Draws one connected line; the list needs at least one point, as the first is read without a
    // test.
    auto path = [&](std::initializer_list<std::pair<int, int>> pts) {
        auto it = pts.begin();
        c.MoveTo(X(it->first), Y(it->second));
        for (++it; it != pts.end(); ++it)
            c.LineTo(X(it->first), Y(it->second));
    };
    // Wires come first, then the nodes, then the resistor bodies, since each later shape covers
    // the line below it. This first path is the outer branch that runs parallel to the arm from
    // (76, 34) to (129, 86).
    path({{15, 95}, {91, 18}, {144, 71}, {129, 86}});
    path({{76, 34}, {129, 86}, {224, 86}, {224, 140}, {92, 140}, {76, 156}, {15, 95}, {224, 95}});
    c.BrushColor = 0;
    // Each dot is four units wide and centred on a corner of the wires, such as (15, 95) for the
    // first.
    for (auto [l, t, r, b] : {std::array{13, 93, 17, 97}, std::array{74, 32, 78, 36}, std::array{127, 84, 131, 88},
                              std::array{74, 154, 78, 158}})
        c.Ellipse(X(l), Y(t), X(r), Y(b));
    auto poly = [&](TColor color, std::initializer_list<std::pair<int, int>> pts) {
        std::vector<TPoint> v;
        for (auto [x, y] : pts)
            v.push_back({X(x), Y(y)});
        c.BrushColor = color;
        c.Polygon(v);
    };
    poly(8388608, {{30, 70}, {53, 47}, {62, 56}, {38, 80}});
    poly(8388608, {{87, 53}, {96, 45}, {119, 68}, {110, 77}});
    poly(8388608, {{28, 117}, {37, 109}, {60, 132}, {52, 141}});
    poly(8388608, {{218, 101}, {230, 101}, {230, 135}, {218, 135}});
    // Lies on the outer branch, not on one of the arms, and is set apart by its own colour.
    poly(255, {{103, 38}, {111, 31}, {135, 54}, {127, 61}});
}

// ---- the editable module combo boxes ----------------------------------------------------------------

bool TChannelSetupLogic::ComboBoxKeyPress(TSetupCombo& box, char key)
{
    bool pass = key == 8 || key == ',' || key == '-' || key == '.' || (key >= '0' && key <= '9');
    const TVoskModule* m = Module();
    // Read as a signed byte, a BridgeMode from 128 up is negative. In that state the range box of
    // this module type takes no typed value.
    if (&box == &RangeComboBox && m && m->ModuleType == mtVyrpBridgeA && static_cast<int8_t>(m->BridgeMode) < 0)
        pass = false;
    // The colour doubles as the state of the box: typing means an entry not yet applied, red a
    // refused one, and the background colour nothing pending. ComboBoxKeyUp and ComboBoxExit
    // decide by it.
    if (pass && box.Editable)
        box.Color = clSetupEditTyping;
    return pass;
}

void TChannelSetupLogic::ComboBoxKeyDown(TSetupCombo&, uint16_t key) { LastKey = key; }

void TChannelSetupLogic::ComboBoxKeyUp(TSetupCombo& box, uint16_t key)
{
    if (!box.Editable)
        return;
    // Escape drops the typed text; ComboBoxExit puts the module's value back.
    if (key == 27) {
        ComboBoxExit(box);
        return;
    }
    const TVoskModule& m = *Module();
    ext lo, hi;
    if (&box == &RangeComboBox) {
        const int t = m.ModuleType;
        if (t == mtVyrpChargeA || t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
            // The allowed span comes from the list itself, whose first entry is the largest range
            // and last the smallest. With an empty or unreadable list there are no limits, and the
            // key is ignored.
            long double first = 0, last = 0;
            if (box.Count() == 0 || !ReadNumber(box.Items.front(), first) || !ReadNumber(box.Items.back(), last))
                return;
            lo = last;
            hi = first;
        } else if (t == mtVyrpChargeB) {
            lo = 80.0L;
            hi = 1000000.0L;
        } else {
            return;
        }
    } else if (&box == &ChBInputOffsetComboBox || &box == &BrAOffsetComboBox || &box == &BrBOffsetComboBox) {
        lo = -100.0L;
        hi = 100.0L;
    } else if (&box == &BraAExcRev2ComboBox || &box == &BrBExcVoltageComboBox) {
        lo = 0.25L;
        hi = 10.0L;
    } else if (&box == &FreqATriggerLevelComboBox) {
        lo = 0.01L;
        hi = 120.0L;
    } else {
        return;
    }
    long double v = 0;
    // A value outside the limits turns the box red and so blocks Enter below. A value that matches
    // a list entry keeps the colour that ComboBoxKeyPress has set.
    if (!ReadNumber(box.EditText, v) || v < lo || v > hi)
        box.Color = clSetupRed;
    else if (ComboIndexOfValue(box) < 0)
        box.Color = clSetupEditTyping;
    if (key == 13 && box.Color == clSetupEditTyping) {
        // Set before the change handler is called, so that a later ComboBoxExit finds nothing
        // pending and leaves the applied value alone.
        box.Color = clSetupEditBack;
        RangeComboBoxChange(&box);
    }
}

void TChannelSetupLogic::ComboBoxExit(TSetupCombo& box)
{
    // Only a text that was typed but not applied has to be undone.
    if (!box.Editable || box.Color == clSetupEditBack)
        return;
    const TVoskModule& m = *Module();
    auto text = [](ext v) { return GenFmt(v, ComboPrecision(v), 1) + " "; };
    if (&box == &RangeComboBox) {
        RefillRangeCombo();
    } else if (&box == &ChBInputOffsetComboBox) {
        box.EditText = text(m.ChargeOffset);
    } else if (&box == &BraAExcRev2ComboBox || &box == &BrBExcVoltageComboBox) {
        box.EditText = text(m.EffectiveExcitation());
    } else if (&box == &BrAOffsetComboBox || &box == &BrBOffsetComboBox) {
        box.EditText = text(m.OutputOffset);
    } else if (&box == &FreqATriggerLevelComboBox) {
        const ext level = m.TriggerLevel;
        int found = -1;
        for (int i = 0; i < box.Count() && found < 0; ++i) {
            long double x = 0;
            if (!ReadNumber(box.Items[static_cast<size_t>(i)], x))
                continue;
            // The tolerance depends on the entry: 50% for the first two, 10% for the next two,
            // then 1%, with 5% for entry 6. A level of 10 matches entry 2 if that lies between 9
            // and 11. The first match wins.
            const ext t = i <= 1 ? 0.5L : i <= 3 ? 0.1L : i <= 5 ? 0.01L : i == 6 ? 0.05L : 0.01L;
            if (level * (1.0L - t) < x && x < level * (1.0L + t))
                found = i;
        }
        if (found >= 0)
            box.SetItemIndex(found);
        else
            box.EditText = GenFmt(level, 3, 1) + " ";
    }
    box.Color = clSetupEditBack;
}

// ---- card offset of the second module series ----------------------------------------------------------

void TChannelSetupLogic::FillCardOffsetCombo()
{
    CardOffsetComboBox.SetItems({" -100", " -50", " 0", " 50", " 100"});
    CardOffsetComboBox.Index = -1;
    // The offset is kept as a fraction from -0.5 to 0.5 and shown as -100 to 100: 0.25 appears as
    // 50.
    CardOffsetComboBox.EditText = IntToStr(Round(Channel->CardOffset * 200.0));
}

void TChannelSetupLogic::CardOffsetComboBoxChange()
{
    Guarded("ChannelSetupForm.CardOffsetComboBoxChange", [&] {
        CardOffsetComboBox.FontColor = clSetupEditFont;
        int32_t v = 0;
        if (!TryStrToInt(Trim(CardOffsetComboBox.EditText), v)) {
            CardOffsetComboBox.FontColor = clSetupRed;
            return;
        }
        // The reverse of the display: 50 gives 0.25, while 150 would give 0.75 and is held at 0.5.
        // Dividing by 200.0 keeps the fraction that an integer division would lose.
        Channel->CardOffset = std::max(std::min(v / 200.0, 0.5), -0.5);
        RestartAcquisition();
    });
}

// ---- quarter-bridge shunt calibration ------------------------------------------------------------------

void TChannelSetupLogic::ShuntCalButtonClick()
{
    TVoskModule& m = *Module();
    // The controls of the module's bridge page; only a quarter bridge is
    // calibrated by shunt.
    TSetupCombo* config;
    TSetupCheck *shortButton, *shuntButton;
    // The same choice as on the bridge pages: type first, then revision. All that follows works on
    // the chosen controls.
    if (m.ModuleType == mtVyrpBridgeB) {
        config = &BrBConfigComboBox;
        shortButton = &BrBShortCircuitSpeedButton;
        shuntButton = &BrBShuntCalSpeedButton;
    } else if (m.IsNotRev100()) {
        config = &BraAConfigRev2ComboBox;
        shortButton = &ShortCircuitRev2SpeedButton;
        shuntButton = &ShuntCalRev2SpeedButton;
    } else {
        config = &BraAConfigComboBox;
        shortButton = &ShortCircuitButton;
        shuntButton = &ShuntCalSpeedButton;
    }
    if (config->Index != 2 && config->Index != 3)
        return;
    // Short and shunt start off.
    if (shortButton->Checked || shuntButton->Checked) {
        // Buttons and module flags are cleared together before sending, so that the form and the
        // hardware agree.
        shortButton->Checked = false;
        shuntButton->Checked = false;
        m.ShuntOn = 0;
        m.ShortOn = 0;
        SendToModule(0);
    }
    // The form leaves the top, so that the boxes the calibration asks with
    // come in front, and stays disabled while it runs.
    const bool onTop = View.StayOnTop && View.StayOnTop();
    // onTop stays false when the view offers no such query, so EndShuntCalForm restores only what
    // was changed here.
    if (onTop && View.SetStayOnTop)
        View.SetStayOnTop(false);
    FormEnabled = false;
    SetCursor(1);
    // Wait after the final settings; ShuntCorrection shortens it to 300 when a factor was found.
    int finalWait = 1000;
    ShuntCalWarnPanel.Visible = true;
    BrAdjustExcVoltageButton.Visible = false;
    BridgeCalCorrFactorResetButton.Visible = false;
    Refresh();
    // The channel's scaling is neutral while measuring; the module is kept
    // to be put back afterwards.
    const float f0 = m.BridgeFactor();
    // Saved before the measurement, which needs raw values. f0 is likewise read now, because
    // ReadShuntStart sets the factor to 1.
    const float savedScale = Channel->Scale, savedOffset = Channel->Offset;
    Channel->Scale = 1.0f;
    Channel->Offset = 0.0f;
    // The copy has to be complete before DoShuntCalibration runs, since that changes the range,
    // filter, strain mode and factors of the live module.
    ScratchModule.ClearSettings();
    ScratchModule.CopyModuleType(m);
    bool success = false;
    ext correction = 1.0L, videal = 0.0L, step = 0.0L, a2 = 1.0L;
    bool calibrated = false;
    Guarded("ChannelSetupForm.ShuntCalButtonClick", [&] {
        success = DoShuntCalibration(correction, videal, step, a2, f0, finalWait);
        // Reached only if nothing was thrown. It separates an error from a calibration that ended
        // normally without a result, where success alone is false.
        calibrated = true;
    }, [&] {
        // On an error the module, the scaling and the form are put back before
        // the error is reported.
        RestoreAfterShuntCal(savedScale, savedOffset);
        EndShuntCalForm(onTop);
    });
    // The error handler has already restored everything, so the normal ending must not run as
    // well.
    if (!calibrated)
        return;
    Guarded("ChannelSetupForm.ShuntCalButtonClick", [&] {
        // Comes first, because copying the saved module back later would wipe out the new
        // correction factor and excitation.
        RestoreAfterShuntCal(savedScale, savedOffset);
        // A found correction factor is stored; on new firmware the excitation
        // is corrected as well where that stays within 10 V.
        int kind = 0;
        if (success) {
            BridgeCorrEdit.Text = GenFmt(correction, 4, 4);
            long double back = 0;
            if (ReadNumber(BridgeCorrEdit.Text, back))
                m.StoredBridgeFactor = static_cast<float>(back);
            RefillRangeCombo();
            ShowWireResistance();
            if (m.IsNewFirmware() && correction > 1.0001L)
                kind = CorrectExcitation(correction, videal, step, a2);
        }
        // The module takes its settings back (with the extended set when the
        // excitation changed).
        SendToModule(kind);
        WaitWithMessages(finalWait);
    });
    EndShuntCalForm(onTop);
}

// CurrentModule has to be set before the send, which works on it. Without a bus object the call
// does nothing, so the measuring steps need no test of their own.
void TChannelSetupLogic::SendToModule(int kind)
{
    if (Modules) {
        Modules->CurrentModule = Module();
        Modules->SendModuleSettings(kind, true);
    }
}

void TChannelSetupLogic::RestoreAfterShuntCal(float savedScale, float savedOffset)
{
    // The module and the scaling as they were before the calibration.
    Module()->CopyModuleType(ScratchModule);
    Channel->Scale = savedScale;
    Channel->Offset = savedOffset;
}

void TChannelSetupLogic::EndShuntCalForm(bool onTop)
{
    // The form as it was before the calibration.
    ShuntCalWarnPanel.Visible = false;
    // This button comes back only for a simulated card with new firmware; the calibration start
    // hides it in each case.
    BrAdjustExcVoltageButton.Visible = SimulatedCard() && Module()->IsNewFirmware();
    BridgeCalCorrFactorResetButton.Visible = true;
    SetCursor(0);
    FormEnabled = true;
    if (onTop && View.SetStayOnTop)
        View.SetStayOnTop(true);
}

// Tries to make up for the loss by a higher excitation and returns the kind for SendToModule: 2 if
// the excitation was changed, 0 if not.
int TChannelSetupLogic::CorrectExcitation(ext correction, ext videal, ext step, ext a2)
{
    TVoskModule& m = *Module();
    const ext e = m.EffectiveExcitation();
    const ext d = e * correction - e;
    // The needed rise is taken up to the next step: e = 5 and a correction of 1.03 need 0.15 V and
    // give s = 0.25.
    const ext s = d <= 0.25L ? 0.25L : d <= 0.5L ? 0.5L : d <= 1.0L ? 1.0L : d <= 1.5L ? 1.5L
                  : d <= 2.0L ? 2.0L : d <= 2.5L ? 2.5L : d <= 3.0L ? 3.0L : d <= 3.5L ? 3.5L : 4.0L;
    // base is the largest multiple of s not above e, but at least s. The added 0.0001 keeps a
    // value such as 4.99999 from dropping to the next lower multiple.
    const ext base = std::max(s, static_cast<ext>(Trunc((e + 0.0001L) / s)) * s);
    const ext r = e / base;
    const ext a = 1000.0L * videal / (base * a2 * r * r);
    const ext b = 1000.0L * step / (a2 * e);
    // If both agree after rounding, a change would have no visible effect. The test of b also
    // guards the division below.
    if (!(Round(a) != Round(b) && b > 0.0L))
        return 0;
    // Written out, this comes to base * videal / step. With e = 5, base = 5 and a ratio of 1.03
    // the new excitation is 5.15 V; with e = 2.6, base = 2.5 and 1.05 it is 2.625 V.
    const ext newE = e * a / b;
    if (newE > 10.0L) {
        Ask(TChannelSetupDialogs::mbMessage,
            MsgOr("strBridgeExtVoltCorrNotPossible", "Excitation Voltage can not be corrected (max = 10V)."));
        return 0;
    }
    TSetupCombo& box = m.ModuleType == mtVyrpBridgeB ? BrBExcVoltageComboBox : BraAExcRev2ComboBox;
    box.EditText = GenFmt(std::min(newE, 10.0L), 4, 4) + " ";
    box.Index = -1;
    long double ce = 0;
    // Taken back from the text, so that the module gets the rounded value the box shows.
    if (ReadNumber(box.EditText, ce))
        m.CustomExcitation = static_cast<float>(ce);
    m.ExcVoltage = -1.0f;
    return 2;
}

// Runs the measurement in fixed order, with r carrying the readings and limits from step to step.
// False means no factor was found or the user stopped; the caller restores the module in both
// cases. videalOut is set before the first possible stop.
bool TChannelSetupLogic::DoShuntCalibration(ext& correction, ext& videalOut, ext& stepOut, ext& a2Out, float f0,
                                            int& finalWait)
{
    TShuntRun r;
    r.Hardware = !SimulatedCard();
    ShuntAndShortOff();
    r.Videal = ShowIdealShuntStep(r);
    videalOut = r.Videal;
    ReadShuntStart(r);
    if (!ShuntStartAccepted(r))
        return false;
    MeasureShuntStep(r, f0);
    return ShuntCorrection(r, correction, stepOut, a2Out, finalWait);
}

// Turns a bridge output in mV/V into strain, and FromStrain is its exact inverse. With bridge
// scale 1 and gauge factor 2, an output of 1 gives 2000.
ext TChannelSetupLogic::ToStrain(ext v) const
{
    const TVoskModule& m = *Module();
    return 4000.0L * v / (static_cast<ext>(m.BridgeScale()) * m.GaugeFactor());
}

ext TChannelSetupLogic::FromStrain(ext s) const
{
    const TVoskModule& m = *Module();
    return static_cast<ext>(m.BridgeScale()) * s * m.GaugeFactor() / 4000.0L;
}

// Follows the module's current StrainMode, so a value has to be formatted before that mode is
// switched off.
ext TChannelSetupLogic::ShownReading(ext v) const
{
    return Module()->StrainMode ? ToStrain(v) : v;
}

std::pair<bool, ext> TChannelSetupLogic::AskReading(const std::string& caption, const std::string& def)
{
    Refresh();
    const std::string prompt = "Please enter measured voltage output [V] :";
    // Without a dialog the proposed text is taken as the answer, so a simulated run can go through
    // unattended.
    const std::string text = Dialogs.InputBox ? Dialogs.InputBox(caption, prompt, def) : def;
    long double v = 0;
    // The order matters: a braced list is evaluated from left to right, so ReadNumber has filled v
    // before it is copied into the second member.
    return {ReadNumber(text, v), v};
}

// Limits in the unit of the readings, just inside plus and minus 5 V: with A() = 1 and MO() = 0
// they are 4.98 and -4.98. ReadShuntStart calls this again with each reading of its range search.
void TChannelSetupLogic::SetShuntLimits(TShuntRun& r)
{
    r.Upper = static_cast<ext>(A()) * 4.98L - MO();
    r.Lower = static_cast<ext>(A()) * -4.98L - MO();
}

void TChannelSetupLogic::ShuntAndShortOff()
{
    // Short and shunt off, and time for the module to settle.
    TVoskModule& m = *Module();
    // Settings are sent and waited for only if something was on, which spares a second in the
    // usual case.
    if (m.ShortOn == 1 || m.ShuntOn == 1) {
        m.ShortOn = 0;
        m.ShuntOn = 0;
        for (TSetupCheck* b : {&ShortCircuitButton, &ShortCircuitRev2SpeedButton, &ShuntCalSpeedButton,
                               &ShuntCalRev2SpeedButton})
            b->Checked = false;
        SendToModule(0);
        WaitWithMessages(1000);
    }
}

// Takes the resistors from the calibration labels, so BridgeResistorsChanged must have filled
// them. The label is in kohm for the shunt, hence the factor of 1000.
ext TChannelSetupLogic::ShowIdealShuntStep(const TShuntRun& r)
{
    // The step the shunt ideally gives, from the calibration resistors.
    const ext rb = CaptionNumber(BridgeCalBridgeRLabel.Caption);
    const ext rs = CaptionNumber(BridgeCalShuntRLabel.Caption) * 1000.0L;
    const ext videal = IdealStep(rb, rs);
    if (!r.Hardware) {
        BridgeVShuntIdealLabel.Caption = "Videal: " + GenFmt(ShownReading(videal), 4, 4) + RangeUnitLabel.Caption;
        BridgeVShuntIdealLabel.Visible = true;
    }
    return videal;
}

void TChannelSetupLogic::ReadShuntStart(TShuntRun& r)
{
    // The start value and the limits. On a card: the slowest filter, no
    // strain scaling, factor 1, and from the most sensitive range a larger
    // one until the step fits (a custom range stays). Simulated: typed in.
    TVoskModule& m = *Module();
    const bool hardware = r.Hardware;
    auto mean = [&] { return static_cast<ext>(Channel->LastBlockMean); };
    if (hardware && m.IsNewFirmware() && m.Range == kCustomRange) {
        // The last filter entry is chosen; the lower bound of 0 covers an empty list, where the
        // count less one would be -1.
        m.Filter = static_cast<uint8_t>(std::max(FilterComboBox.Count() - 1, 0));
        m.StrainMode = 0;
        // With factor 1 the readings carry no earlier correction, which would otherwise enter the
        // new factor.
        m.StoredBridgeFactor = 1.0f;
        SendToModule(0);
        WaitWithMessages(1000);
        r.Vstart = mean();
        SetShuntLimits(r);
    } else if (hardware) {
        m.Filter = static_cast<uint8_t>(std::max(FilterComboBox.Count() - 1, 0));
        m.StrainMode = 0;
        m.StoredBridgeFactor = 1.0f;
        m.Range = static_cast<uint8_t>(std::max(RangeComboBox.Count() - 1, 0));
        SendToModule(0);
        WaitWithMessages(1000);
        while (m.Range > 0) {
            r.Vstart = mean();
            SetShuntLimits(r);
            // The room above the start value must hold the whole ideal step. With an upper limit
            // of 4.98, a start of 4.5 and a step of 0.873 only 0.48 is left, so the next lower
            // range index is tried.
            if (r.Upper - r.Vstart < r.Videal || r.Vstart > r.Upper || r.Vstart < r.Lower) {
                m.Range = static_cast<uint8_t>(m.Range - 1);
                SendToModule(0);
                WaitWithMessages(1000);
            } else {
                break;
            }
        }
    } else {
        m.StoredBridgeFactor = 1.0f;
        auto [ok, v] = AskReading("Shunt calibration, StartValue", std::string("0") + DecimalSeparator() + "000");
        if (ok) {
            // The typed volts are scaled like the limits; in strain mode the result is then turned
            // back into bridge output.
            r.Vstart = static_cast<ext>(A()) * v - MO();
            if (m.StrainMode)
                r.Vstart = FromStrain(r.Vstart);
        }
        BridgeVShuntStartValueLabel.Caption = "Vstart: " + GenFmt(ShownReading(r.Vstart), 4, 4) + RangeUnitLabel.Caption;
        BridgeVShuntStartValueLabel.Visible = true;
        SetShuntLimits(r);
        // The limits must be in the same unit as Vstart and Videal, or the comparisons in
        // ShuntStartAccepted would mix strain with mV/V.
        if (m.StrainMode) {
            r.Upper = FromStrain(r.Upper);
            r.Lower = FromStrain(r.Lower);
        }
    }
}

bool TChannelSetupLogic::ShuntStartAccepted(const TShuntRun& r)
{
    // A start value out of range stops; a step below a tenth of the range
    // asks first.
    if (r.Vstart > r.Upper || r.Vstart < r.Lower) {
        Ask(TChannelSetupDialogs::mbMessage, MsgOr("strValOutOfRange", "Measurement value is out of range."));
        return false;
    }
    // A small step makes the factor imprecise: with an upper limit of 4.98 the question comes for
    // a step below 0.498. Only an explicit ignore goes on.
    if (r.Upper / 10.0L > r.Videal)
        return Ask(TChannelSetupDialogs::mbWarningAbortIgnore,
                   MsgOr("strShuntCalSmaller", "Shunt cal value is smaller than 10% of possible range.")) ==
               TChannelSetupDialogs::mrIgnore;
    return true;
}

// Measures in the order off, on, off, so that the start value is taken on both sides of the
// shunted one and a slow drift weighs less. The shunt is off again when the method returns
// normally.
void TChannelSetupLogic::MeasureShuntStep(TShuntRun& r, float f0)
{
    TVoskModule& m = *Module();
    const bool hardware = r.Hardware;
    auto mean = [&] { return static_cast<ext>(Channel->LastBlockMean); };
    // A fresh start value once the module has settled.
    if (hardware) {
        WaitWithMessages(1000);
        r.Vstart = mean();
    }
    m.ShuntOn = 1;
    ShuntCalSpeedButton.Checked = true;
    ShuntCalRev2SpeedButton.Checked = true;
    SendToModule(0);
    WaitWithMessages(1000);
    // The value with the shunt on: averaged on a card, typed in when
    // simulated.
    if (hardware) {
        r.Vshunt = mean();
        for (int i = 0; i < 5; ++i) {
            WaitWithMessages(100);
            // Each round halves the weight of what came before, so after five rounds the first
            // reading counts 1/32 and the newest one half.
            r.Vshunt = (r.Vshunt + mean()) / 2.0L;
        }
    } else {
        // The proposed text is the reading expected for the ideal step, divided by the factor in
        // use before the calibration.
        const ext def = (r.Videal / A() + MO() + r.Vstart) / f0;
        auto [ok, v] = AskReading("Shunt calibration, ShuntCalValue", GenFmt(ShownReading(def), 4, 4));
        r.Vshunt = 0;
        if (ok) {
            r.Vshunt = static_cast<ext>(A()) * v - MO();
            if (m.StrainMode)
                r.Vshunt = FromStrain(r.Vshunt);
        }
        BridgeVShuntValueLabel.Caption = "Vshunt: " + GenFmt(ShownReading(r.Vshunt), 4, 4) + RangeUnitLabel.Caption;
        BridgeVShuntValueLabel.Visible = true;
        // Cleared only after the label is written, because FromStrain and ShownReading above still
        // need the mode and both factors. The saved copy brings them back later.
        m.StrainMode = 0;
        m.StoredGaugeFactor = 0.0f;
        m.StoredBridgeScale = 0.0f;
    }
    m.ShuntOn = 0;
    ShuntCalSpeedButton.Checked = false;
    ShuntCalRev2SpeedButton.Checked = false;
    SendToModule(0);
    WaitWithMessages(1000);
    // The start value averaged again with the shunt off.
    if (hardware)
        for (int i = 0; i < 5; ++i) {
            // The readings after the shunt are folded into the one taken before it, with the same
            // halving weights.
            r.Vstart = (r.Vstart + mean()) / 2.0L;
            WaitWithMessages(100);
        }
}

bool TChannelSetupLogic::ShuntCorrection(const TShuntRun& r, ext& correction, ext& stepOut, ext& a2Out,
                                         int& finalWait)
{
    // A shunted value out of range stops. The correction is the ideal step
    // over the measured one; a factor outside 0.99 to 10 means the resistors
    // or the measurement are wrong.
    if (r.Vshunt > r.Upper || r.Vshunt < r.Lower) {
        Ask(TChannelSetupDialogs::mbMessage,
            MsgOr("strShuntCalOutOfRange", "Shunt cal measurement value is out of range."));
        return false;
    }
    // Read while the module still has its measuring range; CorrectExcitation needs the gain that
    // belongs to this step, after the module was restored.
    const ext a2 = A();
    const ext step = r.Vshunt - r.Vstart;
    // An ideal step of 0.873 and a measured one of 0.864 give 1.0104, stored as 1.01. A step of
    // zero gives no finite number and ends without a message, while a falling output gives a
    // negative factor and meets the message below.
    ext c = r.Videal / step;
    if (!std::isfinite(static_cast<double>(c)))
        return false;
    if (c < 0.99L || c > 10.0L) {
        Ask(TChannelSetupDialogs::mbMessage,
            MsgOr("strBridgeCorrFactorNotPossible",
                  "BridgeCorrectionFactor < 1 not possible, please check BridgeR-,ShuntR- and measurement values."));
        return false;
    }
    // Values from 0.99 up to 1.0001 count as measuring noise around 1.
    if (c < 1.0001L)
        c = 1.0L;
    c = static_cast<ext>(Round(c * 1000.0L)) / 1000.0L;
    // The results are handed over only here, so after a refusal the caller keeps its starting
    // values.
    correction = c;
    stepOut = step;
    a2Out = a2;
    finalWait = 300;
    return true;
}

} // namespace kv
