#pragma once
// "Please wait" while the network client connects in a thread; the user may
// cancel. The dialog always closes through the thread's end.
#include <atomic>
#include <cstdint>
#include <memory>

#include <QDialog>

class QLabel;
class QPushButton;

namespace kv {

class TLiveClient;
class TConnectThread;

// What the connect thread found out, read once it has ended.
struct TConnectResult {
    std::atomic<int32_t> ReportedChannels{0};
    std::atomic<bool> Connected{false};
};

class TConnectForm : public QDialog {
public:
    TConnectForm(TLiveClient& Daq, QWidget* Parent);
    ~TConnectForm() override;

    void FormActivate();
    void CancelButtonClick();
    void ThreadTerminate();

    QLabel* ConnectLabel;
    QPushButton* CancelButton;
    std::unique_ptr<TConnectThread> Thread;
    TConnectResult Result;

protected:
    void showEvent(QShowEvent* e) override;
    // Escape and the close box cancel like the button.
    void reject() override;

private:
    TLiveClient& Daq;
    bool Activated = false;
};

// Connects the driver with the dialog, centred on Parent; true when the
// server answered. The driver's channel count becomes the server's.
bool ShowConnectForm(TLiveClient& Daq, QWidget* Parent);

} // namespace kv
