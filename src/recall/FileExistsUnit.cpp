/*
 * Puts the file-exists rules on screen. Each user action goes to rules_, which holds the state and
 * edits the file name, and ShowState then copies the outcome back into the controls. While it does
 * so updating_ is set, so that the controls' own change signals do not run the rules again. Each
 * showing starts from the data set's current name but keeps the choices left in the radio buttons
 * and the check box.
 */
#include "recall/FileExistsUnit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

TFileExistsForm::TFileExistsForm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle("Warning");
    setFixedSize(380, 220);
    ProgramFolder = QCoreApplication::applicationDirPath().toStdString();
    FileExistsPanel = new QLabel("   File already exists. What would you like to do?", this);
    FileExistsPanel->setGeometry(0, 0, 380, 32);
    FileExistsPanel->setFrameShape(QFrame::Panel);
    FileExistsPanel->setFrameShadow(QFrame::Raised);
    OverwriteRadioButton = Named(new QRadioButton("Overwrite", this), "OverwriteRadioButton");
    OverwriteRadioButton->setGeometry(16, 42, 200, 20);
    // Checked before the signals are connected, so no rule runs while the dialog is being built.
    OverwriteRadioButton->setChecked(true);
    AlwaysOverwriteCheckBox = Named(new QCheckBox("Never ask again", this), "AlwaysOverwriteCheckBox");
    AlwaysOverwriteCheckBox->setGeometry(36, 64, 200, 20);
    UseAnotherNameRadioButton = Named(new QRadioButton("Use another name", this), "UseAnotherNameRadioButton");
    UseAnotherNameRadioButton->setGeometry(16, 94, 200, 20);
    FileDirLabel = Named(new QLabel(this), "FileDirLabel");
    FileDirLabel->setGeometry(36, 116, 330, 18);
    FileNameEdit = Named(new QLineEdit(this), "FileNameEdit");
    FileNameEdit->setGeometry(36, 136, 290, 24);
    SetNameButton = Named(new QPushButton("...", this), "SetNameButton");
    SetNameButton->setGeometry(330, 136, 28, 24);
    ExitButton = Named(new QPushButton("&Ok", this), "ExitButton");
    ExitButton->setGeometry(100, 180, 80, 28);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setGeometry(200, 180, 80, 28);
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // One click toggles both radio buttons, so this runs twice. It reads the Overwrite button
    // instead of its argument and reaches the same result each time.
    auto radio = [this](bool) {
        if (updating_) return;
        rules_.ChooseOverwrite(OverwriteRadioButton->isChecked());
        ShowState();
    };
    connect(OverwriteRadioButton, &QRadioButton::toggled, this, radio);
    connect(UseAnotherNameRadioButton, &QRadioButton::toggled, this, radio);
    // No ShowState here: none of the displayed states depends on this box.
    connect(AlwaysOverwriteCheckBox, &QCheckBox::toggled, this, [this](bool on) { rules_.AlwaysOverwrite = on; });
    connect(FileNameEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (updating_) return;
        rules_.NameEdited(t.toStdString());
        ShowState();
    });
    connect(SetNameButton, &QPushButton::clicked, this, [this] { SetNameButtonClick(); });
}

// Keeps a pointer into the data set, not a copy: the data set must outlive its use here, or be
// replaced by another call. With null the rules leave the name alone.
void TFileExistsForm::SetDataSet(TGData* dataSet) { rules_.FileName = dataSet ? &dataSet->FileName : nullptr; }

void TFileExistsForm::ShowState()
{
    updating_ = true;
    FileDirLabel->setText(QString::fromStdString(rules_.FileDir));
    // Set only when different: setText moves the cursor to the end, which would disturb typing in
    // the middle of the name.
    if (FileNameEdit->text().toStdString() != rules_.NameText)
        FileNameEdit->setText(QString::fromStdString(rules_.NameText));
    QPalette p = FileNameEdit->palette();
    p.setColor(QPalette::Text, rules_.NameRed ? Qt::red : Qt::black);
    FileNameEdit->setPalette(p);
    ExitButton->setEnabled(rules_.OkEnabled);
    AlwaysOverwriteCheckBox->setEnabled(rules_.AlwaysOverwriteEnabled);
    FileNameEdit->setEnabled(rules_.NameEditEnabled);
    SetNameButton->setEnabled(rules_.NameEditEnabled);
    updating_ = false;
}

// Refreshes the folder and name fields only; whether the file exists is not looked up again.
void TFileExistsForm::CopyFileName()
{
    rules_.CopyFileName();
    ShowState();
}

void TFileExistsForm::NameChosen(const std::string& fileName)
{
    rules_.SetNameChosen(fileName);
    ShowState();
}

void TFileExistsForm::SetNameButtonClick()
{
    Guarded("FileExistsForm.SetNameButtonClick", [&] {
        QFileDialog dlg(this, "Save data file name", QString::fromStdString(ProgramFolder + "/Data"),
                        "Data files (*.dat)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        if (rules_.FileName) dlg.selectFile(QString::fromStdString(*rules_.FileName));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            NameChosen(dlg.selectedFiles().front().toStdString());
    });
}

void TFileExistsForm::showEvent(QShowEvent* e)
{
    // Centred on the screen, each showing: the name comes from the data set.
    if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
    // The choices are taken over before FormActivate, which works out the red text and the Ok
    // button from Overwrite.
    rules_.Overwrite = OverwriteRadioButton->isChecked();
    rules_.AlwaysOverwrite = AlwaysOverwriteCheckBox->isChecked();
    rules_.FormActivate();
    ShowState();
    QDialog::showEvent(e);
}

} // namespace kv
