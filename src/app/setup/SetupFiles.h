#pragma once
// Setup files ("*.KVs"): a paged container without description holding one
// stream per part of the measurement setup. A save writes a new file beside
// the old one, syncs it and renames it over the old one; a load reads and
// checks every stream before it changes anything.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TStream64;
class TScopeData;
class TTrigger;
class TFileNameData;

// One stream of a setup file with its owner's operations.
struct TSetupStream {
    std::string Name;
    int32_t PageSize = 1024;
    std::function<void(TStream64&)> Write;
    // Reads the stream into objects of its own and raises what is wrong
    // with it; changes nothing.
    std::function<void(TStream64&)> Check;
    // Reads the stream into the setup (only after every Check passed).
    std::function<void(TStream64&)> Apply;
    // A file without the stream loads; the stream's part stays as it is.
    bool Optional = false;
};

constexpr const char* kSetupFileExtension = ".KVs";
// Streams larger than this are refused as damage.
constexpr int64_t kMaxSetupStreamSize = 64 << 20;

// Creates the container in a new file of FileName's folder, writes the
// streams in order, syncs and renames it over FileName (a link is followed:
// its target is replaced). A failure leaves FileName as it was and removes
// the new file; it raises EFCreateError "Cannot create file %s" when the
// folder takes no new file.
void WriteSetupContainer(const std::string& FileName, const std::vector<TSetupStream>& Streams);

// Reads every stream into memory and checks each (a stream that is missing
// and not optional fails); only when all are good, BeforeApply runs and
// each stream is applied in order. When applying fails nevertheless, the
// setup as it stood is written back from the parts' own writers and the
// error raised.
void ReadSetupContainer(const std::string& FileName, const std::vector<TSetupStream>& Streams,
                        const std::function<void()>& BeforeApply = {});

// "SETTINGS": the section "GenSet" (version 1, byte auto-rearm, the
// file-naming block "FilNam"). The reader raises EReadError for a missing
// or truncated block and then changes nothing.
void WriteGenSet(TStream64& S, bool AutoRearm, const TFileNameData& Naming);
void ReadGenSet(TStream64& S, bool& AutoRearm, TFileNameData& Naming);

// "VQSetup": the section "VQsetu" (version 1, int32 N, N bytes of the
// sibling product's own setup file).
void WriteSiblingBlock(TStream64& S, const std::string& Bytes);
std::string ReadSiblingBlock(TStream64& S);

// "MEASMATH": checks the "MsrMth" block without touching the math list:
// version 1, 1..64 channels of kind 1 (measurement) or 2 (formula), each
// record present and the block complete.
void CheckMsrMth(TStream64& S);
constexpr int32_t kMaxMathChannels = 64;

// The numbers of a channel setup and of a trigger that the program can work
// with: every one finite and within what its control allows (times from 0
// to the longest record, factors not 0, values within 1e20 so that every
// physical value made from them stays finite in single precision). The
// first that is not raises EReadError naming its field, the channel or
// group, and the value.
void CheckChannelSetupValues(const TScopeData& Data);
void CheckTriggerValues(const TTrigger& Trigger);
// The largest magnitude of a value, the bounds of a factor, the longest
// record time (ms).
constexpr double kMaxSetupValue = 1e20;
constexpr double kMinSetupFactor = 1e-12;
constexpr double kMaxSetupFactor = 1e12;
constexpr double kMaxSetupTimeMs = 2147483647.0;

// The streams the data model owns: the data set's channel setup (read
// keeping its objects), the trigger, and the general settings.
TSetupStream ChannelSetupStream(TScopeData& Data);
TSetupStream TriggerStream(TTrigger& Trigger);
TSetupStream SettingsStream(uint8_t& AutoRearm, TFileNameData& Naming);

// New Setup's channels and groups: every channel used, named "AI <i>" in
// its default colour, scale 1, offset 0, "U" / "V", no module; with a bus
// factor function (a driver exists) a RangeDivisor that differs takes the
// factor of its channel. The data set at 10000 Hz, every group at divider
// 1, 10000 Hz and 500 ms before and after the trigger.
void NewSetupChannels(TScopeData& Data, const std::function<double(int32_t)>& ModuleScaleFactor);

// After a setup load on the channel page: each group's common divider
// (1 when its channels differ) kept within 1..400 and given to its
// channels; with SetRates the group asks for the data set's rate divided
// by it.
void ClampGroupDividers(TScopeData& Data, bool SetRates);
constexpr int32_t kMaxLoadDivider = 400;

} // namespace kv
