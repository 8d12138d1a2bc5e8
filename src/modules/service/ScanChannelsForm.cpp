/*
 * Builds the scan window and ties its widgets to the scan logic. Showing it lends the logic's
 * records to the bus master and starts a one-shot timer, which runs the scan. The logic reports
 * back through Changed, and Sync copies its texts to the widgets.
 */
#include "modules/service/ScanChannelsForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "modules/service/ServiceWidgets.h"
#include "platform/Named.h"

namespace kv {

TScanChannelsForm::TScanChannelsForm(TModuleFormHost host, QWidget* parent)
    : QDialog(parent, Qt::Tool), logic_(std::move(host))
{
    setWindowTitle("Scan channels");
    resize(ScaledSize(793, 418));
    auto* layout = new QVBoxLayout(this);
    ScanChannelsGroupBox = Named(new QGroupBox(" Scan channels ", this), "ScanChannelsGroupBox");
    auto* inner = new QVBoxLayout(ScanChannelsGroupBox);
    Memo1 = Named(new QPlainTextEdit(ScanChannelsGroupBox), "Memo1");
    Memo1->setReadOnly(true);
    // Background 12285019 and font 9961471 (0x00BBGGRR), bold.
    Memo1->setStyleSheet(QString("QPlainTextEdit { background: %1; color: %2; font-weight: bold; }")
                             .arg(TColorName(12285019), TColorName(9961471)));
    inner->addWidget(Memo1);
    layout->addWidget(ScanChannelsGroupBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    StopButton = Named(new QPushButton("Stop", this), "StopButton");
    ExitButton = Named(new QPushButton("Exit", this), "ExitButton");
    buttons->addWidget(StopButton);
    buttons->addWidget(ExitButton);
    layout->addLayout(buttons);
    StartTimer = new QTimer(this);
    StartTimer->setSingleShot(true);
    StartTimer->setInterval(1);
    // The scan runs inside this timeout handler, after showEvent has returned, and stays there
    // until it ends.
    connect(StartTimer, &QTimer::timeout, this, [this] { logic_.StartTimerTimer(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { logic_.StopButtonClick(); });
    connect(ExitButton, &QPushButton::clicked, this, [this] { reject(); });
    logic_.Changed = [this] { Sync(); };
}

// The callback captures this form, so it is dropped before the widgets that Sync writes to are
// destroyed.
TScanChannelsForm::~TScanChannelsForm() { logic_.Changed = nullptr; }

void TScanChannelsForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    logic_.FormShow();
    if (logic_.StartTimerEnabled)
        StartTimer->start();
}

void TScanChannelsForm::hideEvent(QHideEvent* e)
{
    logic_.FormHide();
    QDialog::hideEvent(e);
}

void TScanChannelsForm::reject()
{
    // Exit, Escape and the close box: the running scan ends after the
    // address it is at; the modal run returns when it has.
    logic_.ExitButtonClick();
    // Hiding leads to FormHide, which takes the records off the bus master. Closed is already set
    // by then, so a scan still on the stack skips its remaining checks.
    QDialog::reject();
}

void TScanChannelsForm::Sync()
{
    ScanChannelsGroupBox->setTitle(QString::fromStdString(logic_.GroupCaption));
    StopButton->setText(QString::fromStdString(logic_.StopCaption));
    // With 3 lines shown and 5 in Memo, only indexes 3 and 4 are appended. A shorter Memo means a
    // new scan; this relies on Scan calling Notify right after clearing it, or old lines would
    // stay.
    if (logic_.Memo.size() < shownLines_) {
        Memo1->clear();
        shownLines_ = 0;
    }
    for (; shownLines_ < logic_.Memo.size(); ++shownLines_)
        Memo1->appendPlainText(QString::fromStdString(logic_.Memo[shownLines_]));
}

} // namespace kv
