// Test-only program: both TCP servers (live data, and remote control with an
// echo command set) in a process of their own, ended the way the program
// ends, so that a test can see it end with clients still connected.
// Prints "LIVEPORT REMOTEPORT" and ends when "quit" arrives on stdin.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "DaqObjects/LiveDataUnit.h"
#include "app/remote/EchoProtocol.h"
#include "app/remote/TcpIpUnit.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto live = std::make_unique<kv::TLiveData>();
    live->SetServerPort(0);
    live->StartServer();
    auto remote = std::make_unique<kv::remote::TTcpIpServer>();
    remote->SetPort(0);
    remote->OnGetProtocol = [](kv::remote::TTcpIpServer*, std::unique_ptr<kv::remote::TProtocol>& p) {
        p = std::make_unique<kvtest::EchoProtocol>();
    };
    remote->SetActive(true);
    std::printf("%d %d\n", live->ListeningPort(), remote->BoundPort());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c[256];
        const ssize_t n = ::read(STDIN_FILENO, c, sizeof c);
        if (n <= 0) {
            app.quit();
            return;
        }
        line.append(c, size_t(n));
        if (line.find("quit") != std::string::npos) app.quit();
    });
    app.exec();
    // As the program ends: the live-data link goes with the main window, the
    // remote-control server with the process.
    live.reset();
    remote.reset();
    return 0;
}
