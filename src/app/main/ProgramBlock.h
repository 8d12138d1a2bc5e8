#pragma once
// The program block: the single-instance guard before any window, the
// application's forms in their order, the message loop, and SIGTERM and
// SIGINT closing the main window as the user would.
namespace kv {

int RunKestrovan(int argc, char** argv);

} // namespace kv
