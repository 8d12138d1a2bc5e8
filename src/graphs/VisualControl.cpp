#include "graphs/VisualControl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Workers.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
constexpr int kScreenPixelsPerInch = 96;
const std::string kVisConName = "VisCon";

// Markers of this block are length-prefixed texts: int32 7 and the 7 bytes.
void WriteMarker(TStream64& s, uint8_t kind, const std::string& name)
{
    int32_t len = 7;
    s.WriteValue(len);
    s.WriteValue(kind);
    s.WriteBuffer(name.data(), 6);
}
} // namespace

int TGraphFont::Height() const
{
    // MulDiv(Size, PixelsPerInch, 72), rounded half away from zero.
    const int n = Size * kScreenPixelsPerInch;
    return -((std::abs(n) + 36) / 72) * (n < 0 ? -1 : 1);
}

TVisualControl::TVisualControl(TGraphOwner* owner) : owner_(owner)
{
    // A panel with a lowered outer bevel and a caption of one blank; neither
    // shows, since the graph paints its whole client area.
}

namespace {
// The paint holds of this thread and the controls whose paint is due.
thread_local int gPaintHolds = 0;
thread_local std::vector<TVisualControl*> gPaintsDue;
} // namespace

TVisualControl::~TVisualControl()
{
    std::erase(gPaintsDue, this);
    releaseCanvases();
}

TScopeData* TVisualControl::OwnerDataSet() const
{
    return owner_ ? owner_->GetDataSet() : nullptr;
}

void TVisualControl::releaseCanvases()
{
    bitmapCanvas_.SetTarget(nullptr);
    screenCanvas_.SetTarget(nullptr);
}

TCanvas& TVisualControl::bitmapCanvas()
{
    if (bitmapCanvas_.Target() != &Bitmap)
        bitmapCanvas_.SetTarget(&Bitmap);
    return bitmapCanvas_;
}

TCanvas& TVisualControl::ControlCanvas()
{
    screenDrawn_ = true;
    if (screenIsBitmap_) {
        screenCanvas_.SetTarget(nullptr);
        if (screen_.size() == Bitmap.size() && screen_.format() == Bitmap.format() &&
            screen_.bytesPerLine() == Bitmap.bytesPerLine())
            std::memcpy(screen_.bits(), Bitmap.constBits(), size_t(Bitmap.sizeInBytes()));
        else
            screen_ = Bitmap.copy();
        screenIsBitmap_ = false;
    }
    if (screen_.width() != std::max(width_, 1) || screen_.height() != std::max(height_, 1)) {
        screenCanvas_.SetTarget(nullptr);
        QImage img(std::max(width_, 1), std::max(height_, 1), QImage::Format_RGB32);
        img.fill(Qt::black);
        if (!screen_.isNull()) {
            // Keep what the window showed; a resize repaints it anyway.
            for (int y = 0; y < std::min(img.height(), screen_.height()); ++y)
                std::copy_n(reinterpret_cast<const uint32_t*>(screen_.constScanLine(y)),
                            std::min(img.width(), screen_.width()),
                            reinterpret_cast<uint32_t*>(img.scanLine(y)));
        }
        screen_ = img;
    }
    if (screenCanvas_.Target() != &screen_)
        screenCanvas_.SetTarget(&screen_);
    return screenCanvas_;
}

void TVisualControl::ScreenChanged()
{
    // The view reads the picture: no painter may stay open on it.
    screenCanvas_.SetTarget(nullptr);
    if (view_)
        view_->ViewUpdate();
}

TPoint TVisualControl::ClientToScreen(TPoint p) const
{
    return view_ ? view_->ViewClientToScreen(p) : p;
}

void TVisualControl::SetSize(int w, int h)
{
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
}

void TVisualControl::SetCursor(TCursor c)
{
    if (cursor_ == c)
        return;
    cursor_ = c;
    if (view_)
        view_->ViewCursorChanged(c);
}

void TVisualControl::PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target)
{
    if (Active && target != TPaintTarget::Export) {
        // Focus frame: two white rectangles, the second one pixel inside.
        canvas.PenColor = 0x00FFFFFF;
        canvas.PenMode = TPenMode::pmCopy;
        canvas.PenStyle = TPenStyle::psSolid;
        canvas.BrushStyle = TBrushStyle::bsClear;
        canvas.Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);
        canvas.Rectangle(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
        canvas.BrushStyle = TBrushStyle::bsSolid;
    }
}

void TVisualControl::ClearData()
{
    Channels.clear();
}

void TVisualControl::AddPaintKey(TPaintKey& key)
{
    key.Add(width_);
    key.Add(height_);
    key.Add(Font.Name);
    key.Add(Font.Size);
    key.Add(Font.Bold);
    key.Add(Font.Color);
    key.Add(Active);
    key.Add(OwnerDataSet());
    key.Add(Channels.size());
    for (const TChannelData* ch : Channels)
        key.Add(ch);
}

bool TVisualControl::PaintIfChanged()
{
    if (!PaintKeyComplete()) {
        Paint();
        return true;
    }
    TPaintKey key;
    AddPaintKey(key);
    if (paintKeyValid_ && !screenDrawn_ && key == paintKey_)
        return false;
    Paint();
    return true;
}

TPaintHold::TPaintHold()
{
    ++gPaintHolds;
}

TPaintHold::~TPaintHold()
{
    if (held_)
        Guarded("TVisualControl.Paint", [&] { Release(); });
}

void TPaintHold::Release()
{
    if (!held_)
        return;
    held_ = false;
    if (--gPaintHolds > 0)
        return;
    // Taken one at a time: a paint may destroy another control.
    std::exception_ptr first;
    while (!gPaintsDue.empty()) {
        TVisualControl* c = gPaintsDue.front();
        gPaintsDue.erase(gPaintsDue.begin());
        try {
            c->Paint();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TVisualControl::Paint()
{
    if (gPaintHolds > 0) {
        if (std::find(gPaintsDue.begin(), gPaintsDue.end(), this) == gPaintsDue.end())
            gPaintsDue.push_back(this);
        return;
    }
    TPaintKey key;
    AddPaintKey(key);
    paintWith(std::move(key));
}

void TVisualControl::paintWith(TPaintKey&& key)
{
    // The key is taken before the paint reads anything: data that arrives
    // during the paint makes the next key differ.
    paintKeyValid_ = false;
    const int w = std::max(width_, 1);
    const int h = std::max(height_, 1);
    if (Bitmap.width() != w || Bitmap.height() != h) {
        bitmapCanvas_.SetTarget(nullptr);
        Bitmap = QImage(w, h, QImage::Format_RGB32);
    }
    TCanvas& c = bitmapCanvas();
    c.FontName = Font.Name;
    c.FontSize = Font.Size;
    c.FontBold = Font.Bold;
    c.FontColor = Font.Color;
    c.PixelsPerInch = kScreenPixelsPerInch;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenWidth = 1;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = 0;
    // The picture starts black. A graph that draws while the workers scan
    // its data clears it itself, just before it draws.
    clearPending_ = true;
    if (!ClearsInPaintTo())
        takeClear(c, true);
    PaintTo(c, {0, 0, width_, height_}, TPaintTarget::Screen);
    takeClear(c, true);   // a paint that drew nothing
    bitmapCanvas_.SetTarget(nullptr);

    // One copy to the window; the crosshair is then drawn over it.
    screenCanvas_.SetTarget(nullptr);
    screenIsBitmap_ = true;
    RefreshCursorValues();
    screenDrawn_ = false;
    paintKey_ = std::move(key);
    paintKeyValid_ = true;
    ScreenChanged();
}

void TVisualControl::takeClear(TCanvas& c, bool parallel)
{
    // Only the screen picture's own paint clears (not a printout's canvas).
    if (!clearPending_ || c.Target() != &Bitmap)
        return;
    clearPending_ = false;
    const int w = Bitmap.width(), h = Bitmap.height();
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = 0;
    TDirectPixels d;
    if (!c.DirectPixels(d) || d.Stride != w) {
        c.FillRect({0, 0, w, h});
        return;
    }
    // The same pixels as FillRect with the black brush.
    const uint32_t black = 0xFF000000u;   // the brush colour 0 as a pixel word
    if (parallel && int64_t(w) * h >= ParallelClearPixels) {
        constexpr int kBands = 8;
        const std::function<void(int)> band = [&](int i) {
            const int y0 = h * i / kBands, y1 = h * (i + 1) / kBands;
            FillPixels(d.Base + size_t(y0) * w, size_t(y1 - y0) * w, black);
        };
        WithWorkers(kBands, band, [] {});
    } else {
        FillPixels(d.Base, size_t(w) * h, black);
    }
}

void TVisualControl::AddChannel(TChannelData* channel)
{
    if (!channel) {
        TScopeData* ds = OwnerDataSet();
        if (!ds)
            throw EListError("List index out of bounds (0)");
        const int idx = ReadID.V[1];
        if (idx < 0 || idx >= ds->Channels.Count())
            throw EListError(Format("List index out of bounds (%d)", {idx}));
        channel = ds->Channels[idx];
    }
    if (static_cast<int32_t>(Channels.size()) < MaxChannels) {
        Channels.push_back(channel);
        SetupNoCh(ChannelCount());
    } else if (!Channels.empty()) {
        Channels.back() = channel;
    } else {
        return;   // a graph with room for no channel
    }
    SetupChannel(ChannelCount() - 1);
}

void TVisualControl::RemoveChannel(TChannelData* channel)
{
    auto it = std::find(Channels.begin(), Channels.end(), channel);
    if (it == Channels.end())
        return;
    const int i = static_cast<int>(it - Channels.begin());
    Channels.erase(it);
    SetupNoCh(ChannelCount());
    for (int k = i; k < ChannelCount(); ++k)
        SetupChannel(k);
}

void TVisualControl::MouseDown(TMouseButton, TShiftState, int x, int y)
{
    lastMouse_ = {x, y};
    SetFocus();
    if (Active == 0) {
        Active = 1;
        if (OnActivated)
            OnActivated(this);
    }
}

void TVisualControl::MouseMove(TShiftState, int x, int y)
{
    lastMouse_ = {x, y};
}

void TVisualControl::MouseUp(TMouseButton, TShiftState, int x, int y)
{
    lastMouse_ = {x, y};
}

void TVisualControl::KeyDown(uint16_t&, TShiftState) {}
void TVisualControl::KeyUp(uint16_t&, TShiftState) {}

void TVisualControl::FocusEnter()
{
    focused_ = true;
}

void TVisualControl::FocusExit()
{
    Active = 1;
    focused_ = false;
}

void TVisualControl::SetFocus()
{
    focused_ = true;
    if (view_)
        view_->ViewSetFocus();
}

void TVisualControl::WriteToStream(TStream64& s)
{
    WriteMarker(s, kSectionStart, kVisConName);
    int32_t version = 1;
    s.WriteValue(version);
    int32_t n = ChannelCount();
    s.WriteValue(n);
    for (TChannelData* ch : Channels)
        WriteWordsToStream64(&s, ch->ID);
    for (int32_t r : Reserved)
        s.WriteValue(r);
    WriteMarker(s, kSectionEnd, kVisConName);
}

void TVisualControl::ReadFromStream(TStream64& s)
{
    Channels.clear();
    const uint8_t savedLoading = Loading;
    Loading = 1;
    try {
        if (FindSectionStart(s, kVisConName)) {
            int32_t version = 0;
            s.ReadBuffer(&version, 4);
            if (version >= 1) {
                int32_t n = 0;
                s.ReadBuffer(&n, 4);
                // Each reference takes at least its count byte.
                if (n < 0 || n > s.Remaining())
                    throw EReadError(Format("Invalid channel count %d in graph record", {n}));
                TScopeData* ds = OwnerDataSet();
                const int available = ds ? ds->Channels.Count() : 0;
                for (int32_t i = 1; i <= n; ++i) {
                    ReadID = TChannelID{};
                    ReadWordsFromStream64(&s, ReadID);
                    if (i <= available) {
                        if (ReadID.Count < 1)
                            throw EReadError("Invalid channel reference in graph record");
                        AddChannel(nullptr);
                    }
                }
                int32_t reserved[4];
                s.ReadBuffer(reserved, sizeof(reserved));
                std::copy_n(reserved, 4, Reserved);
                FindSectionEnd(s, kVisConName);
            }
        }
    } catch (...) {
        Loading = savedLoading;
        throw;
    }
    Loading = savedLoading;
}

} // namespace kv
