/*
 * Holds the state behind the main window and tells listeners of changes through signals emitted
 * after the fields are set, so a slot reads the new values. The data model is bound to the address
 * of the session's current-set pointer, so switching sets only rewrites that pointer, under the
 * link's guard once server threads may read it. Replacing the driver frees the old driver and
 * channels, makes the new driver, sets up its channels and then selects the live set. The data
 * sets, trigger and places must therefore be given before a driver is selected. The rest works out
 * file paths from the command line and answers which page button is down.
 */
#include "app/session/MainSession.h"

#include <algorithm>
#include <filesystem>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/LiveDataUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/settings/MainSettings.h"
#include "modules/records/DaqModules.h"
#include "app/settings/ProgramPlaces.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

void InitChannelFormats(TGData& Data, TCommonDaq* Daq)
{
    for (int g = 0; g < Data.Groups.Count(); ++g) {
        // Checked inside the loop, so a data set without groups passes even with no driver.
        if (!Daq) throw EDaqError("No driver for the channel formats");
        const int32_t fs = Daq->GetMaxADCValue(g);
        TChannelGroup* group = Data.Groups[g];
        for (TChannelData* ch : *group) {
            ch->SetDataType(dtSmallInt);
            ch->FullScale = fs;
        }
    }
}

TMainSession::TMainSession() = default;

TMainSession::~TMainSession()
{
    // The link may have gone already: only the binding is given back.
    GiveBackBinding();
}

// Clearing the flag in either case makes a second call harmless, as when the destructor follows
// ReleaseDataSets.
void TMainSession::GiveBackBinding()
{
    // Unless something bound its own since.
    if (bound_ && DataGlobals().CurrentSet == &current_) BindCurrentDataSet(boundBefore_);
    bound_ = false;
}

void TMainSession::SetDataSets(TScopeData* live, TScopeData* analysed)
{
    live_ = live;
    analysed_ = analysed;
    current_ = live;
    // One current set for all: what reads it below the window reads the
    // session's.
    if (!bound_) {
        // Bound only once: a second call with other sets needs no new binding, since the address
        // stays the same, and binding again would replace boundBefore_ with the session's own
        // pointer.
        boundBefore_ = BindCurrentDataSet(&current_);
        bound_ = true;
    }
}

void TMainSession::SelectDataSet(bool live)
{
    // The server threads read the current set under the guard.
    TBindingWrite guard(Place.Link);
    current_ = live ? live_ : analysed_;
    emit DataSetChanged();
}

void TMainSession::ReleaseDataSets()
{
    TBindingWrite guard(Place.Link);
    current_ = live_;
    GiveBackBinding();
}

void TMainSession::SetMainMode(TMainMode mode)
{
    if (mode == MainMode) return;
    MainMode = mode;
    emit ModeChanged();
}

void TMainSession::SetMeasurePage(TMeasurePage page)
{
    if (page == MeasurePage) return;
    MeasurePage = page;
    emit PageChanged(TMainMode::Measure);
}

void TMainSession::SetAnalysePage(TAnalysePage page)
{
    if (page == AnalysePage) return;
    AnalysePage = page;
    emit PageChanged(TMainMode::Analyse);
}

// The guard lives inside the try block, so it is released before DriverChanged is emitted, on
// failure too, and before SelectDataSet takes it again.
void TMainSession::ReplaceDriver(int32_t Type, bool AnyType)
{
    driverReady_ = false;
    emit DriverGoing();
    try {
        // The server threads read the data set's block size and rate too:
        // the channels are set up under the guard as well.
        TBindingWrite guard(Place.Link);
        // Nothing may keep a pointer to the channels freed with the driver.
        if (trigger_) trigger_->SourceChannel = nullptr;
        // The old driver goes before its successor is made, so the two never exist together.
        driver_.reset();
        if (TScopeData* data = live_) {
            data->Groups.Clear();
            data->UsedChannels.Clear();
            data->Channels.ClearAndFree();
        }
        TDaqContext context;
        context.DataSet = live_;
        context.SettingsFileName = IniFileName;
        context.M2iEnabled = Place.Settings ? Place.Settings->M2iEnabled : true;
        context.LiveData = Place.Link;
        context.ShowMessage = Place.ShowMessage;
        driver_ = AnyType ? MakeDaq(Type, context) : SelectDaq(Type, context);
        // A driver that did not find its hardware stays in place without channels, and DriverReady
        // stays false. The same flag stays false if the channel setup throws.
        if (driver_ && driver_->Found && live_) {
            SetUpChannels();
            driverReady_ = true;
        }
    } catch (...) {
        emit DriverChanged();
        throw;
    }
    emit DriverChanged();
    // The selection ends with the live set current.
    if (driverReady_) SelectDataSet(true);
}

void TMainSession::ReleaseDriver()
{
    driverReady_ = false;
    driver_.reset();
}

// Needs a live set and a driver, both checked by ReplaceDriver, which also holds the binding guard
// during the call.
void TMainSession::SetUpChannels()
{
    TScopeData& data = *live_;
    TCommonDaq& daq = *driver_;
    if (Place.Pool) Place.Pool->ResetBuffers();
    // Hardware triggering is only switched off here; a driver that supports it leaves the
    // trigger's choice as it was.
    if (!daq.HardwareTrigger && trigger_) trigger_->HWTrig = false;
    // The rings take their lengths from the pool's buffers.
    InitChannelFormats(data, &daq);
    if (Place.Pool) {
        // Every ring at once or none: a reservation that fails gives back
        // what it took and is tried once more with the default sizes.
        TBufferManager& pool = *Place.Pool;
        const bool reserved = GuardedOr("MainForm.ChangeDaq", false, [&] {
            try {
                pool.Reserve(data.Channels.Count());
            } catch (const std::exception& e) {
                throw Exception(Format("Cannot reserve the sample rings of %d channels with [MemManager] DBSize = %d, "
                                       "IBSize = %d, RBSize = %d (%s); the default sizes are used",
                                       {data.Channels.Count(), pool.BlockSize, pool.InfoLength, pool.ReducedLength,
                                        std::string(e.what())}));
            }
            return true;
        });
        if (!reserved) {
            const TMainSettings d;
            pool.SetBlockSize(d.DBSize);
            pool.SetInfoLength(d.IBSize);
            pool.SetReducedLength(d.RBSize);
            // This second attempt is outside the guarded call, so its failure leaves the method
            // and ReplaceDriver raises it after DriverChanged.
            pool.Reserve(data.Channels.Count());
        }
        for (int g = 0; g < data.Groups.Count(); ++g) data.Groups[g]->ReserveBuffers(pool);
    }
    for (int i = 0; i < data.Channels.Count(); ++i) {
        TChannelData* ch = data.Channels[i];
        ch->Used = 1;
        // The channel's position in the list is its number throughout: channel 5 gets ID 0, 5,
        // Index 5 and, if it has a module, ChannelNumber 5.
        ch->ID.Count = 2;
        ch->ID.V[0] = 0;
        ch->ID.V[1] = uint16_t(i);
        ch->Index = int16_t(i);
        if (TVoskModule* m = ch->GetModule()) m->ChannelNumber = int16_t(i);
    }

    // The rate is the driver's minimum but at least 10000, and a block is a tenth of a second. A
    // MinRate of 1000 gives rate 10000 and blocks of 1000; 50000 gives blocks of 5000.
    const int32_t rate = daq.MinRate > 10000 ? daq.MinRate : 10000;
    data.SampleRate = rate;
    daq.SetSampleRate(rate);
    data.BlockSize = rate / 10;
    daq.SetCount(rate / 10);
    if (Place.LiveBlockSize) *Place.LiveBlockSize = daq.Count;

    if (TTrigger* trigger = trigger_) {
        trigger->SourceChannel = data.Channels.Count() > 0 ? data.Channels[0] : nullptr;
        trigger->Source = 0;
    }
    // One group per card, at most as many as a driver has cards.
    const int32_t groups = std::min(data.Groups.Count(), int32_t(TCommonDaq::MaxCards));
    for (int32_t i = 0; i < groups; ++i)
        if (auto* group = dynamic_cast<TScopeChannelGroup*>(data.Groups[i])) {
            group->SetPreTrigTime(500.0f);
            group->SetPostTrigTime(500.0f);
        }
}

// ProgramFolder and StartArgs must be set first. The default settings path is replaced only when
// the command line names a file.
void TMainSession::TakeCommandLine()
{
    IniFileName = ProgramFolder + "/Setup.ini";
    SiblingIniFileName = ProgramFolder + "/Setup6.ini";
    const TCommandLine cl = ParseCommandLine(StartArgs);
    if (!cl.SettingsFile.empty()) IniFileName = cl.SettingsFile;
    StartSetupName = cl.StartSetup;
    CommandLinePort = cl.RemotePort;
    for (const std::string& p : cl.Problems) StartNotes.push_back(p);
}

std::string TMainSession::SettingsFileProblem() const
{
    if (!FileExists(IniFileName)) return {};
    // The qualifier is needed: without it the name would find this member function instead of the
    // free one.
    const std::string why = kv::SettingsFileProblem(TIniFile(IniFileName).Contents());
    if (why.empty()) return {};
    return Format("Settings file %s cannot be read as settings (%s); the defaults are used", {IniFileName, why});
}

void TMainSession::MakeProgramFolders() const
{
    for (const char* sub : {"/Data", "/Setups", "/Scripts", "/Backgrounds"}) {
        std::error_code ec;
        // With the error code nothing is thrown; a folder that exists is no error, and a failure
        // is passed over.
        fs::create_directory(ProgramFolder + sub, ec);
    }
}

void TMainSession::TakeDataFolder(const std::string& setting)
{
    std::string folder = setting;
    for (char& c : folder)
        if (c == '\\') c = '/';
    // Tested after the backslashes are turned, so the path checked is the one stored.
    if (!DirectoryExists(folder)) folder = ProgramFolder + "/Data";
    SetDataFolder(folder);
}

void TMainSession::SetDataFolder(const std::string& folder)
{
    DataDir = folder;
    // The empty test comes first because back() on an empty string is undefined. "D:/Rec" becomes
    // "D:/Rec/".
    if (DataDir.empty() || DataDir.back() != '/') DataDir += "/";
}

int32_t TMainSession::ModePage() const
{
    if (MainMode == TMainMode::Measure) return int32_t(MeasurePage);
    if (MainMode == TMainMode::Analyse) return int32_t(AnalysePage);
    return 0;
}

bool TMainSession::PageButtonDown(int32_t buttonTag) const
{
    const int32_t page = ModePage();
    const bool channelTable = buttonTag == int32_t(TMeasurePage::ChannelSetup) && MainMode == TMainMode::Analyse;
    const int32_t own = channelTable ? int32_t(TAnalysePage::ChannelTable) : buttonTag;
    // Page 0 means no page, so a button with Tag 0 is never down, not even in a mode without
    // pages.
    return page != 0 && page == own;
}

} // namespace kv
