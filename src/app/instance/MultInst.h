#pragma once
// The single-instance guard: a second start (without "/M") brings the
// running instance to the front and ends without showing a window.
//
// In place of the named mutex and the broadcast window message: a lock file
// and a local socket, both named after the instance name (made safe for a
// file name) in the user's runtime folder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLockFile;
class QLocalServer;

namespace kv {

extern const char* const kInstanceName;   // "This is Marlowin!"

class TInstanceGuard {
public:
    enum TResult {
        grNotActive,       // "/M" given, or the guard could not be set up
        grFirstInstance,   // this instance holds the guard
        grOtherInstance,   // another one runs: it was told, this one ends
    };

    // Folder: where the lock and the socket live; empty for the user's
    // runtime folder.
    explicit TInstanceGuard(std::string Folder = {});
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;

    // Args: the command-line parameters after the program name.
    TResult CheckParamsAndInitInstance(const std::vector<std::string>& Args);
    // Undoes what the first instance set up.
    void ReleaseInstanceGuard();

    // In the first instance, when a later one starts (main thread): the main
    // window restores itself from minimised and comes to the front.
    std::function<void()> OnBringToFront;
    TResult Result = grNotActive;

    // The instance name made safe for a file name.
    static std::string SafeName();

private:
    // Reports and returns.
    void CheckOtherInstance();
    // Reports and returns.
    void DoFirstInstance();
    // Reports and returns.
    void BrodcastFocusMesage();
    std::string Folder;
    std::unique_ptr<QLockFile> Lock;
    std::unique_ptr<QLocalServer> Server;
};

} // namespace kv
