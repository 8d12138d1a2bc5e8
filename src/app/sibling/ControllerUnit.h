#pragma once
// The link to the sibling product Marlowin in sibling mode: it ends a
// running copy, registers the copy beside this program, starts the
// sibling's automation server, checks its version, sets it up and connects
// to its events. Only one link exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sibling/Marlowin_TLB.h"
#include "app/sibling/VoskEvents.h"

namespace kv {

// What the link needs of the program around it.
struct TControllerEnv {
    std::string ProgramFolder;                               // no trailing "/"
    std::function<void(const std::string&)> ShowWarning;     // a box with one OK button
    std::function<void()> Terminate;                         // tells the application to end
    std::function<void(const std::string&)> OnSiblingError;  // the sibling's error texts
    std::function<void(int32_t)> Pause;                      // ms; none: the thread sleeps
};

class TController {
public:
    // Every failure is reported under "Controller.Create"; a sibling that is
    // missing or too old is said in a box and the application told to end.
    explicit TController(TControllerEnv Env);
    // Stops the sibling's acquisition, disconnects and releases it; a
    // failure is reported under "Controller.Destroy".
    ~TController();
    TController(const TController&) = delete;
    TController& operator=(const TController&) = delete;

    void FireChangeEvent();

    std::function<void()> OnChange;
    std::function<void()> OnStop;
    std::unique_ptr<TEventSink> EventSink;
    int32_t Cookie = 0;
    // Major x 10000 + minor x 100 + revision.
    int32_t Version = 0;

private:
    void pause(int32_t ms);
    TControllerEnv env_;
};

// The sibling's application object: none until a link made it.
extern std::shared_ptr<TMarlowinApp> MarlowinApp;
// True when the sibling's version text begins with "6.3".
extern bool NewerMarlowin;

// The oldest version the link accepts (6.3.7).
constexpr int32_t kMinMarlowinVersion = 60307;
constexpr const char* kMarlowinExe = "marlowin.exe";
constexpr const char* kMarlowinNotFound =
    "Marlowin is not found on the system. Please install Marlowin 6.2SP1 or later.";
// "6.x" for minor 0, else "6.3 REV. 7".
std::string MarlowinVersionText(int32_t Major, int32_t Minor, int32_t Revision);

} // namespace kv
