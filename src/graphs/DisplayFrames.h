#pragma once
// The set of display frames of one kind ("Scope"): creates frames, keeps
// the current one, builds the menu items and the tool-button drop-down that
// switch between them, and stores the whole set in the "D_SCOPE" stream.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "graphs/MainDisplayUnit.h"

class QAction;
class QMenu;
class QObject;
class QToolButton;

namespace kv {

class TDisplayFrames {
public:
    explicit TDisplayFrames(TDisplayHost* host);
    ~TDisplayFrames();
    TDisplayFrames(const TDisplayFrames&) = delete;
    TDisplayFrames& operator=(const TDisplayFrames&) = delete;

    std::unique_ptr<QObject> MenuOwner;
    std::vector<QAction*> MenuItems;
    int32_t Kind = 0;
    int32_t MenuPosition = 0;
    std::string KindName = "Scope";
    std::vector<TDisplayFrame*> Frames;
    TDisplayFrame* Current = nullptr;
    QToolButton* ToolButton = nullptr;
    QAction* MenuItem = nullptr;
    QMenu* Menu = nullptr;
    QMenu* PopupMenu = nullptr;
    uint8_t MenuVisible = 1;
    uint8_t Reserved = 1;

    // Reports and returns.
    TDisplayFrame* AddFrame();
    TDisplayFrame* ClearFrames();
    void SetFramesMode(uint8_t v);
    // Reports and returns.
    void SetScreen();
    void ScreenItemClick(int index);
    void WriteToStream(TStream64& stream);
    // Reports and returns.
    void ReadFromStream(TStream64* stream);

private:
    TDisplayHost* host_;
    std::unique_ptr<QMenu> subMenu_;
    std::unique_ptr<QAction> singleItem_;
    std::vector<QPointer<TDisplayFrame>> owned_;
    void freeFramesButFirst();
    QAction* radioItem(QObject* owner, int index, bool checked);
};

} // namespace kv
