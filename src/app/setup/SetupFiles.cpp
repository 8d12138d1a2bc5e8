/*
 * Saves and loads a measurement setup as named streams in one container file, and supplies range
 * checks and defaults for it. Each TSetupStream bundles Write, Check and Apply for one part;
 * WriteSetupContainer runs the writers into a temporary file that then replaces the target, while
 * ReadSetupContainer passes all streams through Check before the first Apply. The stream factories
 * bind live objects by reference, and their checks read into scratch objects, so a bad file is
 * refused while the running setup is still untouched.
 */
#include "app/setup/SetupFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "modules/records/DaqModules.h"
#include "Objects/DataUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "recall/FileNameData.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

void SyncPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw EWriteError(Format("Cannot sync %s: %s", {path, std::strerror(errno)}));
    const int rc = ::fsync(fd);
    // Kept before close, which may overwrite errno and so put the wrong reason in the message.
    const int e = errno;
    ::close(fd);
    if (rc != 0) throw EWriteError(Format("Cannot sync %s: %s", {path, std::strerror(e)}));
}

// A new file beside target, made with the umask's mode.
std::string CreateTempFile(const fs::path& folder, const fs::path& target)
{
    std::random_device rd;
    // O_EXCL makes the open fail when the name exists, so a file already there is never taken
    // over; a collision draws another random suffix, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The file lies in the target's own folder because rename can't cross file systems. The
        // mask keeps 31 bits, so the number is never negative and fits the eight hex digits.
        const std::string name =
            (folder / Format(".%s.%.8x", {target.filename().string(), int64_t(rd() & 0x7FFFFFFF)})).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// What one number may be.
struct TRange {
    double Lo, Hi;
    double MinMagnitude = 0.0;   // above 0: 0 and anything closer are refused
    bool InfAllowed = false;     // the "none yet" marker of the extremes
};

const TRange kValue{-kMaxSetupValue, kMaxSetupValue};
// Negative factors pass, but there is a gap around zero: allowed are -1e12 to -1e-12 and 1e-12 to
// 1e12.
const TRange kFactor{-kMaxSetupFactor, kMaxSetupFactor, kMinSetupFactor};
const TRange kTime{0.0, kMaxSetupTimeMs};
const TRange kExtreme{-kMaxSetupValue, kMaxSetupValue, 0.0, true};
// Excitation in volts: a divisor.
const TRange kExcitation{0.0, 1000.0, 1e-6};
// Day numbers of the years 1 to 9999.
const TRange kDate{-693593.0, 2958466.0};

// Nine significant digits tell any two single-precision values apart. Large numbers turn to
// exponent form: 2147483647 reads 2.14748365e+09.
std::string NumberText(double v)
{
    std::ostringstream o;
    o.precision(9);
    o << v;
    return o.str();
}

// NaN is refused for every range, and an infinity of either sign passes only with InfAllowed,
// without a look at the bounds. With kFactor, 5e-13 lies between Lo and Hi yet is refused, as its
// magnitude is below 1e-12.
void CheckValue(const std::string& where, const char* field, double v, const TRange& r)
{
    bool ok = !std::isnan(v);
    if (ok && std::isinf(v))
        ok = r.InfAllowed;
    else if (ok)
        ok = v >= r.Lo && v <= r.Hi && (r.MinMagnitude <= 0.0 || std::fabs(v) >= r.MinMagnitude);
    if (ok) return;
    std::string allowed = "from " + NumberText(r.Lo) + " to " + NumberText(r.Hi);
    if (r.MinMagnitude > 0.0) allowed += ", at least " + NumberText(r.MinMagnitude) + " in magnitude";
    throw EReadError(Format("%s: %s = %s is out of range (allowed %s)", {where, std::string(field), NumberText(v), allowed}));
}

// The tests are separate ifs, not a chain, since one type can need several: mtVyrpBridgeA is
// checked for its excitation and again for its bridge numbers. A type named in none of them passes
// unchecked.
void CheckModuleValues(const std::string& where, const TVoskModule& m)
{
    const int t = m.ModuleType;
    // Only what the module's type stores; the rest keeps its default.
    if (t == mtVyrnBridge || t == mtVyrnBridgeM || t == mtVyrpBridge || t == mtVyrpBridgeA || t == mtVyrpBridgeB) CheckValue(where, "module ExcVoltage", m.ExcVoltage, kExcitation);
    if (t == mtVyrnRtdSpec || t == mtVyrnThermSpec) {
        CheckValue(where, "module SpecLow", m.SpecLow, kValue);
        CheckValue(where, "module SpecHigh", m.SpecHigh, kValue);
        // The range's width is the module's gain.
        if (m.SpecHigh == m.SpecLow)
            throw EReadError(Format("%s: module SpecHigh = %s equals SpecLow (the range has no width)",
                                    {where, NumberText(m.SpecHigh)}));
    }
    if (t == mtVyrpChargeA) CheckValue(where, "module ChargeGain", m.ChargeGain, kFactor);
    if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
        const std::pair<const char*, float> bridge[] = {
            {"module StoredGaugeFactor", m.StoredGaugeFactor}, {"module StoredBridgeScale", m.StoredBridgeScale},
            {"module BridgeRes1", m.BridgeRes1},               {"module ShuntRes1", m.ShuntRes1},
            {"module StoredBridgeFactor", m.StoredBridgeFactor}, {"module BridgeRes2", m.BridgeRes2},
            {"module BridgeRes3", m.BridgeRes3},               {"module ShuntRes2", m.ShuntRes2},
            {"module ShuntRes3", m.ShuntRes3},                 {"module CustomRange", m.CustomRange},
            {"module OutputOffset", m.OutputOffset},           {"module CustomExcitation", m.CustomExcitation},
            {"module ZeroOffset", m.ZeroOffset},
        };
        for (const auto& [name, v] : bridge) CheckValue(where, name, v, kValue);
    }
    if (t == mtVyrpFreqA) CheckValue(where, "module TriggerLevel", m.TriggerLevel, kValue);
    if (t == mtVyrpChargeB) {
        CheckValue(where, "module ChargeOffset", m.ChargeOffset, kValue);
        CheckValue(where, "module ChargeRange", m.ChargeRange, kValue);
    }
}

} // namespace

void CheckChannelSetupValues(const TScopeData& Data)
{
    CheckValue("Channel setup", "StartTime", Data.StartTime, kDate);
    for (int32_t i = 0; i < Data.Channels.Count(); ++i) {
        const TChannelData& ch = *Data.Channels[i];
        const std::string where = Format("Channel %d (%s)", {i, ch.Name});
        CheckValue(where, "Scale", ch.Scale, kFactor);
        CheckValue(where, "Offset", ch.Offset, kValue);
        CheckValue(where, "FirstPointX", ch.FirstPointX, kValue);
        CheckValue(where, "SecondPointX", ch.SecondPointX, kValue);
        CheckValue(where, "RangeDivisor", ch.RangeDivisor, kFactor);
        CheckValue(where, "AbsMin", ch.AbsMin, kExtreme);
        CheckValue(where, "AbsMax", ch.AbsMax, kExtreme);
        CheckValue(where, "RawZero", ch.RawZero, kValue);
        CheckValue(where, "DisplayLow", ch.DisplayLow, kValue);
        CheckValue(where, "DisplayHigh", ch.DisplayHigh, kValue);
        if (const TVoskModule* m = ch.GetModule()) CheckModuleValues(where, *m);
    }
    for (int32_t g = 0; g < Data.Groups.Count(); ++g) {
        const auto* sg = dynamic_cast<const TScopeChannelGroup*>(Data.Groups[g]);
        if (!sg) continue;
        const std::string where = Format("Channel group %d", {g});
        CheckValue(where, "PreTrigTime", sg->PreTrigTime, kTime);
        CheckValue(where, "PostTrigTime", sg->PostTrigTime, kTime);
        // Each time can be in range while the sum isn't: 1.5e9 and 1e9 ms both pass kTime, but
        // their 2.5e9 exceeds 2147483647. The sum is made in double to avoid single-precision
        // rounding.
        if (double(sg->PreTrigTime) + double(sg->PostTrigTime) > kMaxSetupTimeMs)
            throw EReadError(Format("%s: PreTrigTime + PostTrigTime = %s is longer than the longest record (%s ms)",
                                    {where, NumberText(double(sg->PreTrigTime) + sg->PostTrigTime),
                                     NumberText(kMaxSetupTimeMs)}));
    }
}

void CheckTriggerValues(const TTrigger& Trigger)
{
    const std::string where = "Trigger";
    CheckValue(where, "Level1", Trigger.Level1, kValue);
    CheckValue(where, "Level2", Trigger.Level2, kValue);
    CheckValue(where, "RangeLow", Trigger.RangeLow, kValue);
    CheckValue(where, "RangeHigh", Trigger.RangeHigh, kValue);
    CheckValue(where, "PulseWidth", Trigger.PulseWidth, kTime);
    for (size_t i = 0; i < Trigger.Conditions.size(); ++i) {
        // An empty slot is skipped but still counted, so the number in a message is the position
        // in the vector.
        if (!Trigger.Conditions[i]) continue;
        const std::string c = "Conditions[" + std::to_string(i) + "].";
        CheckValue(where, (c + "Level1").c_str(), Trigger.Conditions[i]->Level1, kValue);
        CheckValue(where, (c + "Level2").c_str(), Trigger.Conditions[i]->Level2, kValue);
    }
}

// Order matters: write and close the new file, copy the old mode, sync, rename, then sync the
// folder. Until the rename the old file stands complete under its name, so a crash midway costs at
// most a leftover temporary file.
void WriteSetupContainer(const std::string& FileName, const std::vector<TSetupStream>& Streams)
{
    std::error_code ec;
    fs::path target(FileName);
    // Renaming onto a link would replace the link itself, so the path is resolved first; the
    // temporary file then goes into the folder of the real file.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    fs::path folder = target.parent_path();
    // A bare name such as "a.KVs" has an empty parent path, which can't be opened for the folder
    // sync.
    if (folder.empty()) folder = ".";
    const std::string temp = CreateTempFile(folder, target);
    if (temp.empty()) throw EFCreateError(Format("Cannot create file %s", {FileName}));
    try {
        TMultiStream64 c;
        c.Open(temp, fmCreate);
        for (const TSetupStream& s : Streams) s.Write(*c.CreateStream(s.Name, s.PageSize));
        c.Close();
        struct stat old {};
        // An existing file's permissions, say 0640, carry over to its replacement; the mask drops
        // the file type bits in st_mode. With no old file the umask's mode stays.
        if (::stat(target.c_str(), &old) == 0) ::chmod(temp.c_str(), old.st_mode & 07777);
        // Before the rename, or a power cut could leave the final name on a file whose contents
        // never reached the disk.
        SyncPath(temp, false);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw EFCreateError(Format("Cannot create file %s: %s", {FileName, std::strerror(errno)}));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is on disk only with its folder.
    SyncPath(folder.string(), true);
}

// Works in four passes over the same list: load, check, take a snapshot, apply. Entry i of data
// and of before belongs to Streams[i], and a null entry means the file lacks that optional stream,
// so the later passes skip it.
void ReadSetupContainer(const std::string& FileName, const std::vector<TSetupStream>& Streams,
                        const std::function<void()>& BeforeApply)
{
    std::vector<std::unique_ptr<TMemoryStream64>> data(Streams.size());
    {
        TMultiStream64 c;
        c.Open(FileName, fmOpenRead | fmShareDenyWrite);
        for (size_t i = 0; i < Streams.size(); ++i) {
            TVirtualStream64* v = c.GetStream(Streams[i].Name);
            if (!v) {
                if (Streams[i].Optional) continue;
                throw EReadError(Format("Stream %s missing in setup file %s", {Streams[i].Name, FileName}));
            }
            // Tested before the copy, so an oversized stream never claims the memory. The limit is
            // 64 << 20 = 67108864 bytes, and a stream of just that size still loads.
            if (v->Size() > kMaxSetupStreamSize)
                throw EReadError(Format("Stream %s too large in setup file %s", {Streams[i].Name, FileName}));
            data[i] = std::make_unique<TMemoryStream64>();
            data[i]->LoadFromStream(*v);
        }
        c.Close();
    }
    for (size_t i = 0; i < Streams.size(); ++i) {
        if (!data[i]) continue;
        data[i]->SetPosition(0);
        try {
            Streams[i].Check(*data[i]);
        } catch (Exception& e) {
            // The program's own exceptions keep their class and only gain the stream's name, as
            // the message is changed in place and the same object rethrown; other standard ones
            // are wrapped in EReadError below.
            e.Message += Format(" (stream %s of setup file %s)", {Streams[i].Name, FileName});
            throw;
        } catch (const std::exception& e) {
            throw EReadError(Format("%s (stream %s of setup file %s)", {e.what(), Streams[i].Name, FileName}));
        }
    }
    // What stands now, to put back should applying fail after all.
    std::vector<std::unique_ptr<TMemoryStream64>> before(Streams.size());
    for (size_t i = 0; i < Streams.size(); ++i) {
        if (!data[i]) continue;
        before[i] = std::make_unique<TMemoryStream64>();
        Streams[i].Write(*before[i]);
    }
    try {
        // Inside the try: a callback that throws leads to the same put-back as a failed Apply.
        if (BeforeApply) BeforeApply();
        for (size_t i = 0; i < Streams.size(); ++i) {
            if (!data[i]) continue;
            data[i]->SetPosition(0);
            Streams[i].Apply(*data[i]);
        }
    } catch (...) {
        try {
            // Goes through all snapshots, also those of streams not yet applied, since the failing
            // one may have been changed halfway. If a put-back throws, the ones after it are not
            // tried.
            for (size_t i = 0; i < Streams.size(); ++i) {
                if (!before[i]) continue;
                before[i]->SetPosition(0);
                Streams[i].Apply(*before[i]);
            }
        } catch (...) {
            // Silent: the first error is the one to report.
        }
        // The inner handler has ended, so this rethrows the error of the outer one.
        throw;
    }
}

void WriteGenSet(TStream64& S, bool AutoRearm, const TFileNameData& Naming)
{
    WriteSectionStart(S, "GenSet");
    S.WriteValue<int32_t>(1);
    S.WriteValue<uint8_t>(AutoRearm ? 1 : 0);
    Naming.WriteToAStream(S);
    WriteSectionEnd(S, "GenSet");
}

// Both outputs are set at the very end, after the section end was found, so an exception leaves
// the caller's values alone. The naming block is read into a copy of the caller's data for that
// reason.
void ReadGenSet(TStream64& S, bool& AutoRearm, TFileNameData& Naming)
{
    if (!FindSectionStart(S, "GenSet")) throw EReadError("General settings block missing");
    int32_t version = 0;
    uint8_t rearm = 0;
    if (S.ReadValue(version) != 4 || S.ReadValue(rearm) != 1) throw EReadError("General settings block truncated");
    TFileNameData naming;
    naming.Assign(Naming);
    naming.ReadBlock(S);
    if (!FindSectionEnd(S, "GenSet")) throw EReadError("General settings block truncated");
    AutoRearm = rearm != 0;
    Naming.Assign(naming);
}

void WriteSiblingBlock(TStream64& S, const std::string& Bytes)
{
    if (Bytes.size() > size_t(INT32_MAX)) throw EWriteError("Sibling setup too large");
    WriteSectionStart(S, "VQsetu");
    S.WriteValue<int32_t>(1);
    S.WriteValue<int32_t>(int32_t(Bytes.size()));
    if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
    WriteSectionEnd(S, "VQsetu");
}

std::string ReadSiblingBlock(TStream64& S)
{
    if (!FindSectionStart(S, "VQsetu")) throw EReadError("Sibling setup block missing");
    int32_t version = 0, n = -1;
    S.ReadValue(version);
    // The size is held against the bytes left before the string is made: a damaged count of
    // 2000000000 in a short stream fails here and isn't allocated. A cut-off count or a negative
    // one fails too.
    if (S.ReadValue(n) != 4 || n < 0 || n > S.Remaining())
        throw EReadError(Format("Invalid sibling setup size %d", {n}));
    std::string bytes(size_t(n), '\0');
    if (n > 0) S.ReadBuffer(bytes.data(), n);
    if (!FindSectionEnd(S, "VQsetu")) throw EReadError("Sibling setup block truncated");
    return bytes;
}

// Loads each record into an object that is thrown away at the end of its turn, so errors in the
// contents surface as exceptions while the real list isn't involved.
void CheckMsrMth(TStream64& S)
{
    if (!FindSectionStart(S, "MsrMth")) throw EReadError("Math channel list missing");
    int32_t version = 0, n = 0;
    if (S.ReadValue(version) != 4 || version != 1)
        throw EReadError(Format("Unknown math channel list version %d", {version}));
    if (S.ReadValue(n) != 4 || n < 1 || n > kMaxMathChannels)
        throw EReadError(Format("Invalid math channel count %d", {n}));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t kind = 0;
        if (S.ReadValue(kind) != 1 || (kind != 1 && kind != 2))
            throw EReadError(Format("Invalid kind %d of math channel %d", {int32_t(kind), i}));
        // The search moves the position, so it is put back to just behind the kind byte, where
        // LoadFromStream starts on the same record.
        const int64_t at = S.GetPosition();
        if (!FindSectionStart(S, "ScpMth")) throw EReadError(Format("Math channel %d missing", {i}));
        S.SetPosition(at);
        std::unique_ptr<TScopeCalc> item;
        if (kind == 1)
            item = std::make_unique<TScopeMathCalc>();
        else
            item = std::make_unique<TScopeFormulaCalc>();
        item->LoadFromStream(S);
    }
    if (!FindSectionEnd(S, "MsrMth")) throw EReadError("Math channel list truncated");
}

// The lambdas for writing and applying hold Data by reference, so it must outlive the returned
// stream. Check captures nothing and so can't reach the live data.
TSetupStream ChannelSetupStream(TScopeData& Data)
{
    TSetupStream s;
    s.Name = "CHSETUP";
    s.PageSize = 4096;
    s.Write = [&Data](TStream64& st) { Data.WriteSetup(st); };
    s.Check = [](TStream64& st) {
        // The reader takes absent records for "nothing stored"; in a setup
        // file the whole channel setup must be there.
        if (!FindSectionStart(st, "DataPr") || !FindSectionEnd(st, "DaqGrS"))
            throw EReadError("Channel setup incomplete");
        st.SetPosition(0);
        TScopeData scratch;
        scratch.ReadSetup(st, false);
        CheckChannelSetupValues(scratch);
    };
    s.Apply = [&Data](TStream64& st) { Data.ReadSetup(st, true); };
    return s;
}

TSetupStream TriggerStream(TTrigger& Trigger)
{
    TSetupStream s;
    s.Name = "TRIGGER";
    s.Write = [&Trigger](TStream64& st) { Trigger.WriteToStream(st); };
    s.Check = [](TStream64& st) {
        if (!FindSectionStart(st, "TrgPar")) throw EReadError("Trigger record missing");
        st.SetPosition(0);
        TTrigger scratch;
        scratch.ReadFromStream(st);
        CheckTriggerValues(scratch);
    };
    s.Apply = [&Trigger](TStream64& st) { Trigger.ReadFromStream(st); };
    return s;
}

// AutoRearm and Naming are held by reference and must outlive the stream.
TSetupStream SettingsStream(uint8_t& AutoRearm, TFileNameData& Naming)
{
    TSetupStream s;
    s.Name = "SETTINGS";
    s.Write = [&](TStream64& st) { WriteGenSet(st, AutoRearm != 0, Naming); };
    s.Check = [&Naming](TStream64& st) {
        bool rearm = false;
        TFileNameData naming;
        naming.Assign(Naming);
        ReadGenSet(st, rearm, naming);
    };
    s.Apply = [&](TStream64& st) {
        bool rearm = false;
        // Throws before either target changes; the flag goes through a local bool because
        // ReadGenSet needs one and the setting is a byte.
        ReadGenSet(st, rearm, Naming);
        AutoRearm = rearm ? 1 : 0;
    };
    return s;
}

void NewSetupChannels(TScopeData& Data, const std::function<double(int32_t)>& ModuleScaleFactor)
{
    for (int32_t i = 0; i < Data.Channels.Count(); ++i) {
        TChannelData& ch = *Data.Channels[i];
        ch.Used = 1;
        ch.RawZero = 0.0;
        ch.DefaultTexts = true;
        ch.FirstPointX = 0.0f;
        ch.SecondPointX = 9999.0f;
        ch.Scale = 1.0f;
        ch.Offset = 0.0f;
        ch.Quantity = "U";
        ch.Unit = "V";
        ch.Name = "AI " + std::to_string(i);
        // The default colour of channel i: entry i of the table, all around.
        ch.Color = static_cast<int32_t>(kChannelColors[size_t(i) % kChannelColors.size()]);
        ch.GetModule()->ModuleType = mtDirect;
        // Without the function each RangeDivisor stays as it was; with it, only a differing one is
        // written.
        if (ModuleScaleFactor) {
            const double f = ModuleScaleFactor(i);
            if (ch.RangeDivisor != f) ch.RangeDivisor = f;
        }
    }
    Data.SampleRate = 10000;
    for (int32_t g = 0; g < Data.Groups.Count(); ++g) {
        TChannelGroup* group = Data.Groups[g];
        group->SetDivider(1);
        group->RequestedRate = 10000;
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(group)) {
            sg->SetPreTrigTime(500.0f);
            sg->SetPostTrigTime(500.0f);
        }
    }
    Data.UpdateUsedChannels(false);
}

void ClampGroupDividers(TScopeData& Data, bool SetRates)
{
    for (int32_t g = 0; g < Data.Groups.Count(); ++g) {
        TChannelGroup* group = Data.Groups[g];
        // A divider of 0 becomes 1 and one of 1000 becomes 400. The lower bound also keeps the
        // division below from dividing by zero: 10000 Hz at 400 gives 25.
        const int32_t d = std::clamp(group->GetDivider(), 1, kMaxLoadDivider);
        group->SetDivider(d);
        if (SetRates) group->RequestedRate = Data.SampleRate / d;
    }
}

} // namespace kv
