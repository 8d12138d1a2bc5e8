#include "ExportObjects/MarlowinExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

bool notAfter(const TBlockPosition& a, const TBlockPosition& b)
{
    return a.Block < b.Block || (a.Block == b.Block && a.Sample <= b.Sample);
}

// The data area's counters are int32 in the file's events: refuse to run
// past them instead of wrapping.
int32_t grown(int32_t value, int64_t by, const char* what)
{
    const int64_t v = int64_t(value) + by;
    if (v > std::numeric_limits<int32_t>::max())
        throw ERangeError(Format("Sibling data file too large (%s)", {std::string(what)}));
    return int32_t(v);
}

// Positions come from the data set's events: one outside the source is an
// error, not a read from wherever the stream stands.
void seekSource(TStream64& src, int64_t pos)
{
    if (pos < 0 || src.Seek(pos, 0) != pos)
        throw EReadError(Format("Invalid data position %d in source", {pos}));
}

} // namespace

TVoskExport::TVoskExport()
    : Events(std::make_unique<TEventList>()),
      Loader(ExportEnvironment().LoadEngine),
      Record(ExportEnvironment().LoadEngine2),
      ShowError(ExportEnvironment().ShowError)
{
}

TVoskExport::~TVoskExport() = default;

TFileStream64& TVoskExport::output()
{
    if (!Output)
        throw EInOutError("File not open");
    return *Output;
}

void TVoskExport::noteFailure(const std::string& text)
{
    // The first failure: a step's report may have come before.
    if (ErrorText.empty())
        ErrorText = watch_ && watch_->Reported() ? watch_->First() : text;
}

void TVoskExport::copyFailed(const std::exception& e)
{
    noteFailure(e.what());
    if (ShowError)
        ShowError(Format("Error while exporting: %s", {std::string(e.what())}));
}

bool TVoskExport::hasOwnSource() const
{
    if (!Loader || !Loader->OpenSiblingFile())
        return false;
    Loader->CloseSiblingFile();
    return true;
}

void TVoskExport::ExportData()
{
    // The steps report their own failures and return.
    TReportWatch watch;
    watch_ = &watch;
    Guarded("VoskExport.ExportData", [&] {
        if (!DataSet)
            throw Exception("No data set to export");
        noData_.clear();
        ErrorText.clear();
        DataBytes = 0;
        if (!hasOwnSource() && Record && Record->Container) {
            exportRecord();
        } else {
            StartExport();
            if (DataSet && DataSet->StoreStreams[0].DynamicStore)
                CopyFullBlocks();
            else
                CopyReducedBlocks();
            EndExport();
        }
        // A file of header and events only is no export the user can use.
        if (DataBytes == 0) {
            const std::string text =
                Format("No data was written to %s: %s",
                       {FileName, noData_.empty() ? std::string("no block of the record lies inside the export")
                                                  : noData_});
            noteFailure(text);
            if (ShowError)
                ShowError(text);
        }
    });
    noteFailure(watch.First());
    watch_ = nullptr;
}

void TVoskExport::StartExport()
{
    Guarded("VoskExport.StartExport", [&] {
        Events->ClearEventList();
        EventCount = 0;
        BlockPos = 0;
        SamplePos = 0;
        DataBytes = 0;
        Output.reset();
        Output = std::make_unique<TFileStream64>(FileName, fmCreate);
        WriteCharsToStream64(*Output, kSiblingTagV102, kSiblingTagLength);
        SetupOffset = kSiblingHeaderSize;
        Output->WriteValue(SetupOffset);
        const TStoreStream& s1 = DataSet->StoreStreams[0];
        if (s1.DynamicStore && !s1.UseStartTrigger)
            addStoringEvent(1, 1);
        if (DataSet->StoreStreams[1].DynamicStore)
            addStoringEvent(1, 2);
    });
}

void TVoskExport::addStoringEvent(uint8_t kind, uint8_t storingKind)
{
    TEvent* e = Events->AddEvent(kind);
    e->Kind = kind;
    e->Position = DataBytes;
    e->Speed = storingKind;
    e->Time = BlockPos;
    e->Offset = storingKind == 1 ? SamplePos : 0;
    ++EventCount;
}

void TVoskExport::copyUserEvent(const TEvent& src, int32_t block, int32_t sample)
{
    TEvent* e = Events->AddEvent(src.Kind);
    e->Kind = src.Kind;
    e->Position = 0;
    e->Speed = 0;
    e->Time = block;
    e->Offset = sample;
    if (src.Kind == 5) {
        auto* from = dynamic_cast<const TStringEvent*>(&src);
        auto* to = dynamic_cast<TStringEvent*>(e);
        if (from && to)
            to->Text = from->Text;
    } else if (src.Kind == 6) {
        auto* from = dynamic_cast<const TVoiceEvent*>(&src);
        auto* to = dynamic_cast<TVoiceEvent*>(e);
        if (from && to && from->Sound && to->Sound) {
            to->Sound->Clear();
            if (from->Sound->Size() > 0)
                to->Sound->WriteBuffer(from->Sound->Memory(), from->Sound->Size());
        }
    }
    ++EventCount;
}

void TVoskExport::addEvents(TBlockPosition s, TBlockPosition e, int32_t base)
{
    Guarded("VoskExport.AddEvents", [&] {
        const TExportEventList* list = DataSet->GetEventList();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            const TEvent* ev = list->GetEvent(i);
            const TBlockPosition at{ev->Time, ev->Offset};
            if (ev->Speed == 0 && notAfter(s, at) && notAfter(at, e))
                copyUserEvent(*ev, ev->Time - base, ev->Offset);
        }
    });
}

void TVoskExport::addEventsReduced(int64_t from, int64_t to, int32_t base)
{
    Guarded("VoskExport.AddEventsReduced", [&] {
        const TExportEventList* list = DataSet->GetEventList();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            const TEvent* ev = list->GetEvent(i);
            if (ev->Speed == 0 && from <= ev->Time && ev->Time < to)
                copyUserEvent(*ev, ev->Time - base, 0);
        }
    });
}

// Opens the sibling file, runs one copy from it with the used channels'
// count, reports what fails and closes the file again.
void TVoskExport::copySibling(const std::function<void(TStream64&, TFileStream64&, int32_t)>& copy)
{
    if (!Loader || !Loader->OpenSiblingFile()) {
        noData_ = "no source file";
        return;
    }
    try {
        copy(*Loader->ActiveStream, output(), DataSet->UsedChannels.Count());
    } catch (const std::exception& ex) {
        copyFailed(ex);
    }
    Loader->CloseSiblingFile();
}

void TVoskExport::CopyFullBlocks()
{
    copySibling([&](TStream64& src, TFileStream64& out, int32_t u) {
        const TStoreStream& s1 = DataSet->StoreStreams[0];
        const int32_t b = DataSet->BlockSize;
        const int64_t runBytes = int64_t(b) * 2;
        // No channel means blocks of no bytes: nothing to walk over.
        if (b < 1 || u < 1 || int64_t(u) * runBytes > (int64_t(1) << 30))
            throw ERangeError(Format("Invalid block layout: %d channels, block size %d", {u, b}));
        std::vector<int16_t> samples(size_t(u) * size_t(b));
        std::vector<uint8_t> records(size_t(u) * kSiblingSummarySize);
        const int32_t sampleBytes = int32_t(samples.size() * 2);
        const int32_t recordBytes = int32_t(records.size());
        const bool oldOrder = Loader->FileTag == kSiblingTagV101;
        const TBlockPosition w = SplitPosition(Loader->WindowStart, b);
        TBlockPosition s, e, startPos, stopPos;
        int32_t p = 0;
        int32_t b0 = 0;
        bool first = true;
        const TExportEventList* list = DataSet->GetEventList();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            const TEvent* ev = list->GetEvent(i);
            if (ev->Speed != 1)
                continue;
            if (ev->Kind == 1) {
                p = ev->Position;
                b0 = ev->Time;
                const bool clipped = b0 < Loader->WindowStart.Block;
                s = SplitPosition(clipped ? Loader->WindowStart : TBlockPosition{ev->Time, ev->Offset}, b);
                startPos = {s.Block - w.Block, clipped ? 0 : s.Sample};
                if (first)
                    FirstBlock = s.Block;
                first = false;
            } else if (ev->Kind == 2) {
                const bool clipped = Loader->WindowEnd.Block < ev->Time;
                e = SplitPosition(clipped ? Loader->WindowEnd : TBlockPosition{ev->Time, ev->Offset}, b);
                stopPos = {e.Block - w.Block + 1, clipped ? 0 : e.Sample - b};
                if ((int64_t(e.Block) - s.Block) * b <= 0)
                    continue;
                if (s1.UseStartTrigger) {
                    BlockPos = startPos.Block;
                    SamplePos = startPos.Sample;
                    addStoringEvent(1, 1);
                }
                addEvents(s, e, Loader->WindowStart.Block);
                seekSource(src, int64_t(s1.DataOffset) + p);
                const int32_t last = s1.UseStopTrigger ? e.Block : e.Block - 1;
                for (int64_t n = b0; n <= last; ++n) {
                    // A source that ends early stops the copy with its error.
                    if (oldOrder) {
                        src.ReadBuffer(records.data(), recordBytes);
                        src.ReadBuffer(samples.data(), sampleBytes);
                    } else {
                        src.ReadBuffer(samples.data(), sampleBytes);
                        src.ReadBuffer(records.data(), recordBytes);
                    }
                    if (n < s.Block)
                        continue;
                    out.WriteBuffer(samples.data(), sampleBytes);
                    out.WriteBuffer(records.data(), recordBytes);
                    DataBytes = grown(DataBytes, int64_t(sampleBytes) + recordBytes, "data");
                    BlockPos = grown(BlockPos, 1, "blocks");
                }
                if (s1.UseStartTrigger) {
                    BlockPos = stopPos.Block;
                    SamplePos = stopPos.Sample;
                    addStoringEvent(2, 1);
                }
            }
        }
    });
}

void TVoskExport::CopyReducedBlocks()
{
    copySibling([&](TStream64& src, TFileStream64& out, int32_t u) {
        const TStoreStream& s2 = DataSet->StoreStreams[1];
        const int32_t r = DataSet->BlocksPerRecord;
        if (r < 1)
            throw ERangeError(Format("Invalid blocks per record %d", {r}));
        if (u < 1 || u > (1 << 20))
            throw ERangeError(Format("Invalid number of used channels %d", {u}));
        FirstBlock = Loader->WindowStart.Block;
        std::vector<uint8_t> records(size_t(u) * kSiblingSummarySize);
        const int32_t recordBytes = int32_t(records.size());
        int64_t p = 0;
        int64_t rec = 0;
        const TExportEventList* list = DataSet->GetEventList();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            const TEvent* ev = list->GetEvent(i);
            if (ev->Speed != 2)
                continue;
            if (ev->Kind == 1) {
                p = ev->Position;
                rec = Round(double(ev->Time) / r);
            } else if (ev->Kind == 2) {
                const int64_t q = ev->Position;
                seekSource(src, int64_t(s2.DataOffset) + p);
                const int64_t n = Round(double(q - p) / recordBytes);
                const int64_t w0 = std::max<int64_t>(Round(double(Loader->WindowStart.Block) / r), rec);
                const int64_t w1 = std::min<int64_t>(Round(double(Loader->WindowEnd.Block) / r), rec + n);
                const int64_t count = std::max<int64_t>(w1 - w0, 0);
                if (count > 0)
                    addEventsReduced(int64_t(r) * w0, int64_t(r) * (w0 + count), Loader->WindowStart.Block);
                const int64_t end = int64_t(s2.DataOffset) + q;
                while (src.GetPosition() < end) {
                    src.ReadBuffer(records.data(), recordBytes);
                    if (w0 <= rec && rec < w0 + count) {
                        out.WriteBuffer(records.data(), recordBytes);
                        DataBytes = grown(DataBytes, recordBytes, "data");
                        BlockPos = grown(BlockPos, r, "blocks");
                    }
                    ++rec;
                }
            }
        }
    });
}

void TVoskExport::exportRecord()
{
    // The record is one segment of full storing from its first block: the
    // data set shows itself so for the steps, and is left as it was.
    std::array<TStoreStream, 3>& streams = DataSet->StoreStreams;
    const std::array<TStoreStream, 3> saved = streams;
    streams[0].DynamicStore = 1;
    streams[0].UseStartTrigger = 0;
    streams[0].UseStopTrigger = 0;
    streams[1].DynamicStore = 0;
    try {
        StartExport();
        CopyRecordBlocks();
        EndExport();
    } catch (...) {
        streams = saved;
        throw;
    }
    streams = saved;
}

void TVoskExport::CopyRecordBlocks()
{
    try {
        TFileStream64& out = output();
        const int32_t b = DataSet->BlockSize;
        struct TPart {
            TVirtualStream64* raw;
            TVirtualStream64* info;
            int32_t channels;
        };
        std::vector<TPart> parts;
        int64_t blocks = -1;
        int32_t rate = -1;
        float pre = 0, post = 0;
        int32_t channels = 0;
        for (int32_t g = 0; g < DataSet->Groups.Count(); ++g) {
            auto* group = dynamic_cast<TScopeChannelGroup*>(DataSet->Groups[g]);
            const int32_t n = group ? group->StoredChannels.Count() : 0;
            if (n == 0)
                continue;
            // One block of the sibling file holds every channel over the
            // same time: groups that differ cannot share it.
            if (rate < 0) {
                rate = group->GetSampleRate();
                pre = group->GetPreTrigTime();
                post = group->GetPostTrigTime();
            } else if (rate != group->GetSampleRate() || pre != group->GetPreTrigTime() ||
                       post != group->GetPostTrigTime()) {
                noData_ = "its channel groups differ in sample rate or record times, which a Marlowin data file "
                          "cannot hold";
                return;
            }
            if (group->StoredChannels.GetSampleSize() != 2) {
                noData_ = "the Marlowin data file holds 16-bit samples only";
                return;
            }
            TPart part{Record->GetDataStream("DB" + std::to_string(g)), Record->GetDataStream("IB" + std::to_string(g)),
                       n};
            if (!part.raw || !part.info) {
                noData_ = Format("the data file holds no data of channel group %d", {g});
                return;
            }
            // Whole blocks only, as far as the record's times and both
            // streams reach.
            const int64_t promised =
                int64_t(std::floor((double(pre) + post) / 1000.0 * rate / b + 1e-6));
            blocks = std::min({blocks < 0 ? promised : blocks, promised,
                               part.raw->GetSize() / (int64_t(n) * b * 2),
                               part.info->GetSize() / (int64_t(n) * kSiblingSummarySize)});
            channels += n;
            parts.push_back(part);
        }
        if (parts.empty() || blocks <= 0) {
            noData_ = "the record holds no complete block";
            return;
        }
        if (b < 1 || int64_t(channels) * b * 2 > (int64_t(1) << 30))
            throw ERangeError(Format("Invalid block layout: %d channels, block size %d", {channels, b}));
        addEvents({0, 0}, {int32_t(std::min<int64_t>(blocks, INT32_MAX)), 0}, 0);
        std::vector<uint8_t> buf(size_t(channels) * size_t(b) * 2);
        for (TPart& part : parts) {
            part.raw->Seek(0, 0);
            part.info->Seek(0, 0);
        }
        for (int64_t k = 0; k < blocks; ++k) {
            for (TPart& part : parts) {
                const auto n = int32_t(int64_t(part.channels) * b * 2);
                part.raw->ReadBuffer(buf.data(), n);
                out.WriteBuffer(buf.data(), n);
                DataBytes = grown(DataBytes, n, "data");
            }
            for (TPart& part : parts) {
                const int32_t n = part.channels * kSiblingSummarySize;
                part.info->ReadBuffer(buf.data(), n);
                out.WriteBuffer(buf.data(), n);
                DataBytes = grown(DataBytes, n, "data");
            }
            BlockPos = grown(BlockPos, 1, "blocks");
        }
    } catch (const std::exception& ex) {
        copyFailed(ex);
    }
}

void TVoskExport::EndExport()
{
    Guarded("VoskExport.EndExport", [&] {
        const TStoreStream& s1 = DataSet->StoreStreams[0];
        if (s1.DynamicStore && !s1.UseStartTrigger)
            addStoringEvent(2, 1);
        if (DataSet->StoreStreams[1].DynamicStore)
            addStoringEvent(2, 2);
        TFileStream64& out = output();
        const int64_t q = out.GetPosition();
        if (q > std::numeric_limits<int32_t>::max())
            throw ERangeError("Sibling data file too large (events)");

        // The data set presents the new file's layout to its setup hook.
        const double savedStart = DataSet->StartTime;
        const int32_t savedCount = DataSet->EventCount;
        int32_t savedOffsets[3];
        for (int i = 0; i < 3; ++i)
            savedOffsets[i] = DataSet->StoreStreams[size_t(i)].DataOffset;
        auto restore = [&] {
            DataSet->StartTime = savedStart;
            DataSet->EventCount = savedCount;
            for (int i = 0; i < 3; ++i)
                DataSet->StoreStreams[size_t(i)].DataOffset = savedOffsets[i];
        };
        try {
            DataSet->StartTime = savedStart + FirstBlock / 864000.0;
            for (int32_t i = 0; i < Events->Count(); ++i) {
                TEvent* ev = (*Events)[i];
                out.WriteValue(ev->Kind);
                ev->WriteSettings(out);
            }
            DataSet->EventCount = EventCount;
            for (int i = 0; i < 2; ++i)
                if (DataSet->StoreStreams[size_t(i)].DynamicStore)
                    DataSet->StoreStreams[size_t(i)].DataOffset = kSiblingHeaderSize;
            DataSet->StoreStreams[2].DataOffset = int32_t(q);
            SetupOffset = out.GetPosition();
            DataSet->WriteOwnSetup(out);
            out.Seek(kSiblingTagLength, 0);
            out.WriteValue(SetupOffset);
            out.Seek(0, 2);
            Output.reset();
        } catch (...) {
            restore();
            throw;
        }
        restore();
    });
}

} // namespace kv
