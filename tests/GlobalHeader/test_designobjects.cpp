// The header's fields without a display: comma form, records, placement
// sizes, selection and deletion.
#include <gtest/gtest.h>

#include "GHTestUtil.h"
#include "GlobalHeader/GHDataUnit.h"

using namespace kv;
using namespace ghtest;

// Each row is checked in both directions. An empty list gives empty text, while a list with one
// empty line gives a pair of quotes, otherwise the two could not be told apart on reading. Blank,
// comma, quote and tab force quotes, an inner quote is doubled, and letters outside ASCII do not
// need any.
TEST(CommaText, LinesAndTextAgree)
{
    struct Case {
        std::vector<std::string> lines;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"with space", "x"}, "\"with space\",x"},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"", "x", ""}, ",x,"},
        {{"tab\there"}, "\"tab\there\""},
        {{"Grüße"}, "Grüße"},
    };
    for (const Case& c : cases) {
        // Names the failing row, since both checks below sit in a loop.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LinesToCommaText(c.lines), c.text);
        EXPECT_EQ(CommaTextToLines(c.text), c.lines);
    }
}

// The reader accepts more than the writer produces: unquoted blanks separate items too, blanks
// around a comma add no empty item, and an unclosed quote runs to the end of the text.
TEST(CommaText, ReaderSplitsAtBlanksAndKeepsATrailingComma)
{
    EXPECT_EQ(CommaTextToLines("a b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(CommaTextToLines("  a ,  b"), (std::vector<std::string>{"a", "b"}));
    // A comma promises another item, so one at the very end yields an empty last item.
    EXPECT_EQ(CommaTextToLines("a,"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(CommaTextToLines("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(CommaTextToLines("\"open"), (std::vector<std::string>{"open"}));
}

// The line end closes an item and does not separate two, so the final CR LF adds no empty line,
// and an empty list gives no text at all.
TEST(StringListText, ItemsEndInCrLf)
{
    EXPECT_EQ(LinesToText({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(LinesToText({}), "");
    // Reading takes CR LF, a lone LF and a lone CR as line ends, even mixed in one text.
    EXPECT_EQ(TextToLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Two line ends close two items, the second of them empty.
    EXPECT_EQ(TextToLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
}

TEST(DesignRecords, MemoWithAwkwardLinesAndEmptyMemoComeBack)
{
    const std::vector<std::vector<std::string>> memos = {
        {"two words", "comma, inside", "\"quoted\"", ""},
        {""},
    };
    for (const auto& lines : memos) {
        TMemoObject m(nullptr);
        // Takes the lines as the edit box holds them and keeps them in Value in comma form, which
        // is why the check below converts Value back.
        m.MemoBoxChange(lines);
        m.Lines = 3;
        TMemoryStream64 s;
        m.SaveToStream(s);
        // Writing leaves the position at the end, so it has to go back to the start before the
        // reader looks for its section.
        s.SetPosition(0);
        TMemoObject back(nullptr);
        back.LoadFromReader(s);
        EXPECT_EQ(CommaTextToLines(back.Value), lines);
        EXPECT_EQ(back.Lines, 3);
    }
    TMemoObject one(nullptr);
    one.MemoBoxChange({""});
    // Value holds two quote characters here, which keeps a memo with one empty line distinct from
    // a memo with no lines.
    EXPECT_EQ(one.Value, "\"\"");
}

TEST(DesignRecords, SelectionWithEmptyListWritesFlagEmptyTextAndIndex)
{
    TSelectionObject s(nullptr);
    s.Caption = "C";
    TMemoryStream64 m;
    s.SaveToStream(m);
    // Numbers are stored low byte first: after the section's version come the flag 01, a text
    // length of 0 and the index ffffffff, which is -1 for no selection.
    EXPECT_EQ(Hex(m), "864465734f626a" "01000000" "01000000" "43" "874465734f626a"
                      "8653656c4f626a" "01000000" "01" "00000000" "ffffffff" "8753656c4f626a");
}

TEST(DesignRecords, OutOfRangeCountsFromAFileAreRefused)
{
    // A memo claiming 5000 lines and a selection index beyond its list.
    TMemoObject m(nullptr);
    // Saving does not check the range, so the bad record can be made with the normal writer.
    m.Lines = 5000;
    TMemoryStream64 ms;
    m.SaveToStream(ms);
    TSelectionObject s(nullptr);
    s.Items = {"a"};
    s.ItemIndex = 7;
    TMemoryStream64 ss;
    s.SaveToStream(ss);

    // A field's reader raises, named; the header's reading reports it.
    ReportCollector reports;
    ms.SetPosition(0);
    TMemoObject mb(nullptr);
    // Guarded catches what the reader raises and turns it into a report, so the test can go on and
    // look at the field.
    Guarded("Test.Load", [&] { mb.LoadFromReader(ms); });
    // The count is still the 5 of a new memo, so the invalid 5000 was never taken over.
    EXPECT_EQ(mb.Lines, 5);
    ss.SetPosition(0);
    TSelectionObject sb(nullptr);
    Guarded("Test.Load", [&] { sb.LoadFromReader(ss); });
    EXPECT_EQ(sb.ItemIndex, -1);
    // The list stands before the index in the record and reads correctly, yet it is not kept: the
    // reader must not change the field until the index has passed its check.
    EXPECT_TRUE(sb.Items.empty());
    ASSERT_EQ(reports.Messages().size(), 2u);
    EXPECT_EQ(reports.Messages()[0], "Invalid memo line count 5000 in stream in module \"TMemoObject.LoadFromReader\"");
    EXPECT_EQ(reports.Messages()[1],
              "Invalid selection index 7 in stream in module \"TSelectionObject.LoadFromReader\"");
}

TEST(DesignRecords, MissingSectionLeavesTheFieldAsItWas)
{
    // These 12 bytes hold no section start, so the reader finds nothing to load. It has to return
    // without clearing what the field already holds.
    TMemoryStream64 m;
    m.Write("nothing here", 12);
    m.SetPosition(0);
    TInputObject i(nullptr);
    i.Caption = "keep";
    i.Value = "kept";
    i.LoadFromReader(m);
    EXPECT_EQ(i.Caption, "keep");
    EXPECT_EQ(i.Value, "kept");
}

// With at least one line, input, memo and sound field follow 43 + 16 per line: 59 for one line and
// 123 for five. An input without lines takes 40 and a division 20.
TEST(DesignPlacement, HeightsByLineCountAndKind)
{
    struct Case {
        uint8_t kind;
        int32_t lines;
        int32_t height;
    } cases[] = {{gkInput, 0, 40}, {gkInput, 1, 59}, {gkMemo, 5, 123}, {gkDivision, 1, 20}, {gkSound, 1, 59}};
    TghData h;
    for (const Case& c : cases) {
        TDesignObject* o = nullptr;
        switch (c.kind) {
        case gkInput: o = new TInputObject(&h); break;
        case gkMemo: o = new TMemoObject(&h); break;
        case gkDivision: o = new TDivisionObject(&h); break;
        default: o = new TSoundObject(&h); break;
        }
        // Without a parent no widget is made, but height, top and caption are still set, so the
        // placement can be checked without a display.
        o->PlaceOnComponent(nullptr, 17, "cap", c.lines, dmFillIn);
        EXPECT_TRUE(o->Placed);
        EXPECT_EQ(o->Height, c.height) << int(c.kind);
        EXPECT_EQ(o->GetAktualTop(), 17);
        EXPECT_EQ(o->Caption, "cap");
    }
}

// Three stacked fields, with the memo in the middle. Input 59 and memo 123 give the tops 0, 59 and
// 182. The tests use these places to see which neighbours move or lose their selection.
class FieldListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            TDesignObject* o = i == 1 ? static_cast<TDesignObject*>(memo = new TMemoObject(&h))
                                      : static_cast<TDesignObject*>(new TInputObject(&h));
            // The field reaches its neighbours through this list, so selecting, deleting and
            // moving depend on it being set.
            o->OwnerList = &h.ObjectList;
            h.ObjectList.push_back(o);
        }
        int32_t top = 0;
        for (TDesignObject* o : h.ObjectList) {
            o->PlaceOnComponent(nullptr, top, "f", o == memo ? 5 : 1, dmDesign);
            top += o->Height;
        }
    }
    TghData h;
    TMemoObject* memo = nullptr;
};

// Only one field may be active, so the second SetActive has to clear the first through the shared
// list.
TEST_F(FieldListTest, SelectingOneDeselectsTheOthers)
{
    h.ObjectList[0]->SetActive();
    h.ObjectList[2]->SetActive();
    EXPECT_FALSE(h.ObjectList[0]->Active);
    EXPECT_TRUE(h.ObjectList[2]->Active);
    EXPECT_EQ(h.GetSelectedIndex(), 2);
    EXPECT_EQ(h.ObjectList[2]->GetObjectsIndex(), 2);
}

TEST_F(FieldListTest, DeleteOnlyTheSelectedField)
{
    TDesignObject* first = h.ObjectList[0];
    // Delete refuses a field that is not selected and reports that with false, leaving the list
    // untouched.
    EXPECT_FALSE(first->Delete());
    EXPECT_EQ(h.ObjectList.size(), 3u);
    first->SetActive();
    EXPECT_TRUE(first->Delete());
    EXPECT_EQ(h.ObjectList.size(), 2u);
    // The owner's list shrinks along with the field list, so the object itself is gone and first
    // must not be used any more.
    EXPECT_EQ(h.Components().size(), 2u);
}

TEST_F(FieldListTest, MemoLineCountMovesTheFollowingFields)
{
    int32_t resized = 0;
    memo->OnResize = [&](TDesignObject*, int32_t& d) { resized = d; };
    const int32_t lastTop = h.ObjectList[2]->GetAktualTop();
    memo->LineSpinEditChange(2);
    EXPECT_EQ(memo->Lines, 2);
    EXPECT_EQ(memo->Height, 75);
    // Going from five lines to two changes the height from 123 to 75, so the handler receives -48.
    // The field below moves up by the same amount, from 182 to 134, while the one above stays at
    // 0.
    EXPECT_EQ(resized, -48);
    EXPECT_EQ(h.ObjectList[2]->GetAktualTop(), lastTop - 48);
    EXPECT_EQ(h.ObjectList[0]->GetAktualTop(), 0);
}

TEST_F(FieldListTest, EnterInACaptionSelectsTheNextField)
{
    h.ObjectList[0]->CaptionEditEnter();
    EXPECT_TRUE(h.ObjectList[1]->Active);
    h.ObjectList[2]->CaptionEditEnter();   // the last: nothing further
    // Still the memo from the first call: the last field neither wraps round to the top nor
    // selects itself.
    EXPECT_TRUE(h.ObjectList[1]->Active);
}

TEST(DesignFields, SelectionListEditorReplacesItems)
{
    TSelectionObject s(nullptr);
    s.Caption = "Operator";
    s.Items = {"a", "b", "c"};
    s.ItemIndex = 2;
    std::string seenCaption;
    SetSelectionListEditor([&](const std::string& caption, std::vector<std::string>& items) {
        seenCaption = caption;
        items = {"x"};
        return true;
    });
    s.SelectionButtonClick();
    // The editor is shared by all selection fields and the lambda refers to locals of this test,
    // so it has to be removed before they go out of scope.
    SetSelectionListEditor(nullptr);
    EXPECT_EQ(seenCaption, "Operator");
    EXPECT_EQ(s.Items, std::vector<std::string>{"x"});
    // The old index 2 would point past the new list of one item, so the selection is dropped.
    EXPECT_EQ(s.ItemIndex, -1);
}

TEST(DesignFields, BrowseResultDropsFolderAndExtension)
{
    TFileNameObject n(nullptr);
    // Only the part after the last slash and before the extension goes into the edit; a name
    // without an extension is taken as it is.
    n.BrowseResult("/data/run/Test_01.KVd");
    EXPECT_EQ(n.NameText(), "Test_01");
    n.BrowseResult("/data/run/plain");
    EXPECT_EQ(n.NameText(), "plain");
}
