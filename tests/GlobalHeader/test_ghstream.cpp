// The stream "GLHEADER" / "Data.gh": byte layout, independent reader,
// reading back, default design and bad input.
#include <gtest/gtest.h>

#include "GHTestUtil.h"
#include "GlobalHeader/GHDataUnit.h"

using namespace kv;
using namespace ghtest;

namespace {

// Settings "D", "Hdr", ask at start; one field of every kind.
const char* kGolden =
    "476c6f62616c5f4865616465725f56312e30308653657474696e01000000440300000048647201008753657474696e8667684f62"
    "6a730700000001864465734f626a0100000002000000496e874465734f626a86496e704f626a01000000010000007687496e704f"
    "626a02864465734f626a010000000100000053874465734f626a8653656c4f626a010000000106000000610d0a620d0a01000000"
    "8753656c4f626a03864465734f626a01000000010000004d874465734f626a864d656d4f626a0100000007000000782c2279207a"
    "2202000000874d656d4f626a05864465734f626a010000000100000046874465734f626a86466c6e4f626a0100000087466c6e4f"
    "626a04864465734f626a010000000100000044874465734f626a864469724f626a01000000000101000000010000004c00874469"
    "724f626a06864465734f626a0100000003000000446976874465734f626a07864465734f626a0100000003000000536e64874465"
    "734f626a8767684f626a73";

// Makes a field owned by h and does the rest of the setup by hand: the list entry and the link
// back to that list. The returned pointer keeps the concrete type, so callers can set special
// members directly.
template <class T> T* Add(TghData& h, const std::string& caption)
{
    auto* o = new T(&h);
    o->Caption = caption;
    o->OwnerList = &h.ObjectList;
    h.ObjectList.push_back(o);
    return o;
}

// The header the golden dump holds.
void BuildSample(TghData& h)
{
    h.SetGeneral("D", true, false);
    h.SetHeaderText("Hdr");
    // The fields have to be added in exactly this order, since the golden bytes hold them one
    // after another. The file name, kind 5, comes before the folder tree, kind 4.
    Add<TInputObject>(h, "In")->Value = "v";
    auto* s = Add<TSelectionObject>(h, "S");
    s->Items = {"a", "b"};
    s->ItemIndex = 1;
    auto* m = Add<TMemoObject>(h, "M");
    // A memo's Value is comma text: the two lines become x,"y z" with quotes round the part that
    // has a blank.
    m->Value = LinesToCommaText({"x", "y z"});
    m->Lines = 2;
    // Adding a field to the list does not tell the engine about it, so the name field and the tree
    // are linked separately.
    h.SetNameObject(Add<TFileNameObject>(h, "F"));
    auto* d = Add<TDirObject>(h, "D");
    d->Levels.push_back({"L", {}});
    h.SetDirObject(d);
    Add<TDivisionObject>(h, "Div");
    Add<TSoundObject>(h, "Snd");
}

// Reads the bytes into h; what was reported meanwhile.
std::vector<std::string> LoadReporting(TghData& h, const std::vector<uint8_t>& bytes)
{
    TMemoryStream64 m;
    Load(m, bytes);
    // Has to exist before the load, so that reports made during reading end up in it.
    ReportCollector reports;
    h.LoadFromStream(&m);
    return reports.Messages();
}

// Puts settings and fields into one text, so that two headers can be compared at once and a
// difference is readable. Icons go in by size only; their bytes need a check of their own.
std::string Describe(TghData& h)
{
    std::string s = h.General.Description + "|" + h.General.HeaderText + "|" + std::to_string(h.General.AskAtStart) +
                    std::to_string(h.General.AskAtEnd) + "\n";
    for (TDesignObject* o : h.ObjectList) {
        s += std::to_string(o->Kind) + ":" + o->Caption + ":" + o->Value;
        if (auto* sel = dynamic_cast<TSelectionObject*>(o)) {
            s += ":" + std::to_string(sel->ItemIndex);
            for (auto& i : sel->Items) s += "," + i;
        }
        if (auto* m = dynamic_cast<TMemoObject*>(o)) s += ":" + std::to_string(m->Lines);
        if (auto* d = dynamic_cast<TDirObject*>(o)) {
            s += ":" + d->RootFolder;
            for (auto& l : d->Levels) s += "," + l.Name + "/" + std::to_string(l.Icon.size());
        }
        s += "\n";
    }
    return s;
}

} // namespace

TEST(GHStream, WritesTheGoldenLayoutAndThePythonReaderAgrees)
{
    TghData h;
    BuildSample(h);
    TMemoryStream64 m;
    h.StoreToStream(&m);
    EXPECT_EQ(Hex(m), kGolden);
    // The reader in Python shares no code with the writer, so a mistake made alike in the C++
    // writer and reader would show up here.
    EXPECT_EQ(RunReader("GlobalHeader/gh_reader.py", m),
              "settings|D|Hdr|1|0\n1|In|v\n2|S|1|a\\r\\nb\\r\\n|1\n3|M|x,\"y z\"|2\n5|F|\n4|D|level=L\n6|Div|\n7|Snd|\n");
}

TEST(GHStream, ReadsTheGoldenBytesIntoTheSameHeader)
{
    TMemoryStream64 m;
    Load(m, Unhex(kGolden));
    TghData h;
    h.LoadFromStream(&m);
    TghData expect;
    BuildSample(expect);
    EXPECT_EQ(Describe(h), Describe(expect));
    // The file-name and folder-tree fields are linked to the engine.
    ASSERT_NE(h.NameObject, nullptr);
    ASSERT_NE(h.DirObject, nullptr);
    EXPECT_EQ(h.NameObject->Caption, "F");
    // The engine works directly on the settings of the name field, so this compares addresses, not
    // content.
    EXPECT_EQ(h.NameSettings, h.NameObject->NameSettings.get());
    EXPECT_FALSE(h.DirObject->FolderBitmap.empty());
    // The links must lead to the list of the header that was read; one left over from elsewhere
    // would break selecting and moving.
    for (TDesignObject* o : h.ObjectList) EXPECT_EQ(o->OwnerList, &h.ObjectList);
}

TEST(GHStream, RoundTripKeepsIconsTextsAndValues)
{
    ScratchDir dir("rt");
    TghData h;
    BuildSample(h);
    // On reading, a root folder is accepted only if it exists, so a real folder is needed for the
    // round trip.
    h.DirObject->RootFolder = dir.Str();
    h.DirObject->Levels.push_back({"Project", {'B', 'M', 1, 2, 3}});
    // Input values are stored as they are, with their length in front. Comma, quotes and UTF-8
    // letters must come back without any quoting added.
    static_cast<TInputObject*>(h.ObjectList[0])->Value = "Grüße, \"quoted\"";
    TMemoryStream64 m;
    h.StoreToStream(&m);
    const std::string read = RunReader("GlobalHeader/gh_reader.py", m);
    EXPECT_NE(read.find("\n1|In|Grüße, \"quoted\"\n"), std::string::npos) << read;
    EXPECT_NE(read.find("\n4|D|root=" + dir.Str() + ",level=L,level=Project:icon5\n"), std::string::npos) << read;

    TghData back;
    m.SetPosition(0);
    back.LoadFromStream(&m);
    EXPECT_EQ(Describe(back), Describe(h));
    EXPECT_EQ(back.DirObject->Levels[1].Icon, (TBitmapBytes{'B', 'M', 1, 2, 3}));
}

TEST(GHStream, EmptyHeaderHoldsTagSettingsAndCountZero)
{
    TghData h;
    h.SetGeneral("", false, true);
    TMemoryStream64 m;
    h.StoreToStream(&m);
    // The tag takes 19 bytes with no closing zero. The bytes 0001 are the two ask flags, start off
    // and end on, and the count between the last two markers is 0.
    EXPECT_EQ(Hex(m), Hex(reinterpret_cast<const uint8_t*>("Global_Header_V1.00"), 19) +
                          "8653657474696e" "00000000" "00000000" "0001" "8753657474696e"
                          "8667684f626a73" "00000000" "8767684f626a73");
    h.StoreToStream(nullptr);   // no stream: nothing happens
}

TEST(GHStream, ReadingReplacesFieldsAndAnotherTagKeepsTheSettings)
{
    TghData h;
    BuildSample(h);
    TMemoryStream64 m;
    h.StoreToStream(&m);

    TghData target;
    // The default fields are there to be replaced: afterwards only the seven from the stream may
    // remain, both in the list and with the owner.
    target.CreateDefaultObjects();
    m.SetPosition(0);
    target.LoadFromStream(&m);
    EXPECT_EQ(target.ObjectList.size(), 7u);
    EXPECT_EQ(target.Components().size(), 7u);   // the old fields are freed

    // Another tag: no fields, settings as they were.
    std::vector<uint8_t> bytes(m.Memory(), m.Memory() + m.Size());
    // Index 18 is the last character of the 19-byte tag, so the version reads V1.01 and is not
    // recognised.
    bytes[18] = '1';
    TMemoryStream64 other;
    Load(other, bytes);
    target.LoadFromStream(&other);
    EXPECT_TRUE(target.ObjectList.empty());
    // The links are cleared along with the fields, otherwise they would point to freed objects.
    EXPECT_EQ(target.DirObject, nullptr);
    EXPECT_EQ(target.NameObject, nullptr);
    EXPECT_EQ(target.General.HeaderText, "Hdr");

    target.LoadFromStream(nullptr);   // no stream: nothing happens
    EXPECT_EQ(target.General.HeaderText, "Hdr");
}

TEST(GHStream, DefaultDesignIsNameTreeAndFiveLineComments)
{
    TghData h;
    h.CreateDefaultObjects();
    EXPECT_EQ(h.General.HeaderText, "Data header");
    // The order is fixed as name, tree, comments. The fill-in tests reach the memo by index 2.
    ASSERT_EQ(h.ObjectList.size(), 3u);
    EXPECT_EQ(h.ObjectList[0], h.NameObject);
    EXPECT_EQ(h.ObjectList[0]->Caption, "File name");
    EXPECT_EQ(h.ObjectList[1], h.DirObject);
    EXPECT_EQ(h.ObjectList[1]->Caption, "DirectoryList");
    auto* memo = dynamic_cast<TMemoObject*>(h.ObjectList[2]);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Caption, "Comments");
    EXPECT_EQ(memo->Lines, 5);
}

TEST(GHStream, MissingSectionsEndTheReadingQuietly)
{
    struct Case {
        const char* name;
        // The second row adds up to 47: tag 19, marker 7, "D" with its length 5, "Hdr" with its
        // length 7, two flags and the end marker 7. The cut at 200 falls inside the length of the
        // memo's text, after two complete fields.
        size_t keep;          // bytes of the golden stream kept
        size_t fields;
        const char* header;
    } cases[] = {
        {"tag only", 19, 0, ""},
        {"settings, no ghObjs", 19 + 7 + 5 + 7 + 2 + 7, 0, "Hdr"},
        {"truncated in the third field", 200, 2, "Hdr"},
    };
    const auto golden = Unhex(kGolden);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream64 m;
        Load(m, std::vector<uint8_t>(golden.begin(), golden.begin() + long(c.keep)));
        TghData h;
        // Emptied first, so that "Hdr" can only come from the stream, and an empty text shows that
        // no settings were read.
        h.SetHeaderText("");
        ReportCollector reports;
        h.LoadFromStream(&m);
        // The cut field itself may or may not stay in the list, so both counts are accepted.
        EXPECT_LE(h.ObjectList.size(), c.fields + 1);
        EXPECT_GE(h.ObjectList.size(), c.fields);
        EXPECT_EQ(h.General.HeaderText, c.header);
    }
}

TEST(GHStream, BadKindOrCountStopsWithAClearError)
{
    const auto golden = Unhex(kGolden);
    // Kind byte of the third field (the memo) made 9.
    std::vector<uint8_t> badKind = golden;
    // The search text begins with the kind byte 03 followed by the marker, so the offset found is
    // that of the kind itself.
    const size_t memoAt = Hex(golden.data(), golden.size()).find("03864465734f626a") / 2;
    badKind[memoAt] = 9;
    std::vector<uint8_t> badCount = golden;
    // The settings end at byte 47 and the marker of the field list takes 7 more, so the count
    // starts at 54.
    const size_t countAt = 19 + 7 + 5 + 7 + 2 + 7 + 7;
    badCount[countAt + 3] = 0x7f;   // 2 G fields
    std::vector<uint8_t> negCount = golden;
    // The highest byte ff makes the 32-bit count negative. A check against an upper limit alone
    // would let it pass.
    negCount[countAt + 3] = 0xff;

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        size_t fields;
        const char* error;
    } cases[] = {
        {"kind 9", &badKind, 2, "Invalid global header field kind 9 in stream"},
        {"huge count", &badCount, 0, "Invalid field count"},
        {"negative count", &negCount, 0, "Invalid field count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TghData h;
        const std::vector<std::string> reports = LoadReporting(h, *c.bytes);
        // Fields read before the bad kind stay, while a bad count is refused before the first
        // field is made.
        EXPECT_EQ(h.ObjectList.size(), c.fields);
        ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
        EXPECT_NE(reports[0].find(c.error), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("in module \"TghData.LoadSettingsFromStreamV100\""), std::string::npos);
    }
}

// A field whose own record is damaged ends the reading there: one report
// under the field reader's name, the fields before it kept, nothing read
// from the bytes after it (they are no field's start).
TEST(GHStream, ADamagedFieldGivesOneReportAndStops)
{
    const auto golden = Unhex(kGolden);
    const std::string hex = Hex(golden.data(), golden.size());
    const size_t dirAt = hex.find("864469724f626a") / 2;
    const size_t selectionAt = hex.find("8653656c4f626a") / 2;
    // A marker that is not found would give a huge offset, and the writes below would go outside
    // the vector.
    ASSERT_LT(dirAt, golden.size());
    ASSERT_LT(selectionAt, golden.size());
    // The folder tree's level count (after its marker, version and two
    // flags) made 0x7f000001.
    std::vector<uint8_t> levels = golden;
    // The last + 3 picks the highest byte of the count, so 1 becomes 0x7f000001, which is the
    // 2130706433 in the expected report.
    levels[dirAt + 7 + 4 + 1 + 1 + 3] = 0x7f;
    // The selection's index (after its marker, version, list flag and list)
    // made 5.
    std::vector<uint8_t> index = golden;
    // The skipped bytes are marker 7, version 4, flag 1, text length 4 and the 6 characters of two
    // items with their line ends. Index 5 is out of range for two items.
    index[selectionAt + 7 + 4 + 1 + 4 + 6] = 5;

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        std::vector<uint8_t> kinds;   // of the fields kept
        const char* report;
    } cases[] = {
        {"level count", &levels, {gkInput, gkSelection, gkMemo, gkFileName},
         "Invalid level count 2130706433 in stream in module \"TDirObject.LoadFromReader\""},
        {"selection index", &index, {gkInput},
         "Invalid selection index 5 in stream in module \"TSelectionObject.LoadFromReader\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TghData h;
        // Comparing the whole list checks the wording and also that no second report follows from
        // reading on in the wrong place.
        EXPECT_EQ(LoadReporting(h, *c.bytes), std::vector<std::string>{c.report});
        std::vector<uint8_t> kinds;
        for (TDesignObject* o : h.ObjectList) kinds.push_back(o->Kind);
        EXPECT_EQ(kinds, c.kinds);
        // The damaged field went with its links; the owner holds only the kept.
        EXPECT_EQ(h.DirObject, nullptr);
        // Counts the objects still owned, so a damaged field that was only taken off the list but
        // never freed would be noticed.
        EXPECT_EQ(h.Components().size(), c.kinds.size());
        EXPECT_EQ(h.General.HeaderText, "Hdr");
    }
}

TEST(GHStream, ClearValuesKeepsDesignButNotEnteredValues)
{
    TghData h;
    BuildSample(h);
    // Empties Value in every field, whatever its kind, and leaves alone what belongs to the
    // design: the chosen index, the memo's line count and the folder levels.
    h.ClearValues();
    for (TDesignObject* o : h.ObjectList) EXPECT_EQ(o->Value, "") << int(o->Kind);
    auto* s = static_cast<TSelectionObject*>(h.ObjectList[1]);
    EXPECT_EQ(s->ItemIndex, 1);
    EXPECT_EQ(static_cast<TMemoObject*>(h.ObjectList[2])->Lines, 2);
    EXPECT_EQ(h.DirObject->Levels.size(), 1u);
}

TEST(GHStream, DesignFileAndWorkingCopy)
{
    ScratchDir dir("design");
    const std::string gh = dir.Str() + "/Data.gh";
    TMemoryStream64 work;
    TghData h;
    // No Data.gh: the default design, its tree rooted at the data folder.
    LoadGlobalHeaderDesign(h, gh, dir.Str(), work);
    ASSERT_EQ(h.ObjectList.size(), 3u);
    EXPECT_EQ(h.DirObject->RootFolder, dir.Str());
    // More than the bare tag of 19 bytes, so loading a design also fills the working copy.
    EXPECT_GT(work.Size(), 19);

    // A stored design is read back from Data.gh.
    TghData design;
    BuildSample(design);
    {
        // The block closes the file before the design is loaded from the same path.
        TFileStream64 f(gh, fmCreate);
        design.StoreToStream(&f);
    }
    TghData h2;
    LoadGlobalHeaderDesign(h2, gh, dir.Str(), work);
    EXPECT_EQ(h2.ObjectList.size(), 7u);
    // The sample was stored without a root folder, so the data folder is filled in for a design
    // read from a file as well.
    EXPECT_EQ(h2.DirObject->RootFolder, dir.Str());

    // Measure mode left and entered again: the header comes back from the copy.
    static_cast<TInputObject*>(h2.ObjectList[0])->Value = "typed";
    StoreHeaderToWorkingCopy(h2, work);
    // All fields are freed before the reload, so the typed value can only come from the working
    // copy. The order matters: storing after this step would save a header without fields.
    h2.FreeAllObjects();
    ReloadHeaderFromWorkingCopy(h2, work);
    ASSERT_EQ(h2.ObjectList.size(), 7u);
    EXPECT_EQ(h2.ObjectList[0]->Value, "typed");
}
