// The module type table. The rows below are the single source of every
// column; the columns of the header are derived from them at compile time.
#include "modules/records/DaqModuleTypes.h"

namespace kv {

namespace {

// Answers, for a module type code, what the module is called, which quantity and units it has and
// which ranges and filters it offers, and holds similar small lists for shunts and thermocouple
// types. A row describes one type; Column runs a lambda over the rows and turns them into parallel
// arrays, filling gaps with placeholders on the way. The lookup functions at the end check the
// code and column, then index those arrays with the code plus 24, and return a fallback when a
// check does not hold. That arithmetic needs the rows in code order without gaps, which a
// static_assert enforces. All the data is constant, so the lookups need no set-up and no order of
// calls.
struct TRangeDef {
    const char* Name = nullptr;   // nullptr: placeholder column
    float Gain = 0.0f;
    float Offset = 0.0f;
};

// The rows fill these fields by position, so a field added in the middle shifts the values after
// it in each row. Ranges and filters left out of a row's braces get a null name, which the column
// lambdas later replace. RangeCount is kept apart from the number of listed ranges and can differ
// from it: VYRP-CHARGE-A lists six entries but counts five, and VYRP-AAF lists five but counts
// none.
struct TTypeRow {
    int Code;
    const char* Name;
    int32_t RangeCount;
    const char* Quantity;
    const char* ChannelUnit;
    const char* ModuleUnit;
    float PlaceholderGain;        // gain of the columns no range is listed for
    TRangeDef Ranges[kRangeColumns];
    int32_t FilterCount;
    const char* Filters[kFilterColumns];
    const char* AltFilters[kFilterColumns];   // all nullptr: same as Filters
};

// This text cannot serve as a test for a missing entry, because some rows use it as a real one:
// VYRN-AIN has one range and one filter, both named "-". The counts tell how many entries a type
// offers.
constexpr const char* kPlaceholderName = "-";

// Where a range is written as "low..high", the gain is a tenth of the span and the offset is the
// negated midpoint. For "-30..170 °C" the span is 200 and the midpoint 70, which gives 20 and -70;
// for "-50..600 °C" it gives 65 and -275. The plain voltage ranges have a fifth of the named value
// and no offset, so "50 V" has gain 10. Gains follow the module unit: VYRP-ACC in V has 1 for
// "5000 mV", while VYRP-ACC-A in mV has 1000. A changed range needs its name, gain and offset
// changed together.
constexpr TTypeRow kRows[kModuleTypeRows] = {
    {-24, "VYRN-RTD-SPEC", 1, "T", "°C", "°C", 1.0f,
     {{"custom", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {-23, "VYRN-RTD-3", 1, "T", "°C", "°C", 1.0f,
     {{"-50..600 °C", 65.0f, -275.0f}},
     1, {"-"}, {}},
    {-22, "VYRN-RTD-2", 1, "T", "°C", "°C", 1.0f,
     {{"-100..200 °C", 30.0f, -50.0f}},
     1, {"-"}, {}},
    {-21, "VYRN-DIFF", 1, "U", "V", "V", 1.0f,
     {{"50 V", 10.0f, 0.0f}},
     1, {"-"}, {}},
    {-20, "VYRN-POS", 1, "-", "-", "-", 1.0f,
     {{"5 V", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {-19, "VYRN-AIN", 1, "U", "V", "V", 1.0f,
     {{"-", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {-18, "VYRN-TRQ", 1, "-", "-", "V", 1.0f,
     {{"5 V", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {-17, "VYRN-POT", 1, "-", "-", "%", 1.0f,
     {{"100 %", 10.0f, -50.0f}},
     1, {"100 Hz"}, {}},
    {-16, "VYRN-FREQ", 1, "f", "kHz", "V", 1.0f,
     {{"5 V", 1.0f, 0.0f}},
     1, {"*"}, {}},
    {-15, "VYRN-KISTLER", 1, "-", "-", "V", 1.0f,
     {{"5 V", 1.0f, 0.0f}},
     1, {"*"}, {}},
    {-14, "VYRN-CHARGE", 4, "-", "-", "mV", -1.0f,
     {{"5000 ", 1.0f, 0.0f}, {"500 ", 0.1f, 0.0f}, {"50 ", 0.01f, 0.0f}, {"5 ", 0.001f, 0.0f}},
     5, {"30 kHz", "20 kHz", "10 kHz", "5 kHz", "1 kHz"}, {}},
    {-13, "VYRN-BRIDGE-M", 6, "-", "-", "mV/V", 1.0f,
     {{"25 mV", 1.0f, 0.0f}, {"10 mV", 0.4f, 0.0f}, {"5 mV", 0.2f, 0.0f}, {"2.5 mV", 0.1f, 0.0f}, {"1 mV", 0.04f, 0.0f}, {"0.5 mV", 0.02f, 0.0f}},
     4, {"5 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {-12, "VYRN-BRIDGE", 6, "-", "-", "mV/V", 1.0f,
     {{"25 mV", 1.0f, 0.0f}, {"10 mV", 0.4f, 0.0f}, {"5 mV", 0.2f, 0.0f}, {"2.5 mV", 0.1f, 0.0f}, {"1 mV", 0.04f, 0.0f}, {"0.5 mV", 0.02f, 0.0f}},
     4, {"5 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {-11, "VYRN-RTD-1", 1, "T", "°C", "°C", 1.0f,
     {{"-30..170 °C", 20.0f, -70.0f}},
     1, {"10 Hz"}, {}},
    {-10, "VYRN-THERM-5", 1, "T", "°C", "°C", 1.0f,
     {{"TC J:-100..760 °C", 86.0f, -330.0f}},
     1, {"4 Hz"}, {}},
    {-9, "VYRN-THERM-4", 1, "T", "°C", "°C", 1.0f,
     {{"TC K:-100..1350 °C", 145.0f, -625.0f}},
     1, {"4 Hz"}, {}},
    {-8, "VYRN-THERM-3", 1, "T", "°C", "°C", 1.0f,
     {{"TC K:0..1000 °C", 100.0f, -500.0f}},
     1, {"4 Hz"}, {}},
    {-7, "VYRN-THERM-2", 1, "T", "°C", "°C", 1.0f,
     {{"TC K:-30..370 °C", 40.0f, -170.0f}},
     1, {"4 Hz"}, {}},
    {-6, "VYRN-THERM-1", 1, "T", "°C", "°C", 1.0f,
     {{"TC K:-30..170 °C", 20.0f, -70.0f}},
     1, {"4 Hz"}, {}},
    {-5, "VYRN-THERM-SPEC", 1, "T", "°C", "°C", 1.0f,
     {{"custom", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {-4, "VYRN-DMM-S", 6, "U", "V", "V", 1.0f,
     {{"1000 V", 200.0f, 0.0f}, {"400 V", 80.0f, 0.0f}, {"200 V", 40.0f, 0.0f}, {"100 V", 20.0f, 0.0f}, {"40 V", 8.0f, 0.0f}, {"10 V", 2.0f, 0.0f}},
     4, {"10 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {-3, "VYRN-DMM", 6, "U", "V", "V", 1.0f,
     {{"1000 V", 200.0f, 0.0f}, {"400 V", 80.0f, 0.0f}, {"200 V", 40.0f, 0.0f}, {"100 V", 20.0f, 0.0f}, {"40 V", 8.0f, 0.0f}, {"10 V", 2.0f, 0.0f}},
     4, {"10 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {-2, "VYRN-V", 6, "U", "V", "V", 1.0f,
     {{"50 V", 10.0f, 0.0f}, {"10 V", 2.0f, 0.0f}, {"5 V", 1.0f, 0.0f}, {"1 V", 0.2f, 0.0f}, {"0.1 V", 0.02f, 0.0f}, {"0.01 V", 0.002f, 0.0f}},
     4, {"10 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {-1, "Direct", 1, "U", "V", "V", 1.0f,
     {{"5 V", 1.0f, 0.0f}},
     1, {"-"}, {}},
    {0, "VYRP-V", 6, "U", "V", "V", 1.0f,
     {{"50 V", 10.0f, 0.0f}, {"10 V", 2.0f, 0.0f}, {"5 V", 1.0f, 0.0f}, {"1 V", 0.2f, 0.0f}, {"0.1 V", 0.02f, 0.0f}, {"0.01 V", 0.002f, 0.0f}},
     5, {"50 kHz", "10 kHz", "1 kHz", "100 Hz", "10 Hz"}, {"50 kHz", "12 kHz", "6 kHz", "3 kHz", "10 Hz"}},
    {1, "VYRN-POT", 1, "-", "-", "%", 1.0f,
     {{"0-100%", 10.0f, -50.0f}},
     0, {}, {}},
    {2, "VYRP-BRIDGE", 6, "-", "-", "mV/V", 1.0f,
     {{"25 mV", 1.0f, 0.0f}, {"10 mV", 0.4f, 0.0f}, {"5 mV", 0.2f, 0.0f}, {"2.5 mV", 0.1f, 0.0f}, {"1 mV", 0.04f, 0.0f}, {"0.5 mV", 0.02f, 0.0f}},
     5, {"20 kHz", "5 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {3, "VYRN-RTD", 3, "T", "°C", "°C", 1.0f,
     {{"-30..170 °C", 20.0f, -70.0f}, {"-100..200 °C", 30.0f, -50.0f}, {"-50..600 °C", 65.0f, -275.0f}},
     0, {}, {}},
    {4, "VYRP-DMM", 6, "U", "V", "V", 1.0f,
     {{"1000 V", 200.0f, 0.0f}, {"400 V", 80.0f, 0.0f}, {"200 V", 40.0f, 0.0f}, {"100 V", 20.0f, 0.0f}, {"40 V", 8.0f, 0.0f}, {"10 V", 2.0f, 0.0f}},
     5, {"20 kHz", "3 kHz", "1 kHz", "100 Hz", "10 Hz"}, {"20 kHz", "12 kHz", "6 kHz", "3 kHz", "10 Hz"}},
    {5, "VYRP-CHARGE", 4, "-", "-", "special", -1.0f,
     {{"5000 ", 1.0f, 0.0f}, {"500 ", 0.1f, 0.0f}, {"50 ", 0.01f, 0.0f}, {"5 ", 0.001f, 0.0f}},
     4, {"20 kHz", "10 kHz", "5 kHz", "1 kHz"}, {}},
    {6, "VYRP-uV", 6, "U", "mV", "mV", 1.0f,
     {{"25 mV", 5.0f, 0.0f}, {"10 mV", 2.0f, 0.0f}, {"5 mV", 1.0f, 0.0f}, {"2.5 mV", 0.5f, 0.0f}, {"1 mV", 0.2f, 0.0f}, {"0.5 mV", 0.1f, 0.0f}},
     5, {"20 kHz", "5 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {7, "VYRP-TRQ", 6, "-", "-", "V", 1.0f,
     {{"A (320..640 mV/V)", 1.0f, 0.0f}, {"B (160..320 mV/V)", 1.0f, 0.0f}, {"C (80..160 mV/V)", 1.0f, 0.0f}, {"D (40..80 mV/V)", 1.0f, 0.0f}, {"E (20..40 mV/V)", 1.0f, 0.0f}, {"F (10..20 mV/V)", 1.0f, 0.0f}},
     5, {"1 kHz", "300 Hz", "100 Hz", "30 Hz", "10 Hz"}, {}},
    {8, "VYRP-FREQ", 6, "f", "kHz", "kHz", 1.0f,
     {{"200 kHz", 20.0f, -100.0f}, {"100 kHz", 10.0f, -50.0f}, {"10 kHz", 1.0f, -5.0f}, {"5 kHz", 0.5f, -2.5f}, {"1 kHz", 0.1f, -0.5f}, {"100 Hz", 0.01f, -0.05f}},
     6, {"200 kHz", "100 kHz", "10 kHz", "5 kHz", "1 kHz", "100 Hz"}, {}},
    {9, "VYRP-ACC", 5, "-", "-", "V", -1.0f,
     {{"5000 mV", 1.0f, 0.0f}, {"1667 mV", 0.33333334f, 0.0f}, {"500 mV", 0.1f, 0.0f}, {"167 mV", 0.033333335f, 0.0f}, {"50 mV", 0.01f, 0.0f}},
     4, {"300 kHz", "100 kHz", "10 kHz", "1 kHz"}, {}},
    {10, "RMX-V8-P", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {11, "RMX-TH8-P", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {12, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {13, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {14, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {15, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {16, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {17, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {18, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {19, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {20, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {21, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {22, "VYRP-AAF", 0, "-", "Hz", "-", 1.0f,
     {{"Range0", 1.0f, 0.0f}, {"Range1", 1.0f, 0.0f}, {"Range2", 1.0f, 0.0f}, {"Range3", 1.0f, 0.0f}, {"Range4", 1.0f, 0.0f}},
     0, {}, {}},
    {23, "VYRP-CHARGE-A", 5, "-", "-", "-", 1.0f,
     {{"50000 ", 10.0f, 0.0f}, {"5000 ", 1.0f, 0.0f}, {"500 ", 0.1f, 0.0f}, {"50 ", 0.01f, 0.0f}, {"5 ", 0.001f, 0.0f}, {"-", 0.001f, 0.0f}},
     5, {"50 kHz", "10 kHz", "3 kHz", "1 kHz", "100 Hz"}, {}},
    {24, "VYRP-BRIDGE-A", 6, "-", "-", "mV/V", 1.0f,
     {{"250 mV", 10.0f, 0.0f}, {"100 mV", 4.0f, 0.0f}, {"50 mV", 2.0f, 0.0f}, {"25 mV", 1.0f, 0.0f}, {"10 mV", 0.4f, 0.0f}, {"5 mV", 0.2f, 0.0f}},
     5, {"20 kHz", "5 kHz", "1 kHz", "100 Hz", "10 Hz"}, {}},
    {25, "VYRN-OHM", 2, "R", "Ohm", "Ohm", 1.0f,
     {{"1 kOhm", 100.0f, -500.0f}, {"10 kOhm", 1000.0f, -5000.0f}},
     0, {}, {}},
    {26, "VYRP-FREQ-A", 6, "f", "kHz", "kHz", 1.0f,
     {{"200 kHz", 20.0f, -100.0f}, {"100 kHz", 10.0f, -50.0f}, {"20 kHz", 2.0f, -10.0f}, {"5 kHz", 0.5f, -2.5f}, {"1 kHz", 0.1f, -0.5f}, {"100 Hz", 0.01f, -0.05f}},
     6, {"200 kHz", "100 kHz", "20 kHz", "5 kHz", "1 kHz", "100 Hz"}, {}},
    {27, "VYRP-ACC-A", 5, "-", "-", "mV", -1.0f,
     {{"5000 mV", 1000.0f, 0.0f}, {"1667 mV", 333.33334f, 0.0f}, {"500 mV", 100.0f, 0.0f}, {"167 mV", 33.333332f, 0.0f}, {"50 mV", 10.0f, 0.0f}},
     4, {"300 kHz", "100 kHz", "10 kHz", "1 kHz"}, {}},
    {28, "NotAssigned", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {29, "VYRC-SCAN", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {30, "VYRP-CHARGE-B", 7, "-", "-", "pC", 1.0f,
     {{"1000000", 200000.0f, 0.0f}, {"200000", 40000.0f, 0.0f}, {"40000", 8000.0f, 0.0f}, {"10000", 2000.0f, 0.0f}, {"2000", 400.0f, 0.0f}, {"500", 100.0f, 0.0f}, {"100", 20.0f, 0.0f}},
     9, {"100 kHz", "30 kHz", "10 kHz", "3 kHz", "1 kHz", "300 Hz", "100 Hz", "30 Hz", "10 Hz"}, {}},
    {31, "VYRP-BRIDGE-B", 10, "-", "-", "-", 1.0f,
     {{"500 mV", 20.0f, 0.0f}, {"250mV", 10.0f, 0.0f}, {"100 mV", 4.0f, 0.0f}, {"50 mV", 2.0f, 0.0f}, {"25 mV", 1.0f, 0.0f}, {"10mV", 0.4f, 0.0f}, {"5 mV", 0.2f, 0.0f}, {"2.5 mV", 0.1f, 0.0f}, {"1 mV", 0.04f, 0.0f}, {"0.5 mV", 0.02f, 0.0f}},
     10, {"off", "100 kHz", "30 kHz", "10 kHz", "3 kHz", "1 kHz", "300 Hz", "100 Hz", "30 Hz", "10 Hz"}, {}},
    {32, "VYRC-Bridge", 0, "-", "-", "-", 1.0f,
     {},
     0, {}, {}},
    {33, "MVYR-V", 2, "U", "V", "V", 1.0f,
     {{"-", 1.0f, 0.0f}, {"-", 1.0f, 0.0f}},
     0, {}, {}},
    {34, "VYRP-V-A", 12, "U", "V", "V", 1.0f,
     {{"50 V", 10.0f, 0.0f}, {"25 V", 5.0f, 0.0f}, {"10 V", 2.0f, 0.0f}, {"5 V", 1.0f, 0.0f}, {"2 V", 0.4f, 0.0f}, {"1 V", 0.2f, 0.0f}, {"1 V", 0.2f, 0.0f}, {"0.5 V", 0.1f, 0.0f}, {"0.2 V", 0.04f, 0.0f}, {"0.1 V", 0.02f, 0.0f}, {"0.04V", 0.008f, 0.0f}, {"0.02V", 0.004f, 0.0f}},
     10, {"300 kHz", "100 kHz", "30 kHz", "10 kHz", "3 kHz", "1 kHz", "300 Hz", "100 Hz", "30 Hz", "10 Hz"}, {}},
    {35, "VYRP-V-B", 12, "U", "V", "V", 1.0f,
     {{"50 V", 10.0f, 0.0f}, {"25 V", 5.0f, 0.0f}, {"10 V", 2.0f, 0.0f}, {"5 V", 1.0f, 0.0f}, {"2.5 V", 0.5f, 0.0f}, {"1 V", 0.2f, 0.0f}, {"0.5 V", 0.1f, 0.0f}, {"0.2 V", 0.04f, 0.0f}, {"0.1 V", 0.02f, 0.0f}, {"0.05 V", 0.01f, 0.0f}, {"0.02V", 0.004f, 0.0f}, {"0.01V", 0.002f, 0.0f}},
     10, {"200 kHz", "100 kHz", "30 kHz", "10 kHz", "3 kHz", "1 kHz", "300 Hz", "100 Hz", "30 Hz", "10 Hz"}, {}},
};

// Compares each row's code with the code its position stands for: row 0 must be -24, row 24 must
// be 0 and row 59 must be 35. A row missing at the end is caught as well, since the array would
// then be filled up with a zero code where a higher one is expected.
constexpr bool RowsInOrder()
{
    for (int i = 0; i < kModuleTypeRows; ++i)
        if (kRows[i].Code != i + kMinModuleType)
            return false;
    return true;
}
// Without this check a swapped or forgotten row would still compile, and the lookups would quietly
// return another type's texts and gains. It does not cover the literal 24 in the lookups, which
// must change along with kMinModuleType if lower codes are ever added.
static_assert(RowsInOrder(), "one row per type code, in order");

// The element type of the result is whatever the lambda returns, so the same template makes flat
// columns (a text or count per type) and two-dimensional ones (an array of ranges or filters per
// type). Position i of the result belongs to row i, which keeps all the columns parallel.
template <class F>
constexpr auto Column(F f)
{
    // The braces give the array a value before the loop starts; the function has to be usable in
    // constant evaluation, where reading an indeterminate value is an error.
    std::array<decltype(f(kRows[0])), kModuleTypeRows> c{};
    for (int i = 0; i < kModuleTypeRows; ++i)
        c[i] = f(kRows[i]);
    return c;
}

// Picks the filter text of one column. With alt set, VYRP-V gives "12 kHz" for column 1 instead of
// "10 kHz", while VYRP-BRIDGE, which has no alternative list, gives its normal "5 kHz". The index
// is not checked here; the callers loop within kFilterColumns.
constexpr const char* FilterName(const TTypeRow& r, int i, bool alt)
{
    // The choice is made for the row as a whole. Once a row has a single alternative filter, its
    // empty alternative columns become placeholders and do not fall back to the normal filter in
    // that position, so an alternative list has to be written out in full.
    bool anyAlt = false;
    for (const char* a : r.AltFilters)
        anyAlt = anyAlt || a != nullptr;
    const char* n = (alt && anyAlt) ? r.AltFilters[i] : r.Filters[i];
    return n ? n : kPlaceholderName;
}

} // namespace

// constinit makes the build fail if a column cannot be computed at compile time, so these tables
// are already filled when static objects elsewhere are constructed. Names are not unique keys:
// "VYRN-POT" stands for both -17 and 1, and "NotAssigned" for many codes, so a type cannot be
// found again from its name.
constinit const TTypeColumn<const char*> TypeNames = Column([](const TTypeRow& r) { return r.Name; });
constinit const TTypeColumn<int32_t> RangeCount = Column([](const TTypeRow& r) { return r.RangeCount; });
constinit const TTypeColumn<const char*> QuantityText = Column([](const TTypeRow& r) { return r.Quantity; });
// The channel unit and the module unit are separate on purpose of the data: VYRN-FREQ has "kHz"
// for the channel but "V" for the module, so one cannot stand in for the other.
constinit const TTypeColumn<const char*> ChannelUnitText = Column([](const TTypeRow& r) { return r.ChannelUnit; });
constinit const TTypeColumn<const char*> ModuleUnitText = Column([](const TTypeRow& r) { return r.ModuleUnit; });
constinit const TTypeColumn<int32_t> FilterCount = Column([](const TTypeRow& r) { return r.FilterCount; });

// An unlisted column takes the row's PlaceholderGain, so the 0 that TRangeDef defaults to does not
// get into the table. VYRP-CHARGE lists four ranges and therefore has gain -1 from column 4 on. An
// entry that is listed under the name "-" keeps its own gain, such as 0.001 in the last one of
// VYRP-CHARGE-A.
constinit const TTypeColumns<float, kRangeColumns> RangeGain = Column([](const TTypeRow& r) {
    std::array<float, kRangeColumns> a{};
    for (int i = 0; i < kRangeColumns; ++i)
        a[i] = r.Ranges[i].Name ? r.Ranges[i].Gain : r.PlaceholderGain;
    return a;
});
// Unlisted columns get offset 0 whatever the row; only the gain has a placeholder value of its own
// per type.
constinit const TTypeColumns<float, kRangeColumns> RangeOffset = Column([](const TTypeRow& r) {
    std::array<float, kRangeColumns> a{};
    for (int i = 0; i < kRangeColumns; ++i)
        a[i] = r.Ranges[i].Name ? r.Ranges[i].Offset : 0.0f;
    return a;
});
constinit const TTypeColumns<const char*, kRangeColumns> RangeText = Column([](const TTypeRow& r) {
    std::array<const char*, kRangeColumns> a{};
    for (int i = 0; i < kRangeColumns; ++i)
        a[i] = r.Ranges[i].Name ? r.Ranges[i].Name : kPlaceholderName;
    return a;
});
constinit const TTypeColumns<const char*, kFilterColumns> FilterText = Column([](const TTypeRow& r) {
    std::array<const char*, kFilterColumns> a{};
    for (int i = 0; i < kFilterColumns; ++i)
        a[i] = FilterName(r, i, false);
    return a;
});
// Filled for all types, including those without alternative filters, so a reader can index it just
// like FilterText and needs no test of its own.
constinit const TTypeColumns<const char*, kFilterColumns> AltFilterText = Column([](const TTypeRow& r) {
    std::array<const char*, kFilterColumns> a{};
    for (int i = 0; i < kFilterColumns; ++i)
        a[i] = FilterName(r, i, true);
    return a;
});

// The three shunt arrays are parallel: index 1, for example, means divider 0.05, unit "mA" and
// quantity "I". A new shunt needs an entry at the same position in each of them and a larger
// kShuntEntries.
constinit const std::array<float, kShuntEntries> ShuntDivider = {1.0f, 0.05f, 0.1f};
constinit const std::array<const char*, kShuntEntries> ShuntUnitText = {"V", "mA", "A"};
constinit const std::array<const char*, kShuntEntries> ShuntQuantityText = {"U", "I", "I"};
constinit const std::array<const char*, kTcTypes> TcTypeText = {"K", "J", "T", "E"};

std::string ModuleTypeName(int type)
{
    // Adding 24 turns the lowest code, -24, into index 0, so code 2 reads index 26, "VYRP-BRIDGE".
    // The check has to come first, as the array access itself is not bounds-checked. The other
    // lookups by type work the same way.
    return IsValidModuleType(type) ? TypeNames[type + 24] : kPlaceholderName;
}

int32_t ModuleRangeCount(int type)
{
    return IsValidModuleType(type) ? RangeCount[type + 24] : 0;
}

int32_t ModuleFilterCount(int type)
{
    return IsValidModuleType(type) ? FilterCount[type + 24] : 0;
}

std::string ModuleQuantityText(int type)
{
    return IsValidModuleType(type) ? QuantityText[type + 24] : kPlaceholderName;
}

std::string ModuleChannelUnitText(int type)
{
    return IsValidModuleType(type) ? ChannelUnitText[type + 24] : kPlaceholderName;
}

std::string ModuleUnitTextOf(int type)
{
    return IsValidModuleType(type) ? ModuleUnitText[type + 24] : kPlaceholderName;
}

// The column is tested against the width of the table, not against the type's own range count. A
// column past the last real range therefore passes and yields the row's placeholder; callers that
// want only offered ranges must compare with ModuleRangeCount.
static bool InRangeColumns(int type, int column)
{
    return IsValidModuleType(type) && column >= 0 && column < kRangeColumns;
}

float ModuleRangeGain(int type, int column)
{
    // There are two different fallbacks: a column inside the table but without a range gives the
    // type's placeholder gain, which is -1 for VYRP-CHARGE, while an invalid type or column gives
    // 1, a factor that changes nothing.
    return InRangeColumns(type, column) ? RangeGain[type + 24][column] : 1.0f;
}

float ModuleRangeOffset(int type, int column)
{
    return InRangeColumns(type, column) ? RangeOffset[type + 24][column] : 0.0f;
}

std::string ModuleRangeText(int type, int column)
{
    return InRangeColumns(type, column) ? RangeText[type + 24][column] : kPlaceholderName;
}

std::string ModuleFilterText(int type, int column, bool alternative)
{
    // Covers both filter tables with one test, since they have the same dimensions. Columns beyond
    // the type's filter count but within kFilterColumns pass and give the placeholder text from
    // the table.
    if (!IsValidModuleType(type) || column < 0 || column >= kFilterColumns)
        return kPlaceholderName;
    return alternative ? AltFilterText[type + 24][column] : FilterText[type + 24][column];
}

float ShuntDividerOf(int shunt)
{
    // An unknown shunt index gives 1, the same as entry 0, so it matches the unit and quantity
    // functions, which fall back to that entry: index -1 yields 1, "V" and "U" together.
    return shunt >= 0 && shunt < kShuntEntries ? ShuntDivider[shunt] : 1.0f;
}

std::string ShuntUnitTextOf(int shunt)
{
    return shunt >= 0 && shunt < kShuntEntries ? ShuntUnitText[shunt] : ShuntUnitText[0];
}

std::string ShuntQuantityTextOf(int shunt)
{
    return shunt >= 0 && shunt < kShuntEntries ? ShuntQuantityText[shunt] : ShuntQuantityText[0];
}

std::string TcTypeTextOf(int tcType)
{
    // An index out of range is shown as type "K", the first entry, and not as a placeholder, so
    // the result does not reveal that the index was invalid.
    return tcType >= 0 && tcType < kTcTypes ? TcTypeText[tcType] : TcTypeText[0];
}

// Works by exclusion: any code other than these four gives true, even one outside the table.
// Callers that may hold such a code have to check it with IsValidModuleType themselves.
bool IsProgrammableType(int type)
{
    return !(type == mtDirect || type == mtVyrnPot || type == mtVyrnRtd || type == mtVyrnOhm);
}

bool IsRefusedStatusType(int type)
{
    // Both codes are "NotAssigned" rows in the table, but the other rows of that name are not
    // included here, so the test cannot be replaced by a comparison of names.
    return type == 16 || type == 17;
}

} // namespace kv
