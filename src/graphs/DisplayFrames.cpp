/*
 * Keeps the list of display frames of one kind, the menu entries that select them, and their saved
 * form. New frames are registered with the host and become current; choosing a menu entry switches
 * the current frame and tells the host. Menu entries refer to frames by index, so SetScreen has to
 * rebuild them after the list changes. Reading a stream reuses the first frame, deletes the others
 * and adds new ones as the records require.
 */
#include "graphs/DisplayFrames.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include "Objects/Utils.h"
#include "platform/SysUtils.h"
#include "graphs/DScopeFrame.h"

namespace kv {

namespace {
// The stream layouts differ: the second adds a caption to each frame, the third also adds the
// index of the current frame at the end. Writing uses the third; reading accepts all three.
const std::string kV1 = "FRMS001", kV2 = "FRMS002", kV3 = "FRMS003";

template <class T>
void ReadChecked(TStream64& s, T& v)
{
    // A short read throws, so a truncated stream cannot pass as a default value.
    if (s.ReadValue(v) != static_cast<int32_t>(sizeof(T)))
        throw EReadError("Stream read error");
}
} // namespace

TDisplayFrames::TDisplayFrames(TDisplayHost* host) : MenuOwner(std::make_unique<QObject>()), host_(host) {}

TDisplayFrames::~TDisplayFrames()
{
    MenuItems.clear();
    // The entries are QPointers: a frame already destroyed by its parent widget reads as null, and
    // deleting null does nothing.
    for (auto& f : owned_)
        delete f.data();
}

TDisplayFrame* TDisplayFrames::AddFrame()
{
    TDisplayFrame* frame = nullptr;
    Guarded("Displayframes.AddFrame", [&] {
        // One frame class per kind; only the scope kind exists.
        QWidget* panel = host_ ? host_->MainPanel() : nullptr;
        frame = new TDisplayMScopeFrame(host_, panel);
        frame->hide();
        owned_.emplace_back(frame);
        if (host_) {
            host_->SetFrameOfKind(Kind, frame);
        }
        Frames.push_back(frame);
        frame->DataSet = host_ ? host_->CurrentDataSet() : nullptr;
        if (panel)
            frame->setGeometry(0, 0, panel->width(), panel->height());
        frame->OnActivate = [this](TDisplayFrame* f) {
            if (host_)
                host_->SetActiveDisplay(f);
        };
        frame->ActiveGraph = nullptr;
        // The frame is already in the list, so the count includes it: with the kind name "Scope"
        // the first is "Scope" and the second "Scope 2".
        frame->Caption = Frames.size() == 1 ? KindName : KindName + " " + std::to_string(Frames.size());
        Current = frame;
    });
    return frame;
}

// Current may point to one of the frames deleted here, so callers set it to the first frame
// beforehand.
void TDisplayFrames::freeFramesButFirst()
{
    for (size_t i = 1; i < Frames.size(); ++i) {
        TDisplayFrame* f = Frames[i];
        // The entry is removed before the delete, because afterwards the QPointer would be null
        // and no longer match f.
        owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [f](const QPointer<TDisplayFrame>& p) { return p == f; }),
                     owned_.end());
        delete f;
    }
    if (!Frames.empty())
        Frames.resize(1);
}

TDisplayFrame* TDisplayFrames::ClearFrames()
{
    // The host is moved to the first frame before the others are deleted, so it is not left with a
    // deleted one. The menus come last, when the list is final.
    Current = Frames.empty() ? nullptr : Frames[0];
    if (host_)
        host_->SetFrameOfKind(Kind, Current);
    freeFramesButFirst();
    SetScreen();
    return Current;
}

void TDisplayFrames::SetFramesMode(uint8_t v)
{
    for (TDisplayFrame* f : Frames)
        f->SetGraphMode(v);
}

// The index must be valid in Frames. It is captured by value, so the action fits only the list it
// was built from. The action lives as long as its owner object.
QAction* TDisplayFrames::radioItem(QObject* owner, int index, bool checked)
{
    auto* a = new QAction(QString::fromStdString(Frames[size_t(index)]->Caption), owner);
    a->setCheckable(true);
    a->setChecked(checked);
    a->setData(index);   // the item's tag
    QObject::connect(a, &QAction::triggered, [this, index] { ScreenItemClick(index); });
    return a;
}

void TDisplayFrames::SetScreen()
{
    Guarded("DisplayFrames.SetScreen", [&] {
        // The old items stay until the new one has taken their place.
        std::unique_ptr<QMenu> oldSub = std::move(subMenu_);
        std::unique_ptr<QAction> oldSingle = std::move(singleItem_);
        std::unique_ptr<QObject> oldOwner = std::move(MenuOwner);
        MenuItems.clear();
        MenuItem = nullptr;
        MenuOwner = std::make_unique<QObject>();
        const int n = static_cast<int>(Frames.size());
        int cur = -1;
        for (int i = 0; i < n; ++i)
            if (Frames[size_t(i)] == Current)
                cur = i;
        // With no frames this stays -1 and no entry is checked.
        if (cur < 0)
            cur = n - 1;   // the last one when none is current
        if (Menu) {
            if (n > 1) {
                subMenu_ = std::make_unique<QMenu>(QString::fromStdString(KindName));
                auto* group = new QActionGroup(MenuOwner.get());
                for (int i = 0; i < n; ++i) {
                    QAction* a = radioItem(MenuOwner.get(), i, i == cur);
                    group->addAction(a);
                    subMenu_->addAction(a);
                    MenuItems.push_back(a);
                }
                MenuItem = subMenu_->menuAction();
                MenuItem->setData(1);
            } else {
                singleItem_ = std::make_unique<QAction>(QString::fromStdString(KindName));
                singleItem_->setVisible(MenuVisible != 0);
                singleItem_->setData(0);
                QObject::connect(singleItem_.get(), &QAction::triggered, [this] { ScreenItemClick(0); });
                MenuItem = singleItem_.get();
                MenuItems.push_back(MenuItem);
            }
            // The item at MenuPosition is replaced by the new one.
            const QList<QAction*> acts = Menu->actions();
            if (MenuPosition >= 0 && MenuPosition < acts.size()) {
                QAction* at = acts[MenuPosition];
                // The new item goes in before the old one comes out, so it takes exactly that
                // position.
                Menu->insertAction(at, MenuItem);
                Menu->removeAction(at);
                // Items made by an earlier call belong to the old pointers above and are freed by
                // them; deleting one here would free it twice. A foreign item is deleted only when
                // the menu is its parent.
                const bool ours = (oldSub && at == oldSub->menuAction()) || at == oldSingle.get();
                if (!ours && at->parent() == Menu)
                    delete at;
            } else {
                Menu->addAction(MenuItem);
            }
        }
        if (ToolButton)
            ToolButton->setVisible(MenuVisible != 0);
        if (ToolButton && PopupMenu) {
            // Entries from radioItem belong to MenuOwner and not to this menu, so clearing only
            // takes them out; the old ones go with oldOwner.
            PopupMenu->clear();
            // The popup has actions and a group of its own, so a check mark in one menu does not
            // reach the other. ScreenItemClick sets both.
            auto* group = new QActionGroup(MenuOwner.get());
            for (int i = 0; i < n; ++i) {
                QAction* a = radioItem(MenuOwner.get(), i, i == cur);
                group->addAction(a);
                PopupMenu->addAction(a);
            }
            if (n > 1) {
                ToolButton->setPopupMode(QToolButton::MenuButtonPopup);
                ToolButton->setMenu(PopupMenu);
            } else {
                ToolButton->setCheckable(true);
                ToolButton->setMenu(nullptr);
            }
        }
    });
}

void TDisplayFrames::ScreenItemClick(int i)
{
    Guarded("DisplayFrames.SetScreen", [&] {
        if (i < 0 || i >= static_cast<int>(Frames.size()))
            throw EListError(Format("List index out of bounds (%d)", {i}));
        // The click came from only one of the menus, so the matching entry is checked in each.
        // setChecked does not emit triggered, so this does not call the method again.
        if (i < static_cast<int>(MenuItems.size()))
            MenuItems[size_t(i)]->setChecked(true);
        if (PopupMenu && i < PopupMenu->actions().size())
            PopupMenu->actions()[i]->setChecked(true);
        if (ToolButton) {
            ToolButton->setCheckable(true);
            ToolButton->setChecked(true);
        }
        Current = Frames[size_t(i)];
        if (host_) {
            // The host gets the frame first, so it is already registered when ScreenChanged runs.
            host_->SetFrameOfKind(Kind, Current);
            host_->ScreenChanged(Kind);
        }
    });
}

void TDisplayFrames::WriteToStream(TStream64& s)
{
    Guarded("DisplayFrames.WriteToStream", [&] {
        // The order of the fields must match ReadFromStream, which has no other way to find them.
        WriteStringToStream64(s, kV3);
        s.WriteValue(Kind);
        s.WriteValue(MenuPosition);
        WriteStringToStream64(s, KindName);
        const int32_t n = static_cast<int32_t>(Frames.size());
        s.WriteValue(n);
        for (TDisplayFrame* f : Frames) {
            s.WriteValue(f->FrameKind);
            WriteStringToStream64(s, f->Caption);
            f->WriteToStream(s);
        }
        // Stays 0, the first frame, when Current is not in the list.
        int32_t cur = 0;
        for (int32_t i = 0; i < n; ++i)
            if (Frames[size_t(i)] == Current)
                cur = i;
        s.WriteValue(cur);
    });
}

void TDisplayFrames::ReadFromStream(TStream64* sp)
{
    if (!sp)
        return;
    Guarded("DisplayFrames.ReadToStream", [&] {
        TStream64& s = *sp;
        std::string version;
        ReadStringFromStream64(s, version);
        if (version == kV1 || version == kV2 || version == kV3) {
            int32_t kind = 0, pos = 0;
            ReadChecked(s, kind);
            ReadChecked(s, pos);
            std::string name;
            ReadStringFromStream64(s, name);
            // Only kind 0 has a frame class: another kind cannot be shown.
            if (kind != 0)
                throw EReadError(Format("Unknown display kind %d", {kind}));
            Kind = kind;
            // One frame always remains and takes the first record. Current is set before the
            // others are deleted.
            Current = Frames.empty() ? AddFrame() : Frames[0];
            freeFramesButFirst();
            int32_t n = 0;
            // The count is checked before any frame is made: 3 is refused with fewer than 36 bytes
            // left. The product is 64-bit, so a huge count cannot overflow past the test.
            ReadChecked(s, n);
            // Each frame takes at least its kind, caption length and record.
            if (n < 0 || int64_t(n) * 12 > s.GetSize() - s.GetPosition())
                throw EReadError(Format("Invalid frame count %d", {n}));
            for (int32_t i = 0; i < n; ++i) {
                int32_t fk = 0;
                ReadChecked(s, fk);
                // AddFrame makes the new frame current, so caption and record below go into it.
                // The first record uses the frame kept above.
                if (i > 0)
                    AddFrame();
                if (version != kV1)
                    ReadStringFromStream64(s, Current->Caption);
                // A frame that fails to read ends the reading: the frames
                // after it start at no known place.
                Current->ReadRecord(s);
            }
            if (version == kV3) {
                int32_t c = 0;
                ReadChecked(s, c);
                const int32_t cnt = static_cast<int32_t>(Frames.size());
                // Clamped to the list: with three frames, 7 selects the last and -1 the first. The
                // list holds at least one frame here.
                Current = Frames[size_t(std::max(0, std::min(cnt - 1, c)))];
            } else {
                Current = Frames[0];
            }
        } else if (!Frames.empty()) {
            Current = Frames[0];
        }
        // An unknown version also ends up here, with the first frame selected and the rest of the
        // stream unread. The menus keep their old entries until SetScreen runs.
        if (host_)
            host_->SetFrameOfKind(Kind, Current);
    });
}

} // namespace kv
