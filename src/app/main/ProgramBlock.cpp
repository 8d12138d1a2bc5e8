/*
 * Runs the program from start to exit code. Locale formats come first; then the instance guard
 * either ends this process or lets it go on to resolve the program folder and create the main form
 * and its dialogs. Signals reach the main thread through a socket pair, so closing by SIGTERM or
 * SIGINT runs as ordinary event-loop code. After the loop the form is deleted before the guard is
 * released.
 */
#include "app/main/ProgramBlock.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "ExportObjects/ExportProgressUnit.h"
#include "app/instance/MultInst.h"
#include "app/main/AboutUnit.h"
#include "app/main/DisplaySetupUnit.h"
#include "app/main/MainUnit.h"
#include "app/settings/ProgramPlaces.h"
#include "platform/SysUtils.h"
#include "recall/FileExistsUnit.h"
#include "recall/MultiFileUnit.h"

namespace kv {
namespace {

// Index 1 is the handler's write end, index 0 the notifier's read end. They are global because a
// signal handler gets no context argument, and the handlers are installed only once socketpair has
// filled them.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    // Only an async-signal-safe write; the close runs on the main thread.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

} // namespace

int RunKestrovan(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrovan"));
    InitLocaleFormats();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    // A second instance ends here, before any window, card or port.
    TInstanceGuard guard;
    if (guard.CheckParamsAndInitInstance(args) == TInstanceGuard::grOtherInstance) {
        std::fprintf(stderr, "Kestrovan: another instance runs; it was brought to the front\n");
        return 0;
    }

    const TProgramFolder pf = ResolveProgramFolder(QCoreApplication::applicationDirPath().toStdString());
    TStartInfo start;
    start.ProgramFolder = pf.Folder;
    start.Args = args;
    start.FolderNote = pf.Note;

    auto* form = new TMainForm(start);
    FileExistsForm = new TFileExistsForm(form);
    FileExistsForm->ProgramFolder = pf.Folder;
    DisplaySetupForm = new TDisplaySetupForm(form);
    AboutForm = new TAboutForm(form);
    ProgressForm = new TExportProgressForm(form);
    MultiFileFrm = new TMultiFileFrm(form);

    guard.OnBringToFront = [form] {
        if (form->isMinimized()) form->showNormal();
        form->raise();
        form->activateWindow();
        std::fprintf(stderr, "Kestrovan: brought to the front by a second start\n");
    };

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
        // One byte is read per activation, so two quick signals give two activations. The form
        // owns the notifier.
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, form);
        QObject::connect(notifier, &QSocketNotifier::activated, form, [form] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
            std::fprintf(stderr, "Kestrovan: closing on a signal\n");
            // A recording in progress ends with its file closed and kept.
            form->EndRecordingForExit();
            form->close();
        });
        struct sigaction sa{};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART lets interrupted blocking calls resume where the system supports it, rather
        // than fail with EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        // A file-size limit fails the write (the recording reports it and
        // closes its file) instead of killing the program.
        ::signal(SIGXFSZ, SIG_IGN);
    }

    form->show();
    const int rc = app.exec();
    // Deleted by hand while app still exists, since widgets must not outlive the QApplication.
    delete form;
    guard.ReleaseInstanceGuard();
    return rc;
}

} // namespace kv
