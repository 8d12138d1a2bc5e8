/*
 * Connects to the server on a worker thread while a modal dialog waits with a Cancel button.
 * ShowConnectForm runs the dialog, whose first showing starts the thread; the thread connects,
 * asks for the server's data and queues ThreadTerminate on the main thread to end the dialog.
 * Cancel merely asks the socket to close, so the dialog still ends by way of the thread. The
 * outcome travels in Result, which belongs to the form and which the thread writes by reference.
 */
#include "DaqObjects/forms/ConnectFormUnit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DaqObjects/TcpIpDaq.h"
#include "Objects/Utils.h"
#include "platform/Thread.h"

namespace kv {

class TConnectThread : public TThread {
public:
    TConnectThread(TLiveClient& daq, TConnectResult& result, std::function<void()> onEnd)
        : Daq(daq), Result(result), OnEnd(std::move(onEnd))
    {
    }

protected:
    void Execute() override
    {
        try {
            Daq.ClientConnect();
            std::string version, card;
            int32_t channels = 0;
            bool running = false;
            Daq.ClientGetServerInfo(version, card, channels, running);
            Result.ReportedChannels = channels;
            // A server that accepts the connection but fails to give its data counts as not
            // connected. The handler below also takes this back if handing over the socket throws.
            Result.Connected = true;
            // The open connection stays with the program's main thread.
            Daq.ClientSocket.HandTo(QCoreApplication::instance()->thread());
        } catch (...) {
            // Silent: a failed connect is the dialog's "not connected".
            Result.Connected = false;
            Daq.ClientSocket.Close();
        }
        // Stands after the try block so that a failed connect ends the dialog too.
        QueueOnMainThread(OnEnd);
    }

private:
    TLiveClient& Daq;
    TConnectResult& Result;
    std::function<void()> OnEnd;
};

TConnectForm::TConnectForm(TLiveClient& daq, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), Daq(daq)
{
    setWindowTitle("Please wait");
    ConnectLabel = new QLabel(this);
    ConnectLabel->setAlignment(Qt::AlignCenter);
    ConnectLabel->setMinimumWidth(240);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(CancelButton);
    row->addStretch();
    auto* box = new QVBoxLayout(this);
    box->addWidget(ConnectLabel);
    box->addLayout(row);
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can be shown more than once; the thread must start just once.
    if (!Activated) {
        Activated = true;
        FormActivate();
    }
}

void TConnectForm::FormActivate()
{
    Guarded("ConnectedForm.FormActivate", [&] {
        repaint();
        Thread = TThread::Create<TConnectThread>(Daq, Result, [this] { ThreadTerminate(); });
        Thread->Resume();
    });
}

void TConnectForm::CancelButtonClick()
{
    Guarded("ConnectForm.CancelButtonClick", [&] { Daq.ClientSocket.RequestClose(); });
}

// Escape arrives here and acts as Cancel: closing at once would end the dialog while the thread
// still works with Result.
void TConnectForm::reject()
{
    CancelButtonClick();
}

void TConnectForm::ThreadTerminate()
{
    Guarded("ConnectForm.ThreadTerminate", [&] { done(2); });
}

bool ShowConnectForm(TLiveClient& Daq, QWidget* Parent)
{
    // Done before the thread starts, so that a cancel of an earlier attempt is not carried into
    // this one.
    Daq.ClientSocket.ClearCloseRequest();
    auto form = std::make_unique<TConnectForm>(Daq, Parent);
    form->ConnectLabel->setText(QString::fromStdString("Connecting to " + Daq.Host));
    form->exec();
    // The thread object goes before the form, since it refers to the form's Result.
    form->Thread.reset();
    const bool connected = form->Result.Connected;
    Daq.SetServerChannels(form->Result.ReportedChannels);
    form.reset();
    return connected;
}

} // namespace kv
