#include "app/commands/MathListUnit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr const char* kSection = "MsrMth";

std::unique_ptr<TScopeCalc> MakeItem(uint8_t kind, TMathList& list)
{
    if (kind == 2) {
        auto f = std::make_unique<TScopeFormulaCalc>();
        f->AllItems = &list;
        return f;
    }
    if (kind == 1)
        return std::make_unique<TScopeMathCalc>();
    return nullptr;
}

} // namespace

TMathListModel::TMathListModel(TMathList& list, int32_t& counter) : List(list), Counter(counter) {}

int32_t TMathListModel::colourFor(size_t position) const
{
    return ChannelColor(static_cast<int32_t>(position) + 1);
}

TScopeCalc* TMathListModel::NewMathItem(uint8_t kind)
{
    if (kind != 1 && kind != 2)
        return nullptr;
    if (List.size() >= size_t(kMaxItems))
        throw EListError(Format("The math list holds at most %d channels", {kMaxItems}));
    auto item = MakeItem(kind, List);
    ++Counter;
    item->Id = Counter;
    item->Color = colourFor(List.size());
    List.push_back(std::move(item));
    Edited = List.back().get();
    return Edited;
}

TScopeCalc* TMathListModel::AddItem(uint8_t kind)
{
    if (Logging())
        throw EListError("No new math channel while values are logged");
    return NewMathItem(kind);
}

TScopeCalc* TMathListModel::EditItem(int32_t index)
{
    if (Logging() || index < 0 || index >= static_cast<int32_t>(List.size()))
        return nullptr;
    Edited = List[size_t(index)].get();
    return Edited;
}

bool TMathListModel::DeleteItem(int32_t index)
{
    if (Logging() || List.size() < 2 || index < 0 || index >= static_cast<int32_t>(List.size()))
        return false;
    List.erase(List.begin() + index);
    Edited = List.back().get();
    // No compiled formula may keep the removed channel among its inputs.
    for (auto& c : List)
        if (auto* f = dynamic_cast<TScopeFormulaCalc*>(c.get()))
            f->Prepare();
    return true;
}

bool TMathListModel::ToggleShown(int32_t index)
{
    if (Logging() || index < 0 || index >= static_cast<int32_t>(List.size()))
        return false;
    TScopeCalc& c = *List[size_t(index)];
    c.Shown = !c.Shown;
    return true;
}

void TMathListModel::ClearHistories()
{
    for (auto& c : List)
        c->ClearHistory();
}

void TMathListModel::ResetMathList()
{
    StopLogging();
    Edited = nullptr;
    List.clear();
    NewMathItem(1);
}

void TMathListModel::PrepareMathItems()
{
    for (auto& c : List) {
        c->Prepare();
        c->ClearHistory();
    }
}

bool TMathListModel::Calculate(const TGData* data)
{
    if (!data || data->Mode != dmLive)
        return false;
    for (auto& c : List)
        c->Calculate();
    if (Logging())
        Log.WriteLine(List);
    return true;
}

void TMathListModel::StartLogging()
{
    Log.Start(List);
}

std::vector<TTrendSeries> TMathListModel::TrendSeries(double xMax) const
{
    std::vector<TTrendSeries> out;
    const int64_t X = Round(xMax);
    for (const auto& c : List) {
        // A channel without values adds no graph: an empty graph would take
        // the points of the next one.
        if (!c->Shown || !(c->ScaleMax > c->ScaleMin) || c->HistoryCount <= 0)
            continue;
        const int32_t n = c->HistoryCount;
        const int64_t F = std::max<int64_t>(0, n - X - 1);
        const double range = double(c->ScaleMax) - double(c->ScaleMin);
        TTrendSeries s;
        s.Color = c->Color;
        for (int64_t k = F; k < n; ++k) {
            s.X.push_back(double(X - n + k + 1));
            const double v = c->HistoryValue(static_cast<int32_t>(n - 1 - k));
            s.Y.push_back((v - double(c->ScaleMin)) * 100.0 / range);
        }
        if (s.X.size() == 1) {
            s.X.push_back(double(X - n));
            s.Y.push_back(s.Y.front());
        }
        out.push_back(std::move(s));
    }
    return out;
}

void TMathListModel::WriteMsrMth(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    s.WriteValue<int32_t>(1);
    s.WriteValue<int32_t>(static_cast<int32_t>(List.size()));
    for (const auto& c : List) {
        s.WriteValue<uint8_t>(c->ItemType);
        c->SaveToStream(s);
    }
    WriteSectionEnd(s, kSection);
}

void TMathListModel::ReadMsrMth(TStream64* s, TGData* live)
{
    if (!s)
        return;
    if (!FindSectionStart(*s, kSection))
        throw EReadError("No math list in the setup");
    int32_t version = 0, n = 0;
    if (s->ReadValue(version) != 4)
        throw EReadError("The math list ends early");
    if (version >= 2)
        throw EReadError(Format("Unknown math list version %d", {version}));
    if (s->ReadValue(n) != 4)
        throw EReadError("The math list ends early");
    if (n < 0 || n > kMaxItems)
        throw EReadError(Format("Invalid number of math channels %d", {n}));
    TMathList fresh;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t kind = 0;
        if (s->ReadValue(kind) != 1)
            throw EReadError("The math list ends early");
        auto item = MakeItem(kind, List);
        if (!item)
            throw EReadError(Format("Unknown math channel kind %d", {int(kind)}));
        item->LoadFromStream(*s);
        fresh.push_back(std::move(item));
    }
    FindSectionEnd(*s, kSection);

    // The block is whole: it replaces the list.
    StopLogging();
    Edited = nullptr;
    List.clear();
    for (auto& item : fresh) {
        ++Counter;
        item->Id = Counter;
        List.push_back(std::move(item));
    }
    if (List.empty())
        NewMathItem(1);
    std::exception_ptr first;
    for (auto& c : List) {
        if (auto* m = dynamic_cast<TScopeMathCalc*>(c.get())) {
            try {
                const int idx = m->ChannelId.Count >= 2 ? m->ChannelId.V[1] : -1;
                if (live && idx >= 0 && idx < live->Channels.Count())
                    m->SetChannel(live->Channels[idx]);
            } catch (...) {
                // Silent: a channel that cannot be connected leaves the measurement without one.
            }
        }
        try {
            c->Prepare();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    Edited = List.front().get();
    if (first)
        std::rethrow_exception(first);
}

} // namespace kv

// ---- the list's rows ---------------------------------------------------------------

namespace kv {

namespace {
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0;
constexpr TColor kSilver = 0x00C0C0C0;
constexpr TColor kGrey = 0x00808080;
constexpr TColor kGreen = 0x0000C000;
constexpr TColor kRed = 0x000000FF;

void Frame(TCanvas& c, int l, int t, int r, int b, TColor topLeft, TColor bottomRight)
{
    c.PenColor = topLeft;
    c.MoveTo(l, b - 1);
    c.LineTo(l, t);
    c.LineTo(r - 1, t);
    c.PenColor = bottomRight;
    c.LineTo(r - 1, b - 1);
    c.LineTo(l - 1, b - 1);
}
} // namespace

std::string MathRowTitle(TCanvas& c, const std::string& name, const std::string& unit, int width)
{
    const std::string suffix = " [" + unit + "]";
    if (c.TextWidth(name + suffix) <= width)
        return name + suffix;
    std::string shortened = name;
    while (!shortened.empty() && c.TextWidth(shortened + "…" + suffix) > width) {
        // One whole character: its UTF-8 continuation bytes, then its lead.
        while (!shortened.empty()) {
            const auto b = static_cast<unsigned char>(shortened.back());
            shortened.pop_back();
            if ((b & 0xC0) != 0x80)
                break;
        }
    }
    return shortened + "…" + suffix;
}

void PaintMathListItem(TCanvas& c, const TRect& r, const TScopeCalc& item, bool selected)
{
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenWidth = 1;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = selected ? 0x00E8D0B0 : ColorToRGB(clBtnFace);
    c.FillRect(r);
    Frame(c, r.Left, r.Top, r.Right, r.Bottom, kWhite, kBlack);

    c.FontBold = true;
    c.FontColor = kBlack;
    c.BrushColor = kWhite;
    c.FillRect({r.Left + 2, r.Top + 2, r.Left + 13, r.Top + 13});
    Frame(c, r.Left + 2, r.Top + 2, r.Left + 13, r.Top + 13, kBlack, kSilver);
    if (item.Shown) {
        c.PenColor = kBlack;
        c.PenWidth = 2;
        c.MoveTo(r.Left + 4, r.Top + 7);
        c.LineTo(r.Left + 6, r.Top + 10);
        c.LineTo(r.Left + 11, r.Top + 4);
        c.PenWidth = 1;
    }
    c.BrushColor = ColorToRGB(static_cast<TColor>(item.Color));
    c.FillRect({r.Left + 15, r.Top + 2, r.Left + 32, r.Top + 13});
    c.BrushStyle = TBrushStyle::bsClear;
    const std::string value = Format("%5.3f", {item.Value});
    const int valueLeft = r.Right - 2 - c.TextWidth(value);
    c.TextOut(r.Left + 34, r.Top, MathRowTitle(c, item.GetName(), item.GetUnit(), valueLeft - 6 - (r.Left + 34)));
    c.TextOut(valueLeft, r.Top, value);

    c.FontBold = false;
    const int top = r.Top + 15;
    if (item.IsValid()) {
        const int l = r.Left + 2, rt = r.Right - 2, b = r.Bottom - 2;
        c.BrushStyle = TBrushStyle::bsSolid;
        c.BrushColor = kWhite;
        c.FillRect({l, top, rt, b});
        Frame(c, l, top, rt, b, kGrey, kWhite);
        const int width = rt - l - 2;
        if (item.ScaleMax > item.ScaleMin) {
            // A value the field cannot show draws no bar.
            const double len = (double(item.Value) - item.ScaleMin) * width / (double(item.ScaleMax) - item.ScaleMin);
            if (std::isfinite(len) && len > 0) {
                c.BrushColor = kGreen;
                c.FillRect({l + 1, top + 1, l + 1 + static_cast<int>(std::min<double>(len, width)), b - 1});
            }
        }
        c.BrushStyle = TBrushStyle::bsClear;
        c.FontColor = kBlack;
        const std::string lo = Format("%5.3f", {item.ScaleMin}), hi = Format("%5.3f", {item.ScaleMax});
        c.TextOut(l + 2, top, lo);
        c.TextOut(rt - 2 - c.TextWidth(hi), top, hi);
    } else {
        c.BrushStyle = TBrushStyle::bsClear;
        c.FontColor = kRed;
        c.TextOut(r.Left + 2, top, "Formula not valid.");
    }
}

} // namespace kv
