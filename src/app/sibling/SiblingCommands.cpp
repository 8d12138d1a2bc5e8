/*
 * Drives the sibling through its application object: it switches channels, copies channel settings
 * into the data set, places the docked setup window and moves the sibling's setup in and out of a
 * setup file. Setup bytes travel through a temporary file, because the sibling only loads and
 * saves by file name. MarlowinSetupStream ties that transfer to the setup file with callbacks that
 * look up the connected application when they run, not when the stream is made.
 */
#include "app/sibling/SiblingCommands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "app/sibling/ControllerUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

void SetAll(TMarlowinChannelList* list, bool used)
{
    if (!list) return;
    const int32_t n = list->Count();
    for (int32_t i = 0; i < n; ++i)
        if (auto c = list->Item(i)) c->SetUsed(used);
}

std::shared_ptr<TMarlowinChannelList> AllChannels(TMarlowinApp& app)
{
    auto data = app.GetData();
    return data ? data->Channels() : nullptr;
}

// Raises instead of letting a division give infinity or NaN, which would otherwise end up in a
// channel's offset.
double Divisor(double x)
{
    if (x == 0.0) throw EZeroDivide("Floating point division by zero");
    return x;
}

void Wait(const TPauseFunction& pause, int32_t ms)
{
    if (pause)
        pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The sibling writes the file in its own time.
void AwaitFile(const std::string& file, const TPauseFunction& pause)
{
    std::error_code ec;
    // The pause comes before the test, so even a file already there costs 100 ms. Running out of
    // tries, after about 1.1 s, raises nothing; the caller notices when it opens or loads the
    // file.
    for (int i = 0; i < 11; ++i) {
        Wait(pause, 100);
        if (fs::exists(file, ec)) return;
    }
}

void RemoveFile(const std::string& file)
{
    // With an error code, a missing or locked file does not raise, so this can also be used while
    // another exception is being handled.
    std::error_code ec;
    fs::remove(file, ec);
}

TMarlowinApp& BoundApp()
{
    if (!MarlowinApp) throw Exception("Marlowin is not connected");
    return *MarlowinApp;
}

} // namespace

void SwitchOnMarlowinChannels(TMarlowinApp& app)
{
    SetAll(AllChannels(app).get(), true);
}

void SwitchOnMarlowinAnalogChannels(TMarlowinApp& app)
{
    auto data = app.GetData();
    auto groups = data ? data->Groups() : nullptr;
    if (groups) SetAll(groups->Item(kMarlowinAnalogGroup).get(), true);
}

void SetMarlowinChannelsUsed(TMarlowinApp& app, int32_t first, int32_t count, bool used)
{
    auto list = AllChannels(app);
    if (!list) return;
    for (int32_t i = first; i < first + count; ++i)
        if (auto c = list->Item(i)) c->SetUsed(used);
}

void ReadBackMarlowinChannels(TMarlowinApp& app, TGData& data, int32_t fullScale, bool newer)
{
    auto list = AllChannels(app);
    if (!list) return;
    // If a channel raises below, the channels before it keep their new values and those after it
    // are not read.
    const int32_t n = std::min(data.Channels.Count(), list->Count());
    auto descriptions = app.GetDescriptions();
    const int32_t described = descriptions ? descriptions->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
        auto c = list->Item(i);
        if (!c) continue;
        TChannelData& ch = *data.Channels[i];
        const double zero = newer ? c->GetZero63() : c->GetZero();
        const double divisor = newer ? c->GetRangeDivisor63() : c->GetRangeDivisor();
        const bool used = c->GetUsed() != 0;
        const double f0 = c->Scaled(0.0), f1 = c->Scaled(1.0);
        // With f0 = 1, f1 = 3, fullScale = 10 and divisor = 2 the scale is 2 * 10 / 10 * 2 = 4. A
        // zero of 0.5 then gives the offset -1 / 4 - 0.5 * 10 / 2 = -2.75.
        const float scale = float((f1 - f0) * fullScale / 10.0 * divisor);
        const double low = c->GetRangeLow(), high = c->GetRangeHigh();
        const float offset = float(-f0 / Divisor(scale) - zero * 10.0 / Divisor(divisor));
        const int32_t color = c->GetColor();
        std::string name = c->GetName(), quantity = c->GetQuantity(), unit = c->GetUnit();
        std::string comment = ch.Comment;
        if (i < described) {
            std::vector<std::string> t = descriptions->Item(i);
            // Pads a short description with empty texts, so that the three accesses below stay in
            // range.
            t.resize(3);
            comment = t[0] + " " + t[1] + " " + t[2];
        }
        // Only a channel read whole changes.
        ch.RawZero = zero;
        ch.RangeDivisor = divisor;
        ch.Used = used ? 1 : 0;
        ch.Scale = scale;
        ch.DisplayLow = low;
        ch.DisplayHigh = high;
        ch.Offset = offset;
        ch.Color = color;
        ch.Name = std::move(name);
        ch.Quantity = std::move(quantity);
        ch.Unit = std::move(unit);
        ch.Comment = std::move(comment);
    }
}

void PlaceMarlowinSetup(TMarlowinApp& app, const TMarlowinDock& dock)
{
    if (app.GetSetupParent() != dock.Panel) return;
    app.SetSetupLeft(0);
    app.SetSetupWidth(dock.PanelWidth);
    // At 96 dots per inch the deduction is 96 * 60 / 120 = 48, so frames ending at 300 put the top
    // at 252.
    app.SetSetupTop(dock.FramesBottom - Round32(dock.PixelsPerInch * 60.0L / 120.0L));
    // The height is worked out from the top read back from the sibling, so the top must be set
    // first.
    app.SetSetupHeight(dock.PanelHeight - app.GetSetupTop());
}

std::string SaveMarlowinSetup(TMarlowinApp& app, const std::string& folder, const TPauseFunction& pause)
{
    const std::string file = folder + "/" + kMarlowinSetupTemp;
    // A file left from an earlier run would end the wait at once and its old bytes would be taken
    // for the new setup.
    RemoveFile(file);
    app.SaveSetup(file);
    AwaitFile(file, pause);
    std::ifstream f(file, std::ios::binary);
    if (!f) throw EFOpenError(Format("Cannot open file %s", {file}));
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The read state is noted before closing, so that the temporary file is removed before a read
    // error is raised.
    const bool bad = f.bad();
    f.close();
    RemoveFile(file);
    if (bad) throw EReadError(Format("Cannot read file %s", {file}));
    return bytes;
}

void LoadMarlowinSetup(TMarlowinApp& app, const std::string& folder, const std::string& bytes,
                       const TPauseFunction& pause)
{
    const std::string file = folder + "/" + kMarlowinSetupTemp;
    RemoveFile(file);
    {
        std::ofstream f(file, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so a write that fails only then is still caught by the test
        // below, and the sibling finds the file complete.
        f.close();
        if (!f) {
            RemoveFile(file);
            throw EFCreateError(Format("Cannot create file %s", {file}));
        }
    }
    AwaitFile(file, pause);
    try {
        app.LoadSetup(file);
    } catch (...) {
        RemoveFile(file);
        throw;
    }
    RemoveFile(file);
}

TSetupStream MarlowinSetupStream(const std::string& folder, TPauseFunction pause)
{
    TSetupStream s;
    s.Name = "VQSetup";
    s.PageSize = 1024;
    s.Optional = true;
    // Folder and pause are captured by value, because the callbacks run after this function has
    // returned.
    s.Write = [folder, pause](TStream64& st) {
        const std::string bytes = SaveMarlowinSetup(BoundApp(), folder, pause);
        // Start and end marker, version and length around the bytes: a
        // stream the setup reader would refuse is not written.
        if (int64_t(bytes.size()) + 22 > kMaxSetupStreamSize) throw EWriteError("Sibling setup too large");
        WriteSiblingBlock(st, bytes);
    };
    // Checking only parses the block, so it works without a connected sibling and leaves its setup
    // alone.
    s.Check = [](TStream64& st) { ReadSiblingBlock(st); };
    s.Apply = [folder, pause](TStream64& st) { LoadMarlowinSetup(BoundApp(), folder, ReadSiblingBlock(st), pause); };
    return s;
}

} // namespace kv
