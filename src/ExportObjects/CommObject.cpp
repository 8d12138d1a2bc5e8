#include "ExportObjects/CommObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

TExportEnvironment& environment()
{
    static TExportEnvironment env;
    return env;
}

int clampDigits(int digits) { return digits > 4 ? 0 : std::max(digits, 0); }

// Position a is before b: block first, then sample.
bool before(const TBlockPosition& a, const TBlockPosition& b)
{
    return a.Block < b.Block || (a.Block == b.Block && a.Sample < b.Sample);
}

// The largest raw block a read may ask for in one call.
constexpr int64_t kMaxBlockBytes = int64_t(1) << 30;

} // namespace

void BindExportEnvironment(const TExportEnvironment& env) { environment() = env; }
void BindExportDataSet(TGData* data) { environment().Data = data; }
const TExportEnvironment& ExportEnvironment() { return environment(); }

TStoreTriggers ChooseStoreTriggers(const TGData& data)
{
    TStoreTriggers t;
    const TStoreStream& s1 = data.StoreStreams[0];
    const TStoreStream& s2 = data.StoreStreams[1];
    t.Dynamic = s1.DynamicStore == 1;
    const TStoreStream& switches = t.Dynamic ? s1 : s2;
    if (switches.UseStartTrigger)
        t.StartTrigger = s1.StartTrigger;
    if (switches.UseStopTrigger)
        t.StopTrigger = s1.StopTrigger;
    return t;
}

std::string ExportGeneral(double value, int precision, int digits)
{
    return FloatToStrF(value, TFloatFormat::ffGeneral, precision, clampDigits(digits));
}

void AppendExportGeneral(std::string& out, double value, int precision, int digits)
{
    AppendGeneralText(out, value, precision, clampDigits(digits));
}

int32_t IntegerDigits(double x)
{
    const double a = std::fabs(x);
    // Below 2^63 the conversion truncates as Trunc does, without its long
    // double round trip; the rest (and NaN) goes to Trunc and its error.
    const auto t = uint64_t(a < 9223372036854775808.0 ? int64_t(a) : Trunc(a));
    int32_t n = 1;
    for (uint64_t v = t; v >= 10; v /= 10)
        ++n;
    return n;
}

std::string ExportExponent(double value, int precision, int digits)
{
    return FloatToStrF(value, TFloatFormat::ffExponent, precision, clampDigits(digits));
}

std::string ExportFixed(double value, int precision, int digits)
{
    return FloatToStrF(value, TFloatFormat::ffFixed, precision, std::clamp(digits, 0, 18));
}

TExportObject::TExportObject() : Env(ExportEnvironment()) {}

TExportObject::~TExportObject() = default;

void TExportObject::showError(const std::string& text) const
{
    if (Env.ShowError)
        Env.ShowError(text);
}

void TExportObject::showMessage(const std::string& text) const
{
    if (Env.ShowMessage)
        Env.ShowMessage(text);
}

void TExportObject::ShowExportStatus(const std::string& text)
{
    if (ExportProgressForm)
        ExportProgressForm->SetCaption(text);
}

bool TExportObject::Export(float start, float stop)
{
    ErrorText.clear();
    std::unique_ptr<TExportProgress> form =
        Env.CreateProgressForm ? Env.CreateProgressForm(*this) : std::make_unique<TExportProgress>();
    ExportProgressForm = form.get();
    std::string driverError;
    {
        // The steps report their own failures and return, and the driver
        // goes on: what they reported decides too.
        TReportWatch watch;
        try {
            form->Show();
            ShowExportStatus("Starting export ...");
            exportGroups(start, stop);
        } catch (const std::exception& e) {
            driverError = e.what();
        } catch (...) {
            driverError = "unknown error";
        }
        ErrorText = watch.Reported() ? watch.First() : driverError;
    }
    if (!driverError.empty())
        showError(Format("Error while exporting: %s", {driverError}));
    ExportProgressForm = nullptr;
    form.reset();
    return ErrorText.empty();
}

namespace {

// The block a time falls in. The record times are singles: a sum such as
// 33.333332 + 266.66666 ms lands a hair below the block boundary it stands
// for, and plain truncation would drop the record's last block. A value
// within a millionth of a block boundary counts as on it.
int64_t BlockIndex(double blocks)
{
    return Trunc(blocks + 1e-6 * std::max(1.0, std::fabs(blocks)));
}

} // namespace

void TExportObject::exportGroups(float start, float stop)
{
    TGData* d = Env.Data;
    if (!d)
        throw Exception("No data set to export");
    SampleRate = d->SampleRate;
    StartExport(d);
    const int32_t groupCount = d->Groups.Count();
    PrepareExport(groupCount);
    ShowExportStatus("Exporting data ...");
    float p = 0.0f;
    for (int32_t g = 0; g < groupCount; ++g) {
        TChannelGroup* group = d->Groups.GetGroup(g);
        const TChannelList& stored = group->StoredChannels;
        const int32_t n = stored.Count();
        if (n == 0)
            continue;
        const auto* scope = dynamic_cast<const TScopeChannelGroup*>(group);
        const double pre = scope ? scope->GetPreTrigTime() : 0.0;
        const double post = scope ? scope->GetPostTrigTime() : 0.0;
        const int32_t rate = group->GetSampleRate();
        const int32_t b = group->GetBlockSize();
        if (rate < 1 || b < 1)
            throw ERangeError(Format("Invalid sample rate %d or block size %d of group %d", {rate, b, g}));
        const int64_t b0 = BlockIndex(std::max(0.0, pre + start) / 1000.0 * rate / b);
        const int64_t b1 = BlockIndex(std::min(pre + post, pre + double(stop)) / 1000.0 * rate / b);
        // A window that ends before the record starts gives no rows, not a
        // negative count.
        const int64_t blocks = std::max<int64_t>(b1 - b0, 0);
        const int64_t rowLength = int64_t(b) * n;
        if (rowLength * 2 > kMaxBlockBytes || int64_t(b) * blocks > INT32_MAX)
            throw ERangeError(Format("Export of group %d too large", {g}));
        std::vector<int16_t> buffer(size_t(rowLength), 0);
        XDelta = 1.0 / rate * 1000.0;
        const std::string streamName = "DB" + std::to_string(g);
        TVirtualStream64* stream = Env.LoadEngine2 ? Env.LoadEngine2->GetDataStream(streamName) : nullptr;
        // A file can lack it (damaged, or not the file the data set was read from).
        if (!stream)
            throw EReadError(Format("The data file holds no raw data of channel group %d (stream %s is missing)",
                                    {g, streamName}));
        StartDataFolder("Data" + std::to_string(g));
        XStart = std::max<double>(start, -pre);
        SampleCount = int32_t(int64_t(b) * blocks);
        StartXField("Time", "ms");
        for (int32_t c = 0; c < n; ++c) {
            const TChannelData* ch = stored[c];
            StartDataField(ch->Name + " - " + ch->Quantity, ch->Unit);
        }
        EndHeader();
        stream->Seek(b0 * rowLength * 2, 0);
        for (int64_t j = 0; j < blocks; ++j) {
            // A stream that ends inside the range is an error, not stale rows.
            stream->ReadBuffer(buffer.data(), int32_t(rowLength * 2));
            for (int32_t s = 0; s < b; ++s) {
                StartValue(XStart + double(int64_t(b) * j + s) * XDelta);
                for (int32_t k = 0; k < n; ++k)
                    WriteValue(stored[k]->RawToValue(float(buffer[size_t(b) * size_t(k) + size_t(s)])));
                EndValue();
            }
            p = p + float(double(b) / rate * 1000.0) / float(groupCount);
            if (ExportProgressForm && stop > start)
                ExportProgressForm->SetProgress(
                    int32_t(std::clamp<int64_t>(Trunc(p / (stop - start) * 100.0), 0, 100)));
        }
        EndDataBlock();
        EndDataFolder();
    }
    if (ExportProgressForm)
        ExportProgressForm->SetProgress(100);
    ShowExportStatus("Ending export ...");
    EndExport();
}

void TExportObject::MakeStart()
{
    StartXField("Time", "ms");
    if (Env.Data)
        for (TChannelData* ch : Env.Data->UsedChannels)
            StartDataField(ch->Name + " - " + ch->Quantity, ch->Unit);
    EndHeader();
}

int32_t TExportObject::ExportedFolderCount(const TGData& data)
{
    int32_t n = 0;
    for (int32_t g = 0; g < data.Groups.Count(); ++g)
        if (data.Groups[g]->StoredChannels.Count() > 0)
            ++n;
    return n;
}

std::string TExportObject::DataFileName(const TGData& data) const
{
    return SourceFile.empty() ? data.FileName : SourceFile;
}

TBlockPosition TExportObject::NormalizePosition(TBlockPosition pair) const
{
    const int32_t bs = Env.Data ? Env.Data->BlockSize : 0;
    return SplitPosition(pair, bs);
}

int32_t TExportObject::CopyRealPosition()
{
    int32_t count = 0;
    TGData* d = Env.Data;
    if (!d || !Env.LoadEngine)
        return count;
    const TBlockPosition ws = Env.LoadEngine->WindowStart;
    const TBlockPosition we = Env.LoadEngine->WindowEnd;
    TExportEventList* events = d->GetEventList();
    if (!events)
        return count;
    // A stop before any start is measured from the window's start.
    TBlockPosition s = NormalizePosition(ws);
    for (int32_t i = 0; i < events->Count(); ++i) {
        const TEvent* ev = events->GetEvent(i);
        const TBlockPosition at{ev->Time, ev->Offset};
        if (ev->Kind == 1) {
            s = NormalizePosition(before(ws, at) ? at : ws);
        } else if (ev->Kind == 2) {
            const TBlockPosition e = NormalizePosition(before(at, we) ? at : we);
            const int64_t len = (int64_t(e.Block) - s.Block) * d->BlockSize + e.Sample - s.Sample;
            if (std::max<int64_t>(0, len) > 0)
                ++count;
        }
    }
    return count;
}

} // namespace kv
