#include "tuners/kestrovan/TunerValues.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

const char* const kGeneral = "General";
const char* const kMemManager = "MemManager";
const char* const kExport = "Export";
const char* const kDemo = "Demo features";
const char* const kNI = "National Instruments";
const char* const kSpectrum = "Spectrum";
const char* const kRS485 = "RS485";

const char* const kAAFDefaults[5] = {"ByPass", "1000 Hz", "120 Hz", "50 Hz", "10 Hz"};

std::string BoardKey(int n) { return "BoardID" + IntToStr(n); }
std::string AAFKey(int n) { return "AAFRange" + IntToStr(n); }

} // namespace

TDateTime DefaultTextExportSince() { return EncodeDate(1900, 1, 1); }

void LoadTunerValues(const TIniFile& ini, TTunerValues& v)
{
    v.StopCodeEdit = ini.ReadString(kGeneral, "StopCode", "");
    v.DBEdit = ini.ReadString(kMemManager, "DBSize", "800000");
    v.IBEdit = ini.ReadString(kMemManager, "IBSize", "50000");
    v.RBEdit = ini.ReadString(kMemManager, "RBSize", "50000");
    const int32_t reload = ini.ReadInteger(kGeneral, "MemReloadSize", 0);
    v.MemReloadUsedCheckBox = reload != 0;
    v.MemReloadEdit = IntToStr(reload);
    v.RememberFilenameCheckBox = ini.ReadBool(kGeneral, "Remember store filename", false);
    v.DbStoringCheckBox = ini.ReadBool(kDemo, "Database storing", false);
    for (int n = 0; n < 8; ++n)
        v.SpecEdit[size_t(n)] = ini.ReadString(kSpectrum, BoardKey(n), IntToStr(n));
    v.SpectrumMakeLogCheckBox = ini.ReadBool(kSpectrum, "MakeLog", false);
    v.TryM2iCompModeCheckBox = ini.ReadBool(kSpectrum, "TryM2iCompMode", false);
    v.EnableM2iDriverCheckBox = ini.ReadBool(kSpectrum, "M2iEnabled", true);
    v.SpecStreamEdit = IntToStr(ini.ReadInteger(kSpectrum, "DirectStreamSize", 5000));

    v.TextExpEdit = DefaultTextExportSince();
    const std::string since = ini.ReadString(kExport, "Text export since", "");
    TDateTime t;
    if (!since.empty() && TryStrToDateTime(since, t)) v.TextExpEdit = t;
    v.TextExpSince = ini.ReadBool(kExport, "Text export use seconds", false);

    v.EnableDelayCB = ini.ReadInteger(kRS485, "RmxSleep", -1) >= 0;
    if (v.EnableDelayCB)
        v.DelayEdit = std::clamp<int32_t>(ini.ReadInteger(kRS485, "RmxSleep", 0), kDelayMin, kDelayMax);

    v.ForgetRMXCB = ini.ReadBool(kRS485, "ForgetRMX", true);
    const int32_t names = ini.ReadInteger(kRS485, "UseRmxNames", 0);
    if (names >= 0 && names <= 2) v.RmxNames = names;
    v.UseAlterDaqFiltersCheckBox = ini.ReadBool(kRS485, "UseAlternateDaqFilters", false);
    v.SetupSampleRateEdit = IntToStr(ini.ReadInteger(kGeneral, "SetupSampleRate", 1000));
    v.StopStoreBox = ini.ReadBool(kGeneral, "StopOnClose", false);
    for (int n = 0; n < 5; ++n)
        v.AAFNameEdit[size_t(n)] = ini.ReadString(kRS485, AAFKey(n), kAAFDefaults[n]);
    v.AAFRangeCodeEdit = IntToStr(ini.ReadInteger(kRS485, "AAFRangeCode", 0));
    v.VYRPAdvancedCheckBox = ini.ReadBool(kRS485, "VYRPAdvanced", false);
    v.UseVYRP10VOutCheckBox = ini.ReadBool(kRS485, "UseVYRP10VOut", false);
    v.UseAD10VforVYRPCheckBox = ini.ReadBool(kRS485, "UseAD10VforVYRP", false);
    v.UseMarlowinSetup = ini.ReadBool(kGeneral, "UseMarlowinSetup", false);

    try {
        v.NIBoard0Edit = ini.ReadString(kNI, "Board0ID", "1");
    } catch (const Exception&) {
        // Silent: the field keeps its text.
    }
    const int32_t conn = ini.ReadInteger(kNI, "Board0Conn", 1);
    if (conn >= 0 && conn <= 2) v.Board0Conn = conn;
}

bool WriteWholeNumber(TIniFile& ini, const std::string& section, const std::string& key,
                      const std::string& text)
{
    int32_t value;
    if (!TryStrToInt(text, value)) return false;
    ini.WriteInteger(section, key, value);
    return true;
}

std::vector<std::string> WriteTunerValues(TIniFile& ini, const TTunerValues& v)
{
    std::vector<std::string> skipped;
    const auto number = [&](const char* section, const char* key, const std::string& text) {
        if (!WriteWholeNumber(ini, section, key, text)) skipped.push_back(key);
    };
    if (v.ADNilCheck) ini.WriteInteger(kGeneral, "DaqType", 0);
    ini.WriteString(kGeneral, "StopCode", v.StopCodeEdit);
    number(kMemManager, "DBSize", v.DBEdit);
    number(kMemManager, "IBSize", v.IBEdit);
    number(kMemManager, "RBSize", v.RBEdit);
    if (v.MemReloadUsedCheckBox)
        number(kGeneral, "MemReloadSize", v.MemReloadEdit);
    else
        ini.WriteInteger(kGeneral, "MemReloadSize", 0);
    ini.WriteBool(kDemo, "Database storing", v.DbStoringCheckBox);
    ini.WriteBool(kGeneral, "Remember store filename", v.RememberFilenameCheckBox);

    for (int n = 0; n < 8; ++n)
        ini.WriteString(kSpectrum, BoardKey(n), v.SpecEdit[size_t(n)]);
    ini.WriteBool(kSpectrum, "MakeLog", v.SpectrumMakeLogCheckBox);
    ini.WriteBool(kSpectrum, "TryM2iCompMode", v.TryM2iCompModeCheckBox);
    ini.WriteBool(kSpectrum, "M2iEnabled", v.EnableM2iDriverCheckBox);
    number(kSpectrum, "DirectStreamSize", v.SpecStreamEdit);

    ini.WriteString(kExport, "Text export since", DateTimeToStr(v.TextExpEdit));
    ini.WriteBool(kExport, "Text export use seconds", v.TextExpSince);

    ini.WriteInteger(kRS485, "RmxSleep", v.EnableDelayCB ? v.DelayEdit : -1);
    ini.WriteBool(kRS485, "ForgetRMX", v.ForgetRMXCB);
    if (v.RmxNames >= 0 && v.RmxNames <= 2) ini.WriteInteger(kRS485, "UseRmxNames", v.RmxNames);
    ini.WriteBool(kRS485, "UseAlternateDaqFilters", v.UseAlterDaqFiltersCheckBox);

    number(kGeneral, "SetupSampleRate", v.SetupSampleRateEdit);
    ini.WriteBool(kGeneral, "StopOnClose", v.StopStoreBox);

    number(kNI, "Board0ID", v.NIBoard0Edit);
    if (v.Board0Conn >= 0 && v.Board0Conn <= 2) ini.WriteInteger(kNI, "Board0Conn", v.Board0Conn);

    for (int n = 0; n < 5; ++n)
        ini.WriteString(kRS485, AAFKey(n), v.AAFNameEdit[size_t(n)]);
    number(kRS485, "AAFRangeCode", v.AAFRangeCodeEdit);

    ini.WriteBool(kRS485, "VYRPAdvanced", v.VYRPAdvancedCheckBox);
    ini.WriteBool(kRS485, "UseVYRP10VOut", v.UseVYRP10VOutCheckBox);
    ini.WriteBool(kRS485, "UseAD10VforVYRP", v.UseAD10VforVYRPCheckBox);
    ini.WriteBool(kGeneral, "UseMarlowinSetup", v.UseMarlowinSetup);
    return skipped;
}

} // namespace kv
