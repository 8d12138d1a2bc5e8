#include "app/main/AnalyseRules.h"

#include <algorithm>
#include <cmath>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

const char* const kSetupColumnCaptions[kSetupColumns] = {
    "Ch. no", "Name", "Amplifier", "Sample rate (kS/sec)", "Scale (k)", "Offset (n)", "Range (from .. to)", "Min", "Max"};

bool ReachedRangeEnd(double lower, double upper, double value, bool atLower)
{
    const double span = upper - lower;
    if (!(span != 0.0) || !std::isfinite(span)) return false;
    return std::fabs(((atLower ? lower : upper) - value) / span) < 0.01;
}

std::vector<TSetupListRow> SetupListRows(TGData& data)
{
    std::vector<TSetupListRow> rows;
    for (int i = 0; i < data.UsedChannels.Count(); ++i) {
        TChannelData* ch = data.UsedChannels[i];
        TSetupListRow r;
        // The channel's index and sub-channel, as the printed channel list
        // names them (the ID's first value is the same for every input).
        r.Caption = MsgStrings().GetMsg("PrintShortChannel") + " " + IntToStr(ch->ID.V[1]);
        if (ch->ID.Count == 3) r.Caption += "; " + MsgStrings().GetMsg("PrintShortSubChannel") + " " + IntToStr(ch->ID.V[2]);
        r.Sub[0] = ch->Name + (ch->Quantity != "-" ? " ; " + ch->Quantity : std::string());
        r.Sub[1] = ch->GetModuleTypeName() + " (" + ch->GetModuleShortText() + ")";
        r.Sub[2] = IntToStr(ch->Group ? ch->Group->GetSampleRate() / 1000 : 0);
        r.Sub[3] = FloatToStrConst(ch->Scale, 4);
        r.Sub[4] = FloatToStrConst(ch->Offset, 4);
        const double hi = ch->GetRangeLimit(0), lo = ch->GetRangeLimit(1);
        r.Sub[5] = FloatToStrConst(lo, 4) + " .. " + FloatToStrConst(hi, 4) + " " + ch->Unit;
        r.Sub[6] = FloatToStrConst(ch->AbsMin, 4);
        r.Sub[7] = FloatToStrConst(ch->AbsMax, 4);
        r.Color = uint32_t(ch->Color);
        r.MinRed = ReachedRangeEnd(lo, hi, ch->AbsMin, true);
        r.MaxRed = ReachedRangeEnd(lo, hi, ch->AbsMax, false);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::array<int32_t, kSetupColumns> SetupColumnWidths(int32_t clientWidth)
{
    const double w = double(clientWidth - 20);
    std::array<int32_t, kSetupColumns> out{};
    for (int k = 0; k < kSetupColumns; ++k) out[size_t(k)] = int32_t(Round(w * kSetupColumnShares[size_t(k)] / 30.0));
    return out;
}

void ColumnX1X2(const std::array<int32_t, kSetupColumns>& widths, int32_t column, int32_t& x1, int32_t& x2)
{
    column = std::clamp(column, int32_t(0), int32_t(kSetupColumns - 1));
    int32_t sum = 0;
    for (int k = 0; k < column; ++k) sum += widths[size_t(k)];
    x1 = sum + 4;
    x2 = sum + widths[size_t(column)];
}

void TriggerCursors(double t0, double t1, double& c1, double& c2)
{
    const double p = t1 != t0 ? -t0 / (t1 - t0) : 0.5;
    c1 = std::max(std::min((p - 0.01) * 100000.0, 100000.0), 0.0);
    c2 = std::max(std::min((p + 0.01) * 100000.0, 100000.0), 0.0);
}

std::string TriggerTimeText(TDateTime start)
{
    if (start == 0.0) return "Unknown";
    return DateToStr(start) + " " + TimeToStr(start);
}

} // namespace kv
