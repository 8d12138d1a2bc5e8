#include "modules/service/FillRackForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "modules/service/ServiceWidgets.h"
#include "platform/Named.h"

namespace kv {

TFillRackForm::TFillRackForm(TModuleFormHost host, TFillRackMode mode, int32_t channelIndex, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), logic_(host)
{
    logic_.Mode = mode;
    logic_.ChannelIndex = channelIndex;
    Named(this, "FillRackForm");
    setStyleSheet(QString("#FillRackForm { background: %1; }").arg(TColorName(13352377)));
    if (host.SetupPanelRect) {
        const QRect r = host.SetupPanelRect();
        if (r.isValid())
            setGeometry(r);
    }
    auto* grid = new QGridLayout(this);
    EventLabel = new QLabel(this);
    QFont bold = EventLabel->font();
    bold.setBold(true);
    EventLabel->setFont(bold);
    CommandLabel = new QLabel(this);
    AlgodueSNEdit = new QLineEdit(this);
    SetAlgodueButton = new QPushButton("Set", this);
    FillButton = new QPushButton(this);
    ClearModuleButton = new QPushButton(this);
    CancelModuleButton = new QPushButton(this);
    SkipButton = new QPushButton(this);
    FinishButton = new QPushButton(this);
    grid->addWidget(EventLabel, 0, 0, 1, 4);
    grid->addWidget(CommandLabel, 1, 0, 2, 1);
    grid->addWidget(AlgodueSNEdit, 1, 1);
    grid->addWidget(SetAlgodueButton, 1, 2);
    grid->addWidget(FillButton, 0, 4);
    // Skip sits where Clear does, Finish where Cancel does.
    grid->addWidget(ClearModuleButton, 1, 4);
    grid->addWidget(SkipButton, 1, 4);
    grid->addWidget(CancelModuleButton, 2, 4);
    grid->addWidget(FinishButton, 2, 4);
    grid->setColumnStretch(0, 1);
    StartTimer = new QTimer(this);
    StartTimer->setSingleShot(true);
    StartTimer->setInterval(1);
    connect(StartTimer, &QTimer::timeout, this, [this] { logic_.StartTimerTimer(); });
    connect(SkipButton, &QPushButton::clicked, this, [this] { logic_.SkipButtonClick(); });
    connect(FinishButton, &QPushButton::clicked, this, [this] {
        // For one channel the button reads "Cancel" while a fill waits.
        logic_.FinishButtonClick();
    });
    connect(FillButton, &QPushButton::clicked, this, [this] { logic_.FillButtonClick(); });
    connect(ClearModuleButton, &QPushButton::clicked, this, [this] { logic_.ClearModuleButtonClick(); });
    connect(CancelModuleButton, &QPushButton::clicked, this, [this] { logic_.CancelModuleButtonClick(); });
    connect(SetAlgodueButton, &QPushButton::clicked, this, [this] {
        logic_.AlgodueSN = AlgodueSNEdit->text().toStdString();
        logic_.SetAlgodueButtonClick();
    });
    logic_.Changed = [this] { Sync(); };
    // The whole rack offers Skip and Finish from the start; one channel
    // first asks.
    logic_.Fill.Visible = mode == TFillRackMode::OneChannel;
    logic_.Skip.Visible = logic_.Finish.Visible = mode == TFillRackMode::WholeRack;
    Sync();
}

TFillRackForm::~TFillRackForm() { logic_.Changed = nullptr; }

void TFillRackForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    StartTimer->start();
}

void TFillRackForm::reject()
{
    logic_.Abandon();
    QDialog::reject();
}

void TFillRackForm::Sync()
{
    EventLabel->setText(QString::fromStdString(logic_.EventLabel));
    CommandLabel->setText(QString::fromStdString(logic_.CommandLabel));
    CommandLabel->setVisible(logic_.CommandLabelVisible);
    AlgodueSNEdit->setVisible(logic_.AlgoDueVisible);
    SetAlgodueButton->setVisible(logic_.AlgoDueVisible);
    auto apply = [](QPushButton* b, const TFillRack::TButton& s) {
        b->setText(QString::fromStdString(s.Caption));
        b->setVisible(s.Visible);
    };
    apply(FillButton, logic_.Fill);
    apply(SkipButton, logic_.Skip);
    apply(FinishButton, logic_.Finish);
    const bool mode2 = logic_.Mode == TFillRackMode::OneChannel;
    apply(ClearModuleButton, {mode2 && logic_.Clear.Visible && !logic_.Skip.Visible, logic_.Clear.Caption});
    apply(CancelModuleButton, {mode2 && logic_.Cancel.Visible && !logic_.Finish.Visible, logic_.Cancel.Caption});
    if (logic_.Closed && isVisible())
        QDialog::accept();
}

} // namespace kv
