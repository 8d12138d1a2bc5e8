#include "recall/MultiFileUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

TMultiFileFrm::TMultiFileFrm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Multi file settings");
    setFixedSize(330, 270);
    SettingsPanel = new QGroupBox("Settings", this);
    SettingsPanel->setGeometry(8, 8, 314, 150);
    StartLabel = new QLabel("Start :", SettingsPanel);
    StartLabel->setGeometry(12, 20, 140, 16);
    NameEdit = Named(new QLineEdit(SettingsPanel), "NameEdit");
    NameEdit->setGeometry(12, 38, 140, 24);
    UseDateCheckBox = Named(new QCheckBox("date of storing", SettingsPanel), "UseDateCheckBox");
    UseDateCheckBox->setGeometry(162, 18, 140, 20);
    DateFormatComboBox = Named(new QComboBox(SettingsPanel), "DateFormatComboBox");
    DateFormatComboBox->setGeometry(162, 38, 140, 24);
    for (const char* p : kFileDatePatterns) DateFormatComboBox->addItem(p);
    UseTimeCheckBox = Named(new QCheckBox("time of storing", SettingsPanel), "UseTimeCheckBox");
    UseTimeCheckBox->setGeometry(162, 72, 140, 20);
    TimeFormatComboBox = Named(new QComboBox(SettingsPanel), "TimeFormatComboBox");
    TimeFormatComboBox->setGeometry(162, 92, 140, 24);
    for (const char* p : kFileTimePatterns) TimeFormatComboBox->addItem(p);
    AutoIncCheckBox = Named(new QCheckBox("auto inc", SettingsPanel), "AutoIncCheckBox");
    AutoIncCheckBox->setGeometry(12, 92, 140, 20);
    FileExamplePanel = new QGroupBox("Example", this);
    FileExamplePanel->setGeometry(8, 164, 314, 56);
    ExampleLabel = Named(new QLabel(FileExamplePanel), "ExampleLabel");
    ExampleLabel->setAlignment(Qt::AlignCenter);
    ExampleLabel->setGeometry(4, 20, 306, 28);
    Button1 = new QPushButton("OK", this);
    Button1->setGeometry(80, 232, 80, 28);
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setGeometry(170, 232, 80, 28);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    connect(NameEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (updating_) return;
        rules_.NameEditChange(t.toStdString());
        ShowState();
    });
    connect(DateFormatComboBox, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (updating_) return;
        rules_.DateFormatChange(t.toStdString());
        ShowState();
    });
    connect(TimeFormatComboBox, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (updating_) return;
        rules_.TimeFormatChange(t.toStdString());
        ShowState();
    });
    auto box = [this](QCheckBox* b, void (TMultiFileRules::*set)(bool)) {
        connect(b, &QCheckBox::toggled, this, [this, set](bool on) {
            if (updating_) return;
            (rules_.*set)(on);
            ShowState();
        });
    };
    box(UseDateCheckBox, &TMultiFileRules::SetDate);
    box(UseTimeCheckBox, &TMultiFileRules::SetTime);
    box(AutoIncCheckBox, &TMultiFileRules::SetAutoInc);
}

TMultiFileFrm::~TMultiFileFrm() = default;

void TMultiFileFrm::ShowState()
{
    updating_ = true;
    UseDateCheckBox->setChecked(rules_.DateChecked);
    UseTimeCheckBox->setChecked(rules_.TimeChecked);
    AutoIncCheckBox->setChecked(rules_.AutoIncChecked);
    DateFormatComboBox->setCurrentIndex(TMultiFileRules::DateIndex(rules_.Work.DateFormat));
    TimeFormatComboBox->setCurrentIndex(TMultiFileRules::TimeIndex(rules_.Work.TimeFormat));
    if (NameEdit->text().toStdString() != rules_.Work.StartName)
        NameEdit->setText(QString::fromStdString(rules_.Work.StartName));
    ExampleLabel->setText(QString::fromStdString(rules_.Example));
    updating_ = false;
}

void TMultiFileFrm::Init()
{
    rules_.Init();
    ShowState();
}

void TMultiFileFrm::MakeExample()
{
    rules_.MakeExample();
    ShowState();
}

void TMultiFileFrm::showEvent(QShowEvent* e)
{
    Guarded("MultiFileFrm.FormShow", [&] {
        Init();
        MakeExample();
    });
    QDialog::showEvent(e);
}

} // namespace kv
