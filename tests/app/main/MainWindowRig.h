#pragma once
// The main window in a scratch program folder, made as the program makes
// it (offscreen): a Setup.ini of the test's own (or none), the remote port
// chosen by the system, the window shown so that its first activation runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Objects/Utils.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "support/TestSupport.h"
#include "support/Files.h"
#include "support/WindowAccess.h"

namespace kvtest {

using namespace kvtest::window;

inline void WriteText(const std::string& file, const std::string& text)
{
    std::ofstream f(file, std::ios::binary);
    f << text;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

// Runs the event loop for ms milliseconds.
inline void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until cond holds or ms pass.
template <class F>
bool PumpUntil(F cond, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class MainWindowRig {
public:
    // setupIni: the settings file's text; empty for none.
    // busPort: the device of the module bus (COM1); none by default.
    // folder: the program folder, made empty; by default a scratch folder
    // of a name of its own (a fixed one gives the same texts every run).
    explicit MainWindowRig(const std::string& setupIni = {}, std::vector<std::string> args = {"/P", "0"},
                           const std::string& busPort = {}, const std::string& folder = {})
        : folder_(folder)
    {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directories(folder_);
        }
        WidgetApp();
        ::setenv("KV_COM1", busPort.empty() ? (Folder() + "/no-such-port").c_str() : busPort.c_str(), 1);
        if (!setupIni.empty()) WriteText(Folder() + "/Setup.ini", setupIni);
        start_.ProgramFolder = Folder();
        start_.Args = std::move(args);
    }
    ~MainWindowRig()
    {
        Close();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::string Folder() const { return folder_.empty() ? dir_.path().toStdString() : folder_; }
    std::string Ini() const { return Folder() + "/Setup.ini"; }

    kv::TMainForm& Open(bool show = true)
    {
        // Every message box is answered by the rig and kept for the test; so
        // is the hardware setup dialog that a start without hardware opens
        // (cancelled), already while the window is made.
        closer_.setInterval(20);
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* m = qobject_cast<QMessageBox*>(w)) {
                Boxes.push_back(m->text().toStdString());
                m->done(QMessageBox::Ok);
            } else if (auto* d = qobject_cast<QDialog*>(w);
                       d && d->windowTitle() == "Hardware setup" && AnswerHardwareSetup) {
                Boxes.push_back("Hardware setup");
                d->reject();
            }
        });
        closer_.start();
        form_ = std::make_unique<kv::TMainForm>(start_);
        // The bus's error box is kept the same way.
        if (Modules(*form_))
            Modules(*form_)->Ui.MessageBox = [this](const std::string& t, const std::string&) { Boxes.push_back(t); };
        if (show) {
            form_->show();
            Pump(50);
        }
        return *form_;
    }
    std::vector<std::string> Boxes;
    // The hardware setup dialog is cancelled as soon as it shows; a test
    // that works the dialog itself turns this off.
    bool AnswerHardwareSetup = true;
    kv::TMainForm& Form() { return *form_; }
    // Closes the window as the user does (the close handler runs), then
    // frees it.
    void Close()
    {
        if (!form_) return;
        form_->close();
        form_.reset();
        closer_.stop();
    }
    // The error log's lines.
    std::vector<std::string> ErrorLog() const { return Lines(ReadAll(Folder() + "/ErrorLog.txt")); }

private:
    std::string folder_;
    QTemporaryDir dir_{QDir::currentPath() + "/kv_main_XXXXXX"};
    QTimer closer_;
    kv::TStartInfo start_;
    std::unique_ptr<kv::TMainForm> form_;
};

} // namespace kvtest
