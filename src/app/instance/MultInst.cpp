#include "app/instance/MultInst.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>

#include "Objects/Utils.h"

namespace kv {

const char* const kInstanceName = "This is Marlowin!";

TInstanceGuard::TInstanceGuard(std::string folder) : Folder(std::move(folder))
{
    if (Folder.empty()) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (dir.isEmpty()) dir = QDir::tempPath();
        Folder = dir.toStdString();
    }
}

TInstanceGuard::~TInstanceGuard()
{
    ReleaseInstanceGuard();
}

std::string TInstanceGuard::SafeName()
{
    std::string s = kInstanceName;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

TInstanceGuard::TResult TInstanceGuard::CheckParamsAndInitInstance(const std::vector<std::string>& Args)
{
    Result = grNotActive;
    Guarded("CheckParamsAndInitInstance", [&] {
        for (std::string a : Args) {
            std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            if (a == "/M") return;   // several instances allowed
        }
        CheckOtherInstance();
    });
    return Result;
}

void TInstanceGuard::CheckOtherInstance()
{
    Guarded("MainForm.Instance", [&] {
        QDir().mkpath(QString::fromStdString(Folder));
        Lock = std::make_unique<QLockFile>(QString::fromStdString(Folder + "/" + SafeName() + ".lock"));
        // Never stale by age: only the lock of a process that has gone is
        // taken over.
        Lock->setStaleLockTime(0);
        if (Lock->tryLock(0)) {
            DoFirstInstance();
        } else if (Lock->error() == QLockFile::LockFailedError) {
            Lock.reset();
            BrodcastFocusMesage();
        } else {
            Lock.reset();   // no guard: the folder cannot hold a lock
        }
    });
}

void TInstanceGuard::DoFirstInstance()
{
    Guarded("DoFirstInstance", [&] {
        Result = grFirstInstance;
        const QString name = QString::fromStdString(Folder + "/" + SafeName() + ".socket");
        QLocalServer::removeServer(name);
        Server = std::make_unique<QLocalServer>();
        Server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!Server->listen(name)) {
            Server.reset();   // not reported, as a failed mutex creation
            return;
        }
        QObject::connect(Server.get(), &QLocalServer::newConnection, [this] {
            Guarded("NewWndProc", [&] {
                while (QLocalSocket* s = Server->nextPendingConnection()) {
                    s->disconnectFromServer();
                    s->deleteLater();
                }
                if (OnBringToFront) OnBringToFront();
            });
        });
    });
}

void TInstanceGuard::BrodcastFocusMesage()
{
    Guarded("BrodcastFocusMesage", [&] {
        Result = grOtherInstance;
        // Posted, not waited for: a first instance that does not answer
        // never holds this one up for long.
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(Folder + "/" + SafeName() + ".socket"));
        if (s.waitForConnected(1000)) {
            s.write("F", 1);
            s.waitForBytesWritten(1000);
            s.disconnectFromServer();
        }
    });
}

void TInstanceGuard::ReleaseInstanceGuard()
{
    Server.reset();
    if (Lock) Lock->unlock();
    Lock.reset();
}

} // namespace kv
