#pragma once
// The main window's link to the sibling product in sibling mode: its start,
// its error event, its docked setup window, the System menu item, and the
// sibling branches the other areas of the window call. The window owns one
// and declares it last, so that it goes first: the link stops and releases
// the sibling while the window is whole.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sibling/ControllerUnit.h"

class QObject;

namespace kv {

class TCardSetupFrame;
class TMainForm;

class TMainFormSibling {
public:
    explicit TMainFormSibling(TMainForm& Form) : f_(Form) {}
    // The docked panel's resize hook goes with this object.
    ~TMainFormSibling();
    TMainFormSibling(const TMainFormSibling&) = delete;
    TMainFormSibling& operator=(const TMainFormSibling&) = delete;

    // At creation: sibling mode from the settings; where the sibling cannot
    // run, one warning and the program's own mode.
    void StartSiblingLink();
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
    void SiblingDriverSelected();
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
    TMainForm& f_;
    QObject* vqResizeHook_ = nullptr;
};

} // namespace kv
