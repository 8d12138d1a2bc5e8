#include <gtest/gtest.h>

#include <cstring>

#include "ExportObjects/AtiComm.h"
#include "ExportRig.h"

namespace kv {
namespace {

using kvtest::ReportCollector;
using test::TExportRig;

// What the recording library saw: one text per call, and per chunk write the
// chunk's size and values and the header's user texts at that moment.
struct TAtiRecord {
    std::vector<std::string> Calls;
    struct TChunkWrite {
        int Header;   // 1-based index into the exporter's headers
        int32_t Count;
        int32_t Record;
        std::vector<float> Values;
        std::string User0, User2, User3;
    };
    std::vector<TChunkWrite> Chunks;
    uint8_t* FirstHeader = nullptr;
};

std::string Slot(const uint8_t* h, int k)
{
    return std::string(reinterpret_cast<const char*>(h + 80 + 81 * k));
}

class TRecordingAtiLibrary : public TAtiLibrary {
public:
    explicit TRecordingAtiLibrary(TAtiRecord& r) : r_(r) {}
    int32_t initADFsupport() override { return call("initADFsupport"); }
    int32_t GetLun() override
    {
        call("GetLun");
        return 17;
    }
    int32_t OpenATIFile(const char* fileName, int32_t* lun, int32_t mode) override
    {
        return call("OpenATIFile(" + std::string(fileName) + "," + std::to_string(*lun) + "," +
                    std::to_string(mode) + ")");
    }
    int32_t CloseFile(int32_t lun) override { return call("CloseFile(" + std::to_string(lun) + ")"); }
    int32_t initFuHeader(uint8_t* h) override
    {
        std::memset(h, 0xAA, kAtiHeaderSize);   // the library owns the layout
        return call("initFuHeader(" + idx(h) + ")");
    }
    int32_t SetFuncType(uint8_t* h, int32_t t) override
    {
        return call("SetFuncType(" + idx(h) + "," + std::to_string(t) + ")");
    }
    int32_t SetRespCoord(uint8_t* h, const char* c) override
    {
        return call("SetRespCoord(" + idx(h) + "," + c + ")");
    }
    int32_t SetOrdDataType(uint8_t* h, int32_t t) override
    {
        return call("SetOrdDataType(" + idx(h) + "," + std::to_string(t) + ")");
    }
    int32_t SetAbcissaEven(uint8_t* h, int32_t n, int32_t start, float inc) override
    {
        char b[32];
        std::snprintf(b, sizeof b, "%g", double(inc));
        return call("SetAbcissaEven(" + idx(h) + "," + std::to_string(n) + "," + std::to_string(start) + "," +
                    b + ")");
    }
    int32_t WriteTimInc(uint8_t* h, int32_t* fileState, float* values, int32_t* record, int32_t* count,
                        int32_t* status) override
    {
        EXPECT_NE(fileState, nullptr);
        EXPECT_NE(status, nullptr);
        r_.Chunks.push_back({int((h - r_.FirstHeader) / kAtiHeaderSize) + 1, *count, *record,
                             std::vector<float>(values, values + *count), Slot(h, 0), Slot(h, 2), Slot(h, 3)});
        return call("WriteTimInc(" + idx(h) + "," + std::to_string(*count) + ")");
    }

private:
    int32_t call(const std::string& s)
    {
        r_.Calls.push_back(s);
        return 0;
    }
    std::string idx(const uint8_t* h) { return std::to_string((h - r_.FirstHeader) / kAtiHeaderSize + 1); }
    TAtiRecord& r_;
};

struct TAtiRig {
    TAtiRecord record;
    std::unique_ptr<TAtiComm> ati;
    TAtiRig()
    {
        ati = std::make_unique<TAtiComm>([this](std::string&) -> std::unique_ptr<TAtiLibrary> {
            return std::make_unique<TRecordingAtiLibrary>(record);
        });
        record.FirstHeader = ati->Header(1).data();
    }
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : record.Calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST(AtiExport, WithoutTheLibraryTheExporterIsUnavailable)
{
    ReportCollector log;
    TAtiComm ati;
    EXPECT_EQ(ati.Available, 0);
    ASSERT_NE(ati.AtiExport, nullptr);
    EXPECT_EQ(ati.AtiExport->Module, nullptr);
    EXPECT_EQ(ati.AtiExport->LoadError, "Export is not possible. ADFDLL.dll library not found.");
    EXPECT_TRUE(log.Messages().empty());
}

TEST(AtiExport, OneFieldOfTwentyFiveThousandRowsGoesInThreeChunksAndAnEmptyEndCall)
{
    ReportCollector log;
    TExportRig rig({{1, 25}}, 1000, 1000);
    TAtiRig a;
    EXPECT_EQ(a.ati->Available, 1);
    a.ati->ExportFileName = rig.dir.File("out.ati");
    rig.ExportAll(*a.ati);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(rig.Errors.empty());
    EXPECT_EQ(a.record.Calls, (std::vector<std::string>{
                                  "initADFsupport", "GetLun", "OpenATIFile(" + a.ati->ExportFileName + ",17,0)",
                                  "initFuHeader(1)", "SetRespCoord(1,1Z+)", "SetFuncType(1,1)",
                                  "SetOrdDataType(1,2)", "SetAbcissaEven(1,25000,0,1)", "WriteTimInc(1,10000)",
                                  "WriteTimInc(1,10000)", "WriteTimInc(1,5000)", "WriteTimInc(1,0)",
                                  "CloseFile(17)"}));
    int64_t row = 0;
    for (const auto& c : a.record.Chunks) {
        EXPECT_EQ(c.Record, 1);
        EXPECT_EQ(c.User0, "Data1");
        EXPECT_EQ(c.User2, "AI 0 - U");
        EXPECT_EQ(c.User3, "V");
        for (float v : c.Values)
            ASSERT_EQ(v, rig.Value(0, 0, row++)) << row;
    }
    EXPECT_EQ(row, 25000);
}

TEST(AtiExport, TwoFoldersOfThreeFieldsNumberTheirFunctionsThroughout)
{
    ReportCollector log;
    TExportRig rig({{3, 1}, {3, 2}}, 1000, 4);
    rig.data.Channels[4]->Unit = "bar";
    TAtiRig a;
    a.ati->ExportFileName = rig.dir.File("two.ati");
    rig.ExportAll(*a.ati);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(a.CallsStartingWith("SetRespCoord"),
              (std::vector<std::string>{"SetRespCoord(1,1Z+)", "SetRespCoord(2,2Z+)", "SetRespCoord(3,3Z+)",
                                        "SetRespCoord(1,4Z+)", "SetRespCoord(2,5Z+)", "SetRespCoord(3,6Z+)"}));
    EXPECT_EQ(a.CallsStartingWith("SetAbcissaEven"),
              (std::vector<std::string>{"SetAbcissaEven(1,4,0,1)", "SetAbcissaEven(2,4,0,1)",
                                        "SetAbcissaEven(3,4,0,1)", "SetAbcissaEven(1,8,0,1)",
                                        "SetAbcissaEven(2,8,0,1)", "SetAbcissaEven(3,8,0,1)"}));
    // Per folder: each field's one full chunk when its last row arrives,
    // then the end-of-folder calls.
    std::vector<std::string> chunks;
    for (const auto& c : a.record.Chunks)
        chunks.push_back(std::to_string(c.Header) + ":" + std::to_string(c.Count) + ":" + c.User0 + ":" +
                         c.User2 + ":" + c.User3);
    EXPECT_EQ(chunks, (std::vector<std::string>{
                          "1:4:Data1:AI 0 - U:V", "2:4:Data1:AI 1 - U:V", "3:4:Data1:AI 2 - U:V",
                          "1:0:Data1:AI 0 - U:V", "2:0:Data1:AI 1 - U:V", "3:0:Data1:AI 2 - U:V",
                          "1:8:Data2:AI 3 - U:V", "2:8:Data2:AI 4 - U:bar", "3:8:Data2:AI 5 - U:V",
                          "1:0:Data2:AI 3 - U:V", "2:0:Data2:AI 4 - U:bar", "3:0:Data2:AI 5 - U:V"}));
    EXPECT_EQ(a.record.Chunks[7].Values.back(), rig.Value(1, 1, 7));
}

TEST(AtiExport, UserTextIsCutToEightyCharactersAndPaddedWithZeros)
{
    TAtiRig a;
    TAtiComm::THeader& h = a.ati->Header(1);
    h.fill(0xAA);
    const std::string longName(100, 'n');
    a.ati->SetUserValue(h, 2, longName);
    a.ati->SetUserValue(h, 0, "Data1");
    EXPECT_EQ(Slot(h.data(), 2), std::string(80, 'n'));
    EXPECT_EQ(h[80 + 81 * 2 + 80], 0) << "the slot's 81st byte";
    for (int i = 5; i < 81; ++i)
        EXPECT_EQ(h[size_t(80 + i)], 0) << i;
    EXPECT_EQ(h[79], 0xAA) << "bytes before slot 0 are the library's";
    EXPECT_EQ(h[80 + 81], 0xAA) << "slot 1 untouched";
    EXPECT_EQ(h[80 + 81 * 4], 0xAA) << "bytes after slot 3 are the library's";
}

TEST(AtiExport, SixtyFifthFieldOfAFolderIsRefusedAndItsValuesLeftOut)
{
    ReportCollector log;
    TExportRig rig({{65, 1}}, 1000, 2);
    TAtiRig a;
    a.ati->ExportFileName = rig.dir.File("wide.ati");
    rig.ExportAll(*a.ati);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0], "More than 64 fields in one data folder in module \"AtiComm.StartDataField\"");
    EXPECT_EQ(a.CallsStartingWith("initFuHeader").size(), 64u);
    EXPECT_EQ(a.record.Chunks.size(), 2u * 64);
    EXPECT_EQ(a.record.Chunks[63].Values, (std::vector<float>{rig.Value(0, 63, 0), rig.Value(0, 63, 1)}));
}

TEST(AtiExport, FileLeftOpenByAnEndedExportIsClosedWithTheExporter)
{
    ReportCollector log;
    TAtiRig a;
    a.ati->ExportFileName = "/tmp/x.ati";
    a.ati->StartExport(nullptr);
    a.ati.reset();
    EXPECT_EQ(a.record.Calls.back(), "CloseFile(17)");
}

} // namespace
} // namespace kv
