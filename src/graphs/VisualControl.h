#pragma once
// Base of every graph: an off-screen picture, the list of shown channels,
// the "active" mark and the "VisCon" stream block. The class holds no
// window: a view (GraphWidget.h) shows its screen picture and hands it the
// mouse and keyboard, so the whole graph runs and is tested without a display.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <QImage>

#include "Objects/Streams.h"
#include "platform/Canvas.h"

class QWidget;

namespace kv {

class TChannelData;
class TScopeData;
class TTrigger;
class TScopeCalc;

// Where PaintTo draws: the screen, or an export or a printout, which leave
// out what only the screen needs (the active graph's focus frame, the small
// screen fonts).
enum class TPaintTarget : char { Screen = '\0', Export = 'e' };

// ---- input state, as the controls receive it ------------------------------
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = uint32_t;
enum : uint32_t {
    ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64
};

// Mouse-cursor identifiers: the stock shapes keep their usual negative
// numbers; the positive ones are the program's own cursors (1 marks the
// scale-end click zones of the value axes, 5 the pan cursor).
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crScaleEnd = 1;
constexpr TCursor crPan = 5;

enum : uint16_t { VK_RETURN = 13, VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40 };

// A graph's font. Graphs use a fixed sans face with Arial's metrics so that
// their layout is the same on every machine.
struct TGraphFont {
    std::string Name = "Liberation Sans";
    int Size = 8;   // points
    bool Bold = false;
    TColor Color = 0;
    // Pixel height as a negative number (the cell height convention), at
    // the screen's 96 pixels per inch.
    int Height() const;
};

// What a graph needs from the component that owns it (its display frame):
// the data set it shows and the program-wide objects of the main window.
class TGraphOwner {
public:
    virtual ~TGraphOwner() = default;
    virtual TScopeData* GetDataSet() = 0;
    // The program's global trigger; the graphs draw its markers.
    virtual TTrigger* GetGlobalTrigger() { return nullptr; }
    // The math channel shown in the math setup frames, or none.
    virtual TScopeCalc* GetEditedMathItem() { return nullptr; }
    // Second-level flag of the current acquisition driver.
    virtual bool GetDriverSecondLevel() { return false; }
    // The acquisition tick is running (it repaints on every tick).
    virtual bool IsTickRunning() { return false; }
};

// What a picture is painted from, as plain bytes: two equal keys give the
// same picture. Each graph and panel adds the fields its paint reads.
class TPaintKey {
public:
    template <class T>
    void Add(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>, "plain values only");
        const size_t n = bytes_.size();
        bytes_.resize(n + sizeof(T));
        std::memcpy(bytes_.data() + n, &v, sizeof(T));
    }
    void Add(const std::string& s)
    {
        Add(s.size());
        bytes_.append(s);
    }
    bool operator==(const TPaintKey& o) const { return bytes_ == o.bytes_; }
    bool operator!=(const TPaintKey& o) const { return !(*this == o); }
    size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// The window that shows a control. Implemented by TGraphWidget; a control
// without a view still paints into its pictures.
class TControlView {
public:
    virtual ~TControlView() = default;
    // Repaint the window from the control's screen picture, at once.
    virtual void ViewUpdate() = 0;
    virtual TPoint ViewClientToScreen(TPoint p) = 0;
    virtual void ViewSetFocus() = 0;
    virtual void ViewCursorChanged(TCursor c) = 0;
    virtual QWidget* ViewWidget() = 0;
};

class TVisualControl {
public:
    explicit TVisualControl(TGraphOwner* owner = nullptr);
    virtual ~TVisualControl();
    TVisualControl(const TVisualControl&) = delete;
    TVisualControl& operator=(const TVisualControl&) = delete;

    TChannelID ReadID;
    QImage Bitmap;   // the off-screen picture
    std::function<void(TVisualControl*)> OnActivated;
    uint8_t Active = 0;
    uint8_t Loading = 0;
    int32_t Reserved[4] = {0, 0, 0, 0};
    int32_t MaxChannels = 1;
    std::vector<TChannelData*> Channels;   // not owned
    uint8_t GraphMode = 0;
    // Pictures of at least this many pixels are cleared by the paint
    // workers, in bands: a large clear is bound by memory bandwidth.
    int64_t ParallelClearPixels = int64_t(1) << 19;

    // ---- the control ------------------------------------------------------
    TGraphOwner* Owner() const { return owner_; }
    void SetOwner(TGraphOwner* o) { owner_ = o; }
    TScopeData* OwnerDataSet() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int w, int h);
    TGraphFont Font;
    TColor Color = 0x00F0F0F0;   // clBtnFace-like panel colour
    bool TabStop = true;
    bool Focused() const { return focused_; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    void SetView(TControlView* v) { view_ = v; }
    TControlView* View() const { return view_; }
    // What the window shows: the last blit plus whatever was drawn straight
    // onto the control afterwards (the crosshair and its read-out).
    const QImage& ScreenImage() const { return screenIsBitmap_ ? Bitmap : screen_; }
    // Canvas on the screen picture ("the control's own canvas").
    TCanvas& ControlCanvas();
    // Tells the view that the screen picture changed.
    void ScreenChanged();
    TPoint ClientToScreen(TPoint p) const;
    // The mouse position in client coordinates, as the last mouse event gave it.
    TPoint MousePos() const { return lastMouse_; }

    // ---- virtual slots ----------------------------------------------------
    virtual void Initiate() {}
    virtual void SetupNoCh(int32_t /*count*/) {}
    virtual void SetupChannel(int32_t /*index*/) {}
    virtual void PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target);
    virtual void RefreshCursorValues() {}
    virtual void ClearData();
    virtual void ReadFromStream(TStream64& stream);
    virtual void WriteToStream(TStream64& stream);

    // The one path by which a graph reaches the screen: a complete redraw
    // into Bitmap and one copy to the window.
    virtual void Paint();
    // Paint, unless nothing the picture is painted from has changed since
    // the last paint and nothing was drawn onto the screen picture since;
    // true when it painted. The live display refreshes through this. A
    // control whose key does not cover everything it draws always paints.
    bool PaintIfChanged();
    // Adds what this control's picture is painted from (its size, font,
    // channels, settings and the state of the data it shows).
    virtual void AddPaintKey(TPaintKey& key);
    // True when AddPaintKey covers everything the control's paint reads.
    virtual bool PaintKeyComplete() const { return false; }

    void AddChannel(TChannelData* channel);
    void RemoveChannel(TChannelData* channel);
    int32_t ChannelCount() const { return static_cast<int32_t>(Channels.size()); }

    // ---- input, called by the view -----------------------------------------
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void KeyDown(uint16_t& key, TShiftState shift);
    virtual void KeyUp(uint16_t& key, TShiftState shift);
    void FocusEnter();
    void FocusExit();
    void SetFocus();
    // Answer to the dialog-code query: arrows and characters reach the graph.
    static constexpr int DialogCode() { return 0x81; }

protected:
    TGraphOwner* owner_ = nullptr;
    TControlView* view_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool focused_ = false;
    TCursor cursor_ = crDefault;
    TPoint lastMouse_;
    QImage screen_;
    // After a blit the window shows Bitmap itself; a picture of its own is
    // made only when something is drawn straight onto the control.
    bool screenIsBitmap_ = false;
    TCanvas bitmapCanvas_;
    TCanvas screenCanvas_;
    // The key of the last paint that ran through, and whether something was
    // drawn onto the screen picture after it.
    TPaintKey paintKey_;
    bool paintKeyValid_ = false;
    bool screenDrawn_ = false;
    void paintWith(TPaintKey&& key);
    // Paint leaves the picture's clear to PaintTo when this is true; PaintTo
    // then calls takeClear before it draws anything (on the painting
    // thread, while no worker batch of this thread runs when parallel).
    virtual bool ClearsInPaintTo() const { return false; }
    void takeClear(TCanvas& c, bool parallel);
    bool clearPending_ = false;
    // Ends any painter on the pictures before they are resized or read.
    void releaseCanvases();
    TCanvas& bitmapCanvas();
};

// Holds the paints of the calling thread's controls for one operation: a
// click that opens a file, switches the page and lays it out would paint
// the same graphs several times over, and only the last picture is ever
// seen. While a hold lasts, Paint only notes the control; when the last
// hold ends, each control noted paints once, in the order they asked. A
// control destroyed meanwhile is forgotten.
class TPaintHold {
public:
    TPaintHold();
    // Ends the hold if Release did not: a paint's error is reported then.
    ~TPaintHold();
    TPaintHold(const TPaintHold&) = delete;
    TPaintHold& operator=(const TPaintHold&) = delete;
    // Ends the hold; the first error of a paint is raised once every
    // control due has painted, as a paint outside the hold would raise it.
    void Release();

private:
    bool held_ = true;
};

} // namespace kv
