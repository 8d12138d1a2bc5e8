#include "recall/FileNameData.h"

#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

const char* const kFileDatePatterns[6] = {"ddmmyyyy", "dd_mm_yyyy", "yyyymmdd", "yyyy_mm_dd", "mmddyyyy", "mm_dd_yyyy"};
const char* const kFileTimePatterns[4] = {"hhmmss", "hh_mm_ss", "ssmmhh", "ss_mm_hh"};

namespace {

bool EndsInDelimiter(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

std::string InFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return EndsInDelimiter(folder) ? folder + name : folder + "/" + name;
}

std::string Two(int v) { return Format("%.2d", {v}); }

// The marker as the block writes it: a length-prefixed 7-character text.
void WriteMarkerText(TStream64& s, uint8_t mark)
{
    s.WriteValue<int32_t>(7);
    s.WriteValue<uint8_t>(mark);
    WriteCharsToStream64(s, "FilNam", 6);
}

} // namespace

std::string FormatNamePattern(const std::string& pattern, TDateTime t, bool timePattern)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDate(t, year, month, day);
    DecodeTime(t, hour, minute, second, ms);
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        auto at = [&](const char* tok) { return pattern.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
        if (at("yyyy")) {
            out += Format("%.4d", {year});
            i += 4;
        } else if (at("dd")) {
            out += Two(day);
            i += 2;
        } else if (at("mm")) {
            out += Two(timePattern ? minute : month);
            i += 2;
        } else if (at("hh")) {
            out += Two(hour);
            i += 2;
        } else if (at("ss")) {
            out += Two(second);
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

TFileNameData::TFileNameData() = default;

void TFileNameData::Assign(const TFileNameData& other)
{
    MultiFile = other.MultiFile;
    UseDate = other.UseDate;
    UseTime = other.UseTime;
    AutoInc = other.AutoInc;
    DateFormat = other.DateFormat;
    TimeFormat = other.TimeFormat;
    StartName = other.StartName;
    FixedName = other.FixedName;
}

std::string TFileNameData::MakeFileName() const
{
    if (!MultiFile) return FixedName;
    const TDateTime now = Clock ? Clock() : Now();
    std::string name = StartName;
    if (UseDate) name += "_" + FormatNamePattern(DateFormat, now, false);
    if (UseTime)
        name += "_" + FormatNamePattern(TimeFormat, now, true);
    else if (AutoInc)
        name += "_" + NextAutoIncName(name);
    name += kDataFileExtension;
    return InFolder(Folder, name);
}

std::string TFileNameData::NextAutoIncName(const std::string& prefix) const
{
    for (int n = 0; n < 9999; ++n) {
        const std::string number = Format("%.4d", {n});
        if (!PathExists(InFolder(Folder, prefix + "_" + number + kDataFileExtension))) return number;
    }
    return "9999";
}

void TFileNameData::WriteToAStream(TStream64& s) const
{
    WithLogName("FileNameData.WriteToAStream", [&] {
        WriteMarkerText(s, kSectionStart);
        s.WriteValue<int32_t>(1);
        s.WriteValue<uint8_t>(MultiFile ? 1 : 0);
        s.WriteValue<uint8_t>(UseDate ? 1 : 0);
        s.WriteValue<uint8_t>(UseTime ? 1 : 0);
        s.WriteValue<uint8_t>(AutoInc ? 1 : 0);
        WriteStringToStream64(s, DateFormat);
        WriteStringToStream64(s, TimeFormat);
        WriteStringToStream64(s, StartName);
        WriteMarkerText(s, kSectionEnd);
    });
}

void TFileNameData::ReadFromStream(TStream64* s)
{
    Guarded("fileNameData.ReadFromStream", [&] {
        if (s) ReadBlock(*s);
    });
}

void TFileNameData::ReadBlock(TStream64& s)
{
    const int64_t start = s.GetPosition();
    if (!FindSectionStart(s, "FilNam")) {
        // No block: the settings stay, and so does the reader's place.
        s.SetPosition(start);
        return;
    }
    int32_t version = 0;
    s.ReadValue(version);
    uint8_t flags[4] = {MultiFile, UseDate, UseTime, AutoInc};
    for (uint8_t& f : flags) s.ReadValue(f);
    std::string date = ReadStringFromStream64(s);
    std::string time = ReadStringFromStream64(s);
    std::string startName = ReadStringFromStream64(s);
    FindSectionEnd(s, "FilNam");
    MultiFile = flags[0] != 0;
    UseDate = flags[1] != 0;
    UseTime = flags[2] != 0;
    AutoInc = flags[3] != 0;
    DateFormat = std::move(date);
    TimeFormat = std::move(time);
    StartName = std::move(startName);
}

} // namespace kv
