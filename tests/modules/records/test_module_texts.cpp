// Module descriptions, short texts and the range and filter lists, with the
// decimal point and with a decimal comma.
#include <gtest/gtest.h>

#include "modules/records/DaqModules.h"
#include "modules/records/ModuleTestUtil.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

namespace {

// The address is passed explicitly because it decides whether there is a text: with -1 the full
// descriptions come out empty. The filter is an index for most types here but a code such as 127
// or 116 for type 5.
TVoskModule Module(int type, int address, int range, int filter)
{
    TVoskModule m;
    m.ModuleType = static_cast<int16_t>(type);
    m.Address = static_cast<int16_t>(address);
    m.Range = static_cast<uint8_t>(range);
    m.Filter = static_cast<uint8_t>(filter);
    return m;
}

// Runs the body with each decimal separator, '.' restored afterwards.
class ModuleTexts : public ::testing::TestWithParam<char> {
protected:
    // The separator is global state. TearDown runs even after a failed ASSERT, so the plain tests
    // at the end of the file, which expect a decimal point, do not depend on how these ended.
    void SetUp() override { SetDecimalSeparator(GetParam()); }
    void TearDown() override { SetDecimalSeparator('.'); }
    // The expected text with the decimal points that are numbers' turned
    // into the separator: such points are marked '#'.
    static std::string D(std::string s)
    {
        // Points that belong to fixed text stay as they are, such as those in "freq.:" or "0.04
        // Hz". "7#5 mV/V" becomes "7.5 mV/V" or "7,5 mV/V".
        for (char& c : s)
            if (c == '#')
                c = GetParam();
        return s;
    }
};

// The list starts with a stale line, so a comparison with the expected lines also proves that
// CopyToMemo clears its target.
std::vector<std::string> Lines(const TVoskModule& m)
{
    TStringListTarget memo;
    memo.Add("old line");
    m.CopyToMemo(memo);
    return memo.Items;
}

// Returns the list and, on request, the unit and the displayed text. That text need not be one of
// the items: with a fine gain or a custom range it shows the effective value. The stale item and
// the stale unit prove that both are overwritten, even where the new unit is empty.
std::vector<std::string> RangeItems(const TVoskModule& m, std::string* unit = nullptr, std::string* text = nullptr)
{
    TStringListTarget combo;
    combo.Add("old");
    std::string u = "old";
    m.SetRangeCombo(combo, u);
    if (unit)
        *unit = u;
    if (text)
        *text = combo.Text();
    return combo.Items;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Separators, ModuleTexts, ::testing::Values('.', ','));

TEST_P(ModuleTexts, OneLineAndMemoDescriptions)
{
    // A row with a line but no memo skips the memo check. When both are empty the memo is still
    // checked, and has to come back cleared.
    struct Case {
        const char* what;
        TVoskModule m;
        std::string line;
        std::vector<std::string> memo;
    };
    std::vector<Case> cases;

    // The hex form is lower case without padding, so 31 is 1f. The memo keeps "; " at the end of
    // its address line, while the one-line form puts " ; " between address and name.
    TVoskModule a = Module(0, 31, 2, 1);
    a.SerialNumber = "S123";
    a.Revision = "202";
    a.RemoteMode = 1;
    cases.push_back({"voltage", a,
                     "Address 31 (1f hex) ; VYRP-V; Range: 5 V; Filter: 10 kHz; SNr: S123; Rev: 202; in remote mode",
                     {"Address 31 (1f hex); ", "VYRP-V", "Range: 5 V", "Filter: 10 kHz", "SNr: S123", "Rev: 202",
                      "in remote mode"}});

    // The fixed module stops after its name: no range, filter or remote state follows.
    cases.push_back({"not programmable", Module(1, 3, 0, 0), "Address 3 (3 hex) ; VYRN-POT Not programmable",
                     {"Address 3 (3 hex); ", "VYRN-POT", "Not programmable"}});

    // The range text includes the fine gain: 50 pC*s / 3 = 16.67. The highpass is worded
    // differently in the two outputs, "1 Hz HP" in the line and a full label in the memo.
    TVoskModule c = Module(23, 10, 1, 2);
    c.Integration = 1;
    c.ChargeGain = 3.0f;
    c.Highpass = 1;
    cases.push_back({"charge", c,
                     D("Address 10 (a hex) ; VYRP-CHARGE-A; Range: 16#67 pC*s; Filter: 3 kHz; 1 Hz HP; Charge input; "
                       "Single integration; in local mode"),
                     {"Address 10 (a hex); ", "VYRP-CHARGE-A", D("Range: 16#67 pC*s"), "Filter: 3 kHz",
                      "Highpass cuttoff freq.: 1 Hz", "Charge input", "Single integration", "in local mode"}});

    TVoskModule d = Module(26, 2, 2, 0);
    d.Coupling = 1;
    d.RemoteMode = 1;
    cases.push_back({"frequency", d,
                     D("Address 2 (2 hex) ; VYRP-FREQ-A; Range: 20 kHz; Filter: 200 kHz; DC coupling; Slow output "
                       "filter; Trigger:0#013 V; in remote mode"),
                     {"Address 2 (2 hex); ", "VYRP-FREQ-A", "Range: 20 kHz", "Filter: 200 kHz", "DC coupling",
                      "Slow output filter", D("Trigger: 0#013 V"), "in remote mode"}});

    // Range 204 stands for the custom range, whose field holds the value per output volt: 1.5 * 5
    // = 7.5 mV/V at 5 V excitation.
    TVoskModule e = Module(24, 0x21, 204, 0);
    e.Revision = "202";
    e.CustomRange = 1.5f;
    e.OutputOffset = 2.5f;
    e.ZeroOffset = -1.25f;
    e.FilterType = 1;
    e.ShuntOn = 1;
    cases.push_back({"bridge 24", e,
                     D("Address 33 (21 hex) ; VYRP-BRIDGE-A; Range: 7#5 mV/V; Filter: 20 kHz; ExcVoltage: 5 V; "
                       "Output offset: 2#5 %; Bridge zero offset: -1#25 %; Bridge config: Full bridge Shunt1; "
                       "Filter: Butterworth; Short: off; Shunt: on; Rev: 202; in local mode"),
                     {"Address 33 (21 hex); ", "VYRP-BRIDGE-A", D("Range: 7#5 mV/V"), "Filter: 20 kHz",
                      "ExcVoltage: 5 V", D("Output offset: 2#5 %"), D("Bridge zero offset: -1#25 %"),
                      "Bridge config: Full bridge Shunt1", "Filter: Butterworth", "Short: off", "Shunt: on",
                      "Rev: 202", "in local mode"}});

    // Revision 100 leaves out the two offset entries and names the bridge by its fixed 350 ohm.
    // The 20 mV/V of range 1 apply to 5 V, so 10 V excitation gives 10 mV/V.
    TVoskModule e1 = Module(24, 1, 1, 1);
    e1.Revision = "100";
    e1.BridgeMode = 3;
    e1.ExcVoltage = 10.0f;
    cases.push_back({"bridge 24 revision 100", e1,
                     "Address 1 (1 hex) ; VYRP-BRIDGE-A; Range: 10 mV/V; Filter: 5 kHz; ExcVoltage: 10 V; Bridge "
                     "config: Quarter bridge 350 ohm; Filter: Bessel; Short: off; Shunt: off; Rev: 100; in local mode",
                     {}});

    // Half the excitation doubles the range, from 10 to 20 mV/V. Unlike type 24, this type names
    // its shunt with the resistance, which the memo puts on a line of its own.
    TVoskModule f = Module(31, 254, 3, 2);
    f.BridgeMode = 2;
    f.ExcVoltage = 2.5f;
    f.ShuntType = 1;
    f.ShortOn = 1;
    f.Revision = "300";
    f.RemoteMode = 1;
    cases.push_back({"bridge 31", f,
                     D("Address 254 (fe hex) ; VYRP-BRIDGE-B; Range: 20 mV/V; Filter: 30 kHz; ExcVoltage: 2#5 V; "
                       "Output offset: 0 %; Bridge zero offset: 0 %; Bridge config: Quarter 3wire 120 ohm; Shunt1 "
                       "59#88 kohm; Filter: Bessel; Short: on; Shunt: off; Rev: 300; in remote mode"),
                     {"Address 254 (fe hex); ", "VYRP-BRIDGE-B", "Range: 20 mV/V", "Filter: 30 kHz",
                      D("ExcVoltage: 2#5 V"), "Output offset: 0 %", "Bridge zero offset: 0 %",
                      "Bridge config: Quarter 3wire 120 ohm", D("Shunt type: Shunt1 59#88 kohm"), "Filter: Bessel",
                      "Short: on", "Shunt: off", "Rev: 300", "in remote mode"}});

    // In voltage mode the range turns into plain millivolts, 100 mV/V * 5 V = 500 mV, and the
    // excitation and offset entries disappear. A remote mode other than 0 or 1 prints neither
    // "local" nor "remote".
    TVoskModule f2 = Module(31, 5, 0, 0);
    f2.BridgeMode = 255;
    f2.RemoteMode = 9;
    cases.push_back({"bridge 31 voltage", f2,
                     "Address 5 (5 hex) ; VYRP-BRIDGE-B; Range: 500 mV; Filter: off; Bridge config: Voltage; Filter: "
                     "Bessel; Short: off; Shunt: off",
                     {}});

    // Shunt type 4 takes both the shunt and the bridge resistance from the third entries, so 12500
    // ohm shows as 12.5 kohm beside a 1000 ohm bridge.
    TVoskModule f3 = Module(31, 5, 0, 0);
    f3.ShuntType = 4;
    f3.ShuntRes3 = 12500.0f;
    f3.BridgeRes3 = 1000.0f;
    f3.RemoteMode = 9;
    cases.push_back({"bridge 31 shunt +9V", f3,
                     D("Address 5 (5 hex) ; VYRP-BRIDGE-B; Range: 100 mV/V; Filter: off; ExcVoltage: 5 V; Output "
                       "offset: 0 %; Bridge zero offset: 0 %; Bridge config: Full bridge 1000 ohm; Shunt +9V 12#5 "
                       "kohm; Filter: Bessel; Short: off; Shunt: off"),
                     {}});

    // The custom charge range is printed as stored, with no factor of 5 as the bridge types have.
    TVoskModule g = Module(30, 4, 204, 3);
    g.ChargeRange = 12340.0f;
    g.ChargeOffset = 12.5f;
    g.ChargeFilterType = 1;
    g.HighpassOn = 1;
    g.RemoteMode = 2;
    cases.push_back({"charge custom", g,
                     D("Address 4 (4 hex) ; VYRP-CHARGE-B; Range: 12340 pC; Filter: 3 kHz; Filter: Butterworth; "
                       "Highpass cuttoff freq.on; Output offset: 12#5 %; Short: off"),
                     {"Address 4 (4 hex); ", "VYRP-CHARGE-B", "Range: 12340 pC", "Filter: 3 kHz",
                      "Filter: Butterworth", "Highpass cuttoff freq.on", D("Output offset: 12#5 %"), "Short: off"}});

    // With a fixed range the memo line has no unit while the one-line form adds "pC". Isolation 0
    // is what prints "isolation: on"; the row above leaves the field at its default and gets no
    // such entry.
    TVoskModule g2 = Module(30, 4, 2, 3);
    g2.Isolation = 0;
    g2.ChargeShort = 1;
    g2.RemoteMode = 2;
    cases.push_back({"charge fixed", g2,
                     "Address 4 (4 hex) ; VYRP-CHARGE-B; Range: 40000 pC; Filter: 3 kHz; Filter: Bessel; Highpass "
                     "cuttoff freq.off; Output offset: 0 %; Short: on; isolation: on",
                     {"Address 4 (4 hex); ", "VYRP-CHARGE-B", "Range: 40000", "Filter: 3 kHz", "Filter: Bessel",
                      "Highpass cuttoff freq.off", "Output offset: 0 %", "Short: on", "isolation: on"}});

    // Filter 127 is a code of this type and means 20 kHz. The two spaces in "5000  mV" are part of
    // the range text.
    TVoskModule h = Module(5, 1, 0, 127);
    h.OverflowMode = 1;
    cases.push_back({"charge 5", h,
                     "Address 1 (1 hex) ; VYRP-CHARGE; Range: 5000  mV; Filter: 20 kHz; ICP input; Input overflow; in "
                     "local mode",
                     {}});

    // The input range text ends in a space, which is kept in both outputs.
    TVoskModule i = Module(8, 1, 0, 0);
    i.FreqInputRange = 1;
    cases.push_back({"frequency 8", i,
                     "Address 1 (1 hex) ; VYRP-FREQ; Range: 200 kHz; Filter: 200 kHz; 300 V ; in local mode",
                     {"Address 1 (1 hex); ", "VYRP-FREQ", "Range: 200 kHz", "Filter: 200 kHz", "300 V ",
                      "in local mode"}});

    // Unipolar adds a word but leaves the range text at 50 V. The spelling of that word has to
    // match the output exactly.
    TVoskModule j = Module(35, 1, 0, 0);
    j.CouplingAC = 1;
    j.Unipolar = 1;
    cases.push_back({"voltage 35", j,
                     "Address 1 (1 hex) ; VYRP-V-B; Range: 50 V; Filter: 200 kHz; AC coupling; Uniploar; in local mode",
                     {}});

    // The highpass value is fixed text, so its point stays even with a decimal comma.
    TVoskModule k = Module(9, 1, 1, 0);
    k.CurrentSource = 1;
    k.Highpass = 1;
    cases.push_back({"acceleration", k,
                     D("Address 1 (1 hex) ; VYRP-ACC; Range: 1667 mV; Filter: 300 kHz; 8mA current source; Highpass "
                       "cuttoff freq.: 0.04 Hz; in local mode"),
                     {}});

    cases.push_back({"no address", Module(0, -1, 0, 0), "", {}});

    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        EXPECT_EQ(tc.m.CopyToString(), tc.line);
        if (!tc.memo.empty() || tc.line.empty()) {
            EXPECT_EQ(Lines(tc.m), tc.memo);
        }
    }
}

TEST_P(ModuleTexts, ShortTexts)
{
    struct Case {
        const char* what;
        TVoskModule m;
        std::string text;
    };
    std::vector<Case> cases;
    // Takes the module by value, so a row can change its own copy within one expression.
    auto with = [](TVoskModule m, auto set) { set(m); return m; };
    // Types 0 and 31 need an address and show "-" without one. The negative types below have a
    // text at address -1 too, and then "-" stands for a missing range.
    cases.push_back({"no address", Module(0, -1, 2, 1), "-"});
    cases.push_back({"no address 31", Module(31, -1, 2, 1), "-"});
    cases.push_back({"-2 no range", Module(-2, -1, 0, 0), "-"});
    cases.push_back({"-2 50 V", Module(-2, -1, 1, 2), "50 V"});
    // With a shunt chosen its name replaces the range text; the filter still follows for types
    // that have one.
    cases.push_back({"-2 shunt", with(Module(-2, -1, 1, 0), [](TVoskModule& m) { m.CurrentShunt = 2; }), "SHUNT 2"});
    cases.push_back({"0", Module(0, 1, 2, 1), "5 V .. 10 kHz"});
    cases.push_back({"0 shunt 1", with(Module(0, 1, 2, 1), [](TVoskModule& m) { m.CurrentShunt = 1; }),
                     "SHUNT 1 .. 10 kHz"});
    cases.push_back({"34 shunt 2", with(Module(34, 1, 2, 0), [](TVoskModule& m) { m.CurrentShunt = 2; }),
                     "SHUNT 2 .. 300 kHz"});
    // Limits are rounded to whole degrees, with halves going to the even neighbour: 99.5 gives
    // 100, and in the next rows 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
    cases.push_back({"-5", with(Module(-5, -1, 1, 0), [](TVoskModule& m) { m.SpecLow = -20.4f; m.SpecHigh = 99.5f; }),
                     "TC K: -20..100 °C"});
    cases.push_back({"-5 type J", with(Module(-5, -1, 1, 0), [](TVoskModule& m) {
                         m.TcType = 1; m.SpecLow = 0.5f; m.SpecHigh = 1.5f; }), "TC J: 0..2 °C"});
    cases.push_back({"-24", with(Module(-24, -1, 1, 0), [](TVoskModule& m) { m.SpecLow = 2.5f; m.SpecHigh = 3.5f; }),
                     "2..4 °C"});
    cases.push_back({"-12", with(Module(-12, -1, 1, 0), [](TVoskModule& m) { m.ExcVoltage = 2.5f; }), "10 mV/V"});
    cases.push_back({"-14 charge", with(Module(-14, -1, 2, 0), [](TVoskModule& m) { m.InputMode = 1; }), "500  pC"});
    cases.push_back({"24 voltage", with(Module(24, 1, 0, 0), [](TVoskModule& m) { m.BridgeMode = 255; }),
                     "250 mV .. 20 kHz"});
    // Strain is mV/V times 2000 at gauge factor 2, so the 5 mV/V range reads 10000 um/m. In the
    // next row a bridge factor of 1.1 makes it 11000, and the star marks that a factor is applied.
    cases.push_back({"24 strain", with(Module(24, 1, 3, 0), [](TVoskModule& m) { m.StrainMode = 1; }),
                     "10000 um/m .. 20 kHz"});
    cases.push_back({"24 strain factor", with(Module(24, 1, 3, 0), [](TVoskModule& m) {
                         m.StrainMode = 1; m.StoredBridgeFactor = 1.1f; }), "11000 um/m* .. 20 kHz"});
    // 0.123 * 5 is 0.615 mV/V at 5 V, and half the excitation doubles it to 1.23.
    cases.push_back({"31 custom mV/V", with(Module(31, 1, 204, 1), [](TVoskModule& m) {
                         m.CustomRange = 0.123f; m.ExcVoltage = 2.5f; }), D("1#23 mV/V .. 100 kHz")});
    cases.push_back({"2", with(Module(2, 1, 1, 0), [](TVoskModule& m) { m.ExcVoltage = 2.5f; }), "4 mV/V .. 20 kHz"});
    cases.push_back({"5", Module(5, 1, 0, 116), "5000  mV .. 10 kHz"});
    // 5000 / 3 is shown as 1666.7, with one decimal, where the smaller 16.67 in the long
    // description keeps two.
    cases.push_back({"23", with(Module(23, 1, 1, 2), [](TVoskModule& m) { m.ChargeGain = 3.0f; }),
                     D("1666#7 pC .. 3 kHz")});
    cases.push_back({"23 ICP double", with(Module(23, 1, 0, 0), [](TVoskModule& m) {
                         m.InputMode = 1; m.Integration = 2; }), D("0#5 mV*s2 .. 50 kHz")});
    cases.push_back({"30 custom", with(Module(30, 1, 204, 0), [](TVoskModule& m) { m.ChargeRange = 2500; }),
                     "2500 pC .. 100 kHz"});
    cases.push_back({"30", Module(30, 1, 6, 8), "100 pC .. 10 Hz"});
    // Types 1 and 3 have no filter, so the " .. " part is dropped altogether.
    cases.push_back({"1 no filter", Module(1, 1, 0, 0), "0-100%"});
    cases.push_back({"3 no filter", Module(3, 1, 1, 0), "-100..200 °C"});
    // A type without ranges or filters: the neutral texts.
    cases.push_back({"10", Module(10, 1, 0, 0), "- .. -"});
    for (const Case& c : cases)
        EXPECT_EQ(c.m.ShortCopyToString(), c.text) << c.what;
}

TEST_P(ModuleTexts, RangeLists)
{
    std::string unit, text;
    TVoskModule s1 = Module(0, 1, 4, 0);
    s1.CurrentShunt = 1;
    // Ranges that do not exist with the shunt stay in the list as N/A. Removing them would shift
    // the positions, and an item's position is the range number.
    EXPECT_EQ(RangeItems(s1, &unit), (std::vector<std::string>{"N/A", "N/A", "N/A", "20 mA", "2 mA", D("0#2 mA")}));
    EXPECT_EQ(unit, "");
    s1.CurrentShunt = 2;
    EXPECT_EQ(RangeItems(s1), (std::vector<std::string>{"N/A", "N/A", "N/A", "10 A", "1 A", D("0#1 A")}));
    TVoskModule s34 = Module(34, 1, 0, 0);
    s34.CurrentShunt = 1;
    std::vector<std::string> items = RangeItems(s34);
    // ASSERT, because items up to 11 are read below.
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[4], "N/A");
    EXPECT_EQ(items[5], "20 mA");
    EXPECT_EQ(items[11], D("0#4 mA"));

    TVoskModule b2 = Module(2, 1, 0, 0);
    // The millivolts in brackets are the range times 5 V, so 5 mV/V is 25 mV. They are fixed text
    // and keep the decimal point with either separator.
    EXPECT_EQ(RangeItems(b2), (std::vector<std::string>{"5 mV/V (25 mV)", "2 mV/V (10 mV)", "1 mV/V (5 mV)",
                                                         D("0#5 mV/V (2.5 mV)"), D("0#2 mV/V (1 mV)"),
                                                         D("0#1 mV/V (0.5 mV)")}));
    TVoskModule c5 = Module(5, 1, 0, 0);
    EXPECT_EQ(RangeItems(c5), (std::vector<std::string>{"5000  mV", "500  mV", "50  mV", "5  mV"}));

    TVoskModule c23 = Module(23, 1, 0, 0);
    c23.InputMode = 1;
    c23.Integration = 1;
    // For this type the unit goes to its own output and the items end in a space. Input mode 1
    // offers four ranges, the charge mode below five.
    EXPECT_EQ(RangeItems(c23, &unit), (std::vector<std::string>{"50 ", "5 ", D("0#5 "), D("0#05 ")}));
    EXPECT_EQ(unit, "mV*s");
    c23.InputMode = 0;
    c23.Integration = 0;
    c23.Range = 1;
    c23.ChargeGain = 2.0f;
    // The list shows the ranges without fine gain, while the displayed text divides the chosen
    // one: 5000 / 2 = 2500.
    EXPECT_EQ(RangeItems(c23, &unit, &text),
              (std::vector<std::string>{"50000 ", "5000 ", "500 ", "50 ", "5 "}));
    EXPECT_EQ(unit, "pC");
    EXPECT_EQ(text, "2500 ");

    TVoskModule v24 = Module(24, 1, 0, 0);
    v24.BridgeMode = 255;
    v24.Revision = "100";
    // Old firmware has the unit inside the items, new firmware plain numbers. The separate unit is
    // " mV" in both cases, so a caller cannot tell the two forms apart by it.
    EXPECT_EQ(RangeItems(v24, &unit),
              (std::vector<std::string>{"250 mV", "100 mV", "50 mV", "25 mV", "10 mV", "5 mV"}));
    EXPECT_EQ(unit, " mV");
    v24.Revision = "202";
    EXPECT_EQ(RangeItems(v24, &unit), (std::vector<std::string>{"250 ", "100 ", "50 ", "25 ", "10 ", "5 "}));
    EXPECT_EQ(unit, " mV");

    TVoskModule f24 = Module(24, 1, 0, 0);
    f24.StoredBridgeFactor = 1.2f;
    // The factor applies to the items themselves: 50 * 1.2 = 60 at the top and 1 * 1.2 = 1.2 at
    // the bottom.
    items = RangeItems(f24, &unit);
    EXPECT_EQ(items[0], "60 mV/V*");
    EXPECT_EQ(items[5], D("1#2 mV/V*"));
    EXPECT_EQ(unit, " mV/V*");

    TVoskModule s31 = Module(31, 1, 204, 0);
    s31.StrainMode = 1;
    s31.CustomRange = 0.3f;
    items = RangeItems(s31, &unit, &text);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "200000 ");
    EXPECT_EQ(items[9], "200 ");
    EXPECT_EQ(unit, " um/m");
    // 0.3 * 5 is 1.5 mV/V, and times 2000 it is 3000 um/m. With strain mode off the same field
    // shows as 1.5.
    EXPECT_EQ(text, "3000 ");
    s31.StrainMode = 0;
    RangeItems(s31, &unit, &text);
    EXPECT_EQ(text, D("1#5 "));

    TVoskModule c30 = Module(30, 1, 204, 0);
    c30.ChargeRange = 1234.5f;
    items = RangeItems(c30, &unit, &text);
    EXPECT_EQ(items.front(), "1000000 ");
    EXPECT_EQ(items.back(), "100 ");
    EXPECT_EQ(unit, "pC");
    // The custom value appears as the text only; the list itself keeps its fixed ranges.
    EXPECT_EQ(text, D("1234#5 "));

    // Types without ranges give an empty list.
    EXPECT_TRUE(RangeItems(Module(22, 1, 0, 0), &unit).empty());
}

TEST(ModuleLists, SelectionAndFilterList)
{
    TStringListTarget combo;
    TVoskModule m = Module(0, 1, 5, 3);
    std::string unit;
    m.SetRangeCombo(combo, unit);
    EXPECT_EQ(combo.ItemIndex(), 5);
    EXPECT_EQ(combo.Text(), "0.01 V");
    m.Range = 9;   // a range the table does not have selects no item
    // Moves the selection alone and does not rebuild the items.
    m.SelectRangeItem(combo);
    EXPECT_EQ(combo.ItemIndex(), -1);

    TStringListTarget filters;
    filters.Add("kept");
    // Appends to the list, where SetRangeCombo clears it first. The selection is set to the filter
    // number 3 without counting the item already there, so number and position agree only if the
    // list starts empty.
    m.SetFilterCombo(filters);
    EXPECT_EQ(filters.Items, (std::vector<std::string>{"kept", "50 kHz", "10 kHz", "1 kHz", "100 Hz", "10 Hz"}));
    EXPECT_EQ(filters.ItemIndex(), 3);

    TStringListTarget alt;
    // The flag switches to a second filter table: number 1 is 12 kHz instead of 10, and number 3
    // is 3 kHz instead of 100 Hz.
    m.SetFilterCombo(alt, true);
    EXPECT_EQ(alt.Items[1], "12 kHz");
    EXPECT_EQ(m.GetFilterString(true), "3 kHz");

    TVoskModule c5 = Module(5, 1, 0, 116);
    TStringListTarget f5;
    c5.SetFilterCombo(f5);
    // Type 5 stores filter codes, which have to be translated to positions: 127, 116, 99 and 15
    // are items 0 to 3.
    EXPECT_EQ(f5.ItemIndex(), 1);
    c5.Filter = 50;
    c5.SetDefaultFilter(f5);
    EXPECT_EQ(f5.ItemIndex(), 1);   // an unknown code leaves the selection
    EXPECT_EQ(c5.GetFilterString(), "");
    for (auto [code, index] : {std::pair{127, 0}, {99, 2}, {15, 3}}) {
        c5.Filter = static_cast<uint8_t>(code);
        c5.SetDefaultFilter(f5);
        EXPECT_EQ(f5.ItemIndex(), index);
    }
    // A filter the table does not have shows as unknown, with its index,
    // and selects no item.
    TVoskModule wild = Module(0, 1, 0, 40);
    EXPECT_EQ(wild.GetFilterString(), "Unknown (40)");
    TStringListTarget wildFilters;
    wild.SetFilterCombo(wildFilters);
    EXPECT_EQ(wildFilters.ItemIndex(), -1);
}

// A zero fine gain makes the division for the range text fail. The texts end at that point, and
// the failure is reported instead of reaching the caller.
TEST(ModuleLists, FailureKeepsWhatWasBuilt)
{
    ReportCollector reports;
    TVoskModule m = Module(23, 1, 0, 0);
    m.ChargeGain = 0.0f;
    EXPECT_EQ(m.CopyToString(), "Address 1 (1 hex) ; VYRP-CHARGE-A");
    std::vector<std::string> lines = Lines(m);
    EXPECT_EQ(lines, (std::vector<std::string>{"Address 1 (1 hex); ", "VYRP-CHARGE-A"}));
    // The undivided range number is already in place when the gain step fails; the unit and the
    // filter never follow.
    EXPECT_EQ(m.ShortCopyToString(), "50000 ");
    // One report for each of the three calls above, in call order, each naming its own method.
    ASSERT_EQ(reports.Messages().size(), 3u);
    EXPECT_NE(reports.Messages()[0].find("VoskModule.CopyToString"), std::string::npos);
    EXPECT_NE(reports.Messages()[1].find("VoskModule.CopyToMemo"), std::string::npos);
    EXPECT_NE(reports.Messages()[2].find("VoskModule.ShortCopyToString"), std::string::npos);
}
