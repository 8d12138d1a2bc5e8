/*
 * Answers TEST with the version text and REC? with Y or N; other codes keep the UNKN reply set at
 * the start. MainForm is touched only inside Synchronize, and results come back through captured
 * locals, which stay empty or false when it is null.
 */
#include "app/main/ScopeServerProto.h"

#include "app/main/MainUnit.h"

namespace kv {
namespace {

// A code of fewer than four characters padded with zero bytes.
std::string Code(const char* c)
{
    std::string s(c);
    // "OK" becomes O, K and two zero bytes; "TEST" stays as it is.
    s.resize(4, '\0');
    return s;
}

} // namespace

void TScopeServerProto::ClientConnected()
{
    Synchronize([] {
        if (MainForm) MainForm->SetremonteMode(true);
    });
}

void TScopeServerProto::ExecuteCommand(const std::string& cmd, const std::string& /*data*/, std::string& replyCode,
                                       std::string& replyData)
{
    replyCode = "UNKN";
    replyData.clear();
    if (cmd == Code("TEST")) {
        std::string version;
        Synchronize([&] {
            if (MainForm) version = MainForm->VersionText();
        });
        replyCode = Code("OK");
        replyData = "Kestrovan " + version;
    } else if (cmd == Code("REC?")) {
        bool recording = false;
        Synchronize([&] {
            if (MainForm) recording = MainForm->Recording != 0;
        });
        replyCode = Code("OK");
        replyData = recording ? "Y" : "N";
    }
}

} // namespace kv
