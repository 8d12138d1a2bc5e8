#include "app/main/DisplaySetupUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Objects/Utils.h"
#include "app/settings/MainSettings.h"
#include "platform/Named.h"

namespace kv {

TDisplaySetupForm::TDisplaySetupForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("General settings"));
    Named(this, "DisplaySetupForm");
    auto* v = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    // The dialog is as wide as its four tabs: no scroll arrows, no cut tab.
    PageControl->tabBar()->setUsesScrollButtons(false);
    PageControl->tabBar()->setElideMode(Qt::ElideNone);
    v->addWidget(PageControl);

    auto* general = new QWidget();
    auto* gv = new QVBoxLayout(general);
    auto* dirBox = new QGroupBox(QStringLiteral(" Starting directory for storing data "), general);
    auto* dh = new QHBoxLayout(dirBox);
    StoreDirEdit = new QLineEdit(dirBox);
    StoreDirButton = new QPushButton(QStringLiteral("..."), dirBox);
    dh->addWidget(StoreDirEdit, 1);
    dh->addWidget(StoreDirButton);
    gv->addWidget(dirBox);
    auto* sideBox = new QGroupBox(QStringLiteral(" Settings menu position "), general);
    auto* sh = new QHBoxLayout(sideBox);
    LeftRadioButton = new QRadioButton(QStringLiteral("Left"), sideBox);
    RightRadioButton = new QRadioButton(QStringLiteral("Right"), sideBox);
    sh->addWidget(LeftRadioButton);
    sh->addWidget(RightRadioButton);
    gv->addWidget(sideBox);
    gv->addStretch(1);
    PageControl->addTab(general, QStringLiteral("General"));

    auto* start = new QWidget();
    auto* stv = new QVBoxLayout(start);
    LoadSetupCheckBox = new QCheckBox(QStringLiteral("Load setup at start"), start);
    stv->addWidget(LoadSetupCheckBox);
    stv->addWidget(new QLabel(QStringLiteral("File directory"), start));
    SetupDirLabel = new QLabel(start);
    stv->addWidget(SetupDirLabel);
    stv->addWidget(new QLabel(QStringLiteral("Setup file name"), start));
    auto* fh = new QHBoxLayout();
    SetupFileNameEdit = new QLineEdit(start);
    FileNameButton = new QPushButton(QStringLiteral("..."), start);
    fh->addWidget(SetupFileNameEdit, 1);
    fh->addWidget(FileNameButton);
    stv->addLayout(fh);
    AutoStartCheckBox = new QCheckBox(QStringLiteral("Automatically start acquisition"), start);
    stv->addWidget(AutoStartCheckBox);
    stv->addStretch(1);
    PageControl->addTab(start, QStringLiteral("Starting setup"));

    auto* trig = new QWidget();
    auto* tv = new QVBoxLayout(trig);
    HWTrigCheckBox = new QCheckBox(QStringLiteral("Use hardware triggering if available"), trig);
    tv->addWidget(HWTrigCheckBox);
    auto* dh2 = new QHBoxLayout();
    dh2->addWidget(new QLabel(QStringLiteral("Trigger history depth"), trig));
    DepthSpinEdit = new QSpinBox(trig);
    DepthSpinEdit->setRange(1, kMaxAveDepth);
    dh2->addWidget(DepthSpinEdit);
    dh2->addWidget(new QLabel(QStringLiteral("Mb / channel"), trig));
    tv->addLayout(dh2);
    tv->addStretch(1);
    PageControl->addTab(trig, QStringLiteral("Triggering"));

    auto* prio = new QWidget();
    auto* pv = new QVBoxLayout(prio);
    NormalRadioButton = new QRadioButton(QStringLiteral("Normal"), prio);
    HighRadioButton = new QRadioButton(QStringLiteral("High"), prio);
    RealTimeRadioButton = new QRadioButton(QStringLiteral("Real time"), prio);
    auto* pg = new QButtonGroup(prio);
    for (QRadioButton* b : {NormalRadioButton, HighRadioButton, RealTimeRadioButton}) {
        pv->addWidget(b);
        pg->addButton(b);
    }
    pv->addStretch(1);
    PageControl->addTab(prio, QStringLiteral("Priority"));

    auto* bh = new QHBoxLayout();
    bh->addStretch(1);
    OkButton = new QPushButton(QStringLiteral("&Ok"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    OkButton->setDefault(true);
    bh->addWidget(OkButton);
    bh->addWidget(CancelButton);
    v->addLayout(bh);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(LoadSetupCheckBox, &QCheckBox::clicked, this, [this] { LoadSetupCheckBoxClick(); });
    connect(FileNameButton, &QPushButton::clicked, this, [this] { FileNameButtonClick(); });
    connect(StoreDirButton, &QPushButton::clicked, this, [this] { StoreDirButtonClick(); });
    FormCreate();
}

void TDisplaySetupForm::FormCreate()
{
    Guarded("DisplaySetupForm.FormCreate", [&] { PageControl->setCurrentIndex(0); });
}

void TDisplaySetupForm::SetValues(const TGeneralSetup& v)
{
    shown_ = v;
    StoreDirEdit->setText(QString::fromStdString(v.DataDir));
    (v.SettingsRight ? RightRadioButton : LeftRadioButton)->setChecked(true);
    LoadSetupCheckBox->setChecked(v.LoadAtStart);
    SetupDirLabel->setText(QString::fromStdString(v.SetupFolder));
    SetupFileNameEdit->setText(QString::fromStdString(v.SetupName));
    AutoStartCheckBox->setChecked(v.AutoStart);
    HWTrigCheckBox->setChecked(v.HWTrig);
    DepthSpinEdit->setValue(v.Depth);
    if (v.Priority == 32) NormalRadioButton->setChecked(true);
    if (v.Priority == 128) HighRadioButton->setChecked(true);
    if (v.Priority == 256) RealTimeRadioButton->setChecked(true);
    LoadSetupCheckBoxClick();
}

TGeneralSetup TDisplaySetupForm::Values() const
{
    TGeneralSetup v = shown_;
    v.DataDir = StoreDirEdit->text().toStdString();
    v.SettingsRight = RightRadioButton->isChecked();
    v.LoadAtStart = LoadSetupCheckBox->isChecked();
    v.SetupFolder = SetupDirLabel->text().toStdString();
    v.SetupName = SetupFileNameEdit->text().toStdString();
    v.AutoStart = AutoStartCheckBox->isChecked();
    v.HWTrig = HWTrigCheckBox->isChecked();
    v.Depth = DepthSpinEdit->value();
    if (NormalRadioButton->isChecked()) v.Priority = 32;
    if (HighRadioButton->isChecked()) v.Priority = 128;
    if (RealTimeRadioButton->isChecked()) v.Priority = 256;
    return v;
}

void TDisplaySetupForm::LoadSetupCheckBoxClick()
{
    Guarded("DisplaySetupForm.loadSetupCheckBoxClick", [&] {
        const bool on = LoadSetupCheckBox->isChecked();
        SetupFileNameEdit->setEnabled(on);
        FileNameButton->setEnabled(on);
    });
}

void TDisplaySetupForm::FileNameButtonClick()
{
    Guarded("DisplaySetupForm.FileNameButtonClick", [&] {
        const QString start = SetupDirLabel->text() + "/" + SetupFileNameEdit->text() + ".KVs";
        QFileDialog d(this, QStringLiteral("Save data file name"), start, QStringLiteral("Settings file (*.KVs)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("KVs"));
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
        TGeneralSetup s;
        s.SetAutoLoadFile(d.selectedFiles().front().toStdString());
        SetupFileNameEdit->setText(QString::fromStdString(s.SetupName));
        SetupDirLabel->setText(QString::fromStdString(s.SetupFolder));
    });
}

void TDisplaySetupForm::StoreDirButtonClick()
{
    // In place of the drive box and folder list: one folder chooser.
    Guarded("DisplaySetupForm.StoreDriveComboChange", [&] {
        const QString d = QFileDialog::getExistingDirectory(this, QStringLiteral("Starting directory for storing data"),
                                                            StoreDirEdit->text());
        if (!d.isEmpty()) StoreDirEdit->setText(d);
    });
}

} // namespace kv
