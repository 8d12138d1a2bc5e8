#pragma once
// The main window's link to the sibling product in sibling mode: its start,
// its error event, its docked setup window, the System menu item, and the
// sibling branches the other areas of the window call. The part builds and
// owns the panel the sibling's setup docks into and the menu item; what it
// needs of the window is TSiblingHost. The window ends the link while it is
// whole (CloseSiblingLink at its close, the part first of all at its end).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sibling/ControllerUnit.h"

class QAction;
class QBoxLayout;
class QFrame;
class QMenu;
class QObject;
class QWidget;

namespace kv {

class TCardSetupFrame;
class TCommonDaq;
class TMainSession;

// What the sibling part uses of the window.
class TSiblingHost {
public:
    virtual ~TSiblingHost() = default;
    // The window, for the part's boxes and its caption.
    virtual QWidget* Window() = 0;
    virtual const std::vector<TCardSetupFrame*>& CardSetupFrames() = 0;
    // The window on its start page, as the System menu's items take it.
    virtual void EnterEmptyMode() = 0;
    // The storing settings filled in as the setup screen fills them.
    virtual void ShowStoringSettings() = 0;
};

// The part's controls.
struct TSiblingControls {
    // Where the sibling's setup window docks (in place of the channel rows).
    QFrame* VQSetupPanel = nullptr;
    QAction* Marlowinsetup1 = nullptr;
};

class TMainFormSibling {
public:
    TMainFormSibling(TMainSession& Session, TSiblingHost& Host);
    // The docked panel's resize hook goes with this object.
    ~TMainFormSibling();
    TMainFormSibling(const TMainFormSibling&) = delete;
    TMainFormSibling& operator=(const TMainFormSibling&) = delete;

    // ---- building (in the window's order of creation) ------------------------
    // The System menu's "Marlowin setup" (hidden until sibling mode runs).
    void BuildMenuItem(QMenu* SystemMenu);
    // The docking panel at the end of the channel page's column.
    void BuildSetupPanel(QWidget* Page, QBoxLayout* Column);

    // At creation: sibling mode from the settings (Wanted); where the sibling
    // cannot run, one warning and the program's own mode.
    void StartSiblingLink(bool Wanted);
    void SiblingErrorEvent(const std::string& Text);
    void VQSetupPanelResize();
    void Marlowinsetup1Click();
    // The linked sibling in sibling mode, else none.
    TMarlowinApp* SiblingApp() const;
    // The window the sibling's setup window docks into. Nothing on this
    // platform docks a foreign window: the panel is not made native and
    // this only names it to the sibling.
    TWindowHandle VQSetupPanelHandle() const;
    // The sibling branches of the other areas.
    void PlaceSiblingCardFrame(TCardSetupFrame* Frame, int32_t Index);
    void SiblingEnterSetup();
    void SiblingLeaveSetup();
    void SiblingReadBack();
    void SiblingNewSetup();
    void SiblingChannelsUsed(int32_t First, int32_t Count, bool Used);
    std::string SiblingVersionText();
    void CloseSiblingLink();
    // The application is told to end (a sibling missing or too old).
    void TerminateApplication();

    std::unique_ptr<TController> SiblingLink;
    // Reports of the link's creation, which runs before the application's
    // handler exists.
    std::vector<std::string> Problems;

private:
    friend struct TMainFormTestAccess;
    // A new driver with its card frames (the session's DriverChanged): the
    // panel and the menu item shown in sibling mode, the sibling's channels
    // switched on and its setup window docked.
    void ShowSiblingControls(bool Shown);
    void SiblingDriverSelected();

    TMainSession& session_;
    TSiblingHost& host_;
    TSiblingControls ui_;
    std::unique_ptr<QObject> vqResizeHook_;
    std::unique_ptr<QObject> context_;
};

} // namespace kv
