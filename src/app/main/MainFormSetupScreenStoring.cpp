// The setup screen's storing settings above the rows: the folder and name
// of the next file, the longest record, multi-file naming and its dialog,
// the rearm, and the file's header details.
#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormSetupScreen.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "app/settings/MainSettings.h"
#include "app/settings/ModeRules.h"
#include "graphs/widgets/ChannelPanel.h"
#include "platform/widgets/TabOrder.h"
#include "graphs/widgets/KeyboardUnit.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Canvas.h"
#include "recall/FileNameData.h"
#include "recall/MultiFileUnit.h"

namespace kv {

// Builds the storing settings' panel and turns its controls into the name of the next data file.
// The folder label and the name edit together give session_.Data->FileName, which
// FileNameEditChange stores whenever the edit's text changes. In multi-file mode
// GlobalFileNameData generates the name from the label's folder and the edit shows it. Rebuilding
// holds FileNameEditChange back while the code itself fills the controls. BuildStoringSettings has
// to come first, as most methods use the controls without a test; ConnectStoringSettings then
// brings the remaining buttons to life.
void TMainFormSetupScreen::BuildStoringSettings(QWidget* page, QBoxLayout* v)
{
    QObject* ctx = context_.get();
    ui_.SettingsPanel = Named(new QFrame(page), "SettingsPanel");
    // The same height FoldStoringSettings gives back when it unfolds the panel, so the two numbers
    // have to change together.
    ui_.SettingsPanel->setFixedHeight(63);
    auto* g = new QHBoxLayout(ui_.SettingsPanel);
    g->addWidget(new QLabel(QStringLiteral("File directory"), ui_.SettingsPanel));
    ui_.FileDirLabel = Named(new QLabel(ui_.SettingsPanel), "FileDirLabel");
    ui_.FileDirLabel->setMinimumWidth(160);
    g->addWidget(ui_.FileDirLabel);
    ui_.FileNameButton = new QPushButton(QStringLiteral("..."), ui_.SettingsPanel);
    ui_.FileNameButton->setFixedWidth(28);
    g->addWidget(ui_.FileNameButton);
    ui_.FileNameEdit = Named(new QLineEdit(ui_.SettingsPanel), "FileNameEdit");
    g->addWidget(ui_.FileNameEdit);
    ui_.FileDetailsButton = new QPushButton(QStringLiteral("File details ..."), ui_.SettingsPanel);
    // This button and the two multi-file controls stay disabled until ConnectStoringSettings gives
    // them their handlers.
    ui_.FileDetailsButton->setEnabled(false);
    g->addWidget(ui_.FileDetailsButton);
    ui_.MaxRecordLengthCheckBox = new QCheckBox(QStringLiteral("Use maximum record length"), ui_.SettingsPanel);
    g->addWidget(ui_.MaxRecordLengthCheckBox);
    ui_.MultiFileCheckBox = new QCheckBox(QStringLiteral("Multi file"), ui_.SettingsPanel);
    ui_.MultiFileCheckBox->setEnabled(false);
    g->addWidget(ui_.MultiFileCheckBox);
    ui_.MFSettingsButton = new QPushButton(QStringLiteral("Set multifile options"), ui_.SettingsPanel);
    ui_.MFSettingsButton->setEnabled(false);
    g->addWidget(ui_.MFSettingsButton);
    ui_.AutoRearmCB = new QCheckBox(QStringLiteral("Auto rearm"), ui_.SettingsPanel);
    g->addWidget(ui_.AutoRearmCB);
    g->addStretch(1);
    // clicked() comes from the user and not from setChecked(), so UpdateStoringControls and
    // ClearStoringChoices can set the boxes without running these handlers.
    QObject::connect(ui_.MaxRecordLengthCheckBox, &QCheckBox::clicked, ctx, [this] { Safe([&] { MaxRecordLengthCheckBoxClick(); }); });
    QObject::connect(ui_.AutoRearmCB, &QCheckBox::clicked, ctx, [this] { Safe([&] { AutoRearmCBClick(); }); });
    QObject::connect(ui_.FileNameButton, &QPushButton::clicked, ctx, [this] { FileNameButtonClick(); });
    // Unlike the boxes' clicked(), textChanged() also follows setText(). A name set by code is
    // therefore stored as well, unless Rebuilding is up.
    QObject::connect(ui_.FileNameEdit, &QLineEdit::textChanged, ctx, [this] { FileNameEditChange(); });
    v->addWidget(ui_.SettingsPanel);
}

void TMainFormSetupScreen::ConnectStoringSettings()
{
    // To be called once: a second call would connect the handlers again, and each click would then
    // run them twice.
    for (QWidget* w : {static_cast<QWidget*>(ui_.FileDetailsButton), static_cast<QWidget*>(ui_.MultiFileCheckBox),
                       static_cast<QWidget*>(ui_.MFSettingsButton)})
        w->setEnabled(true);
    ui_.MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    QObject* ctx = context_.get();
    QObject::connect(ui_.MultiFileCheckBox, &QCheckBox::clicked, ctx, [this] { Safe([&] { MultiFileCheckBoxClick(); }); });
    QObject::connect(ui_.MFSettingsButton, &QPushButton::clicked, ctx, [this] { Safe([&] { MFSettingsButtonClick(); }); });
    QObject::connect(ui_.FileDetailsButton, &QPushButton::clicked, ctx, [this] { Safe([&] { host_.ShowFileDetails(); }); });
}

std::string TMainFormSetupScreen::StoringFolder() const
{
    // The label is the place where the folder is kept, not just a display: FileNameEditChange and
    // the multi-file naming read it back from here.
    return ui_.FileDirLabel->text().toStdString();
}

void TMainFormSetupScreen::ShowStoringFolder(const std::string& folder)
{
    // This alone does not change the data file name; the folder goes into it with the next
    // FileNameEditChange. To set both, show the folder first and the name after it.
    ui_.FileDirLabel->setText(QString::fromStdString(folder));
    ui_.FileDirLabel->setToolTip(ui_.FileDirLabel->text());
}

void TMainFormSetupScreen::ShowStoringFileName(const std::string& name)
{
    // A text that differs from the old one runs FileNameEditChange, which stores folder and name
    // in the data set. The same text again emits no signal and stores nothing.
    ui_.FileNameEdit->setText(QString::fromStdString(name));
}

bool TMainFormSetupScreen::MaxRecordLength() const
{
    return ui_.MaxRecordLengthCheckBox->isChecked();
}

void TMainFormSetupScreen::ClearStoringChoices()
{
    // Just the boxes change, since setChecked() emits no clicked(). Road.AutoRearm keeps its
    // value, and UpdateStoringControls would set the box from it again.
    ui_.MaxRecordLengthCheckBox->setChecked(false);
    ui_.AutoRearmCB->setChecked(false);
}

void TMainFormSetupScreen::FoldStoringSettings(bool folded)
{
    // Folded, a strip of 2 pixels remains. The controls keep their contents, so the folder can
    // still be read from the label.
    ui_.SettingsPanel->setFixedHeight(folded ? 2 : 63);
}

int TMainFormSetupScreen::StoringSettingsHeight() const
{
    // setFixedHeight() sets the minimum height too, so this gives the height last set even before
    // a layout has run; it is 0 before the panel is built.
    return ui_.SettingsPanel ? ui_.SettingsPanel->minimumHeight() : 0;
}

void TMainFormSetupScreen::SetStoringSettingsHeight(int height)
{
    if (ui_.SettingsPanel) ui_.SettingsPanel->setFixedHeight(height);
}

void TMainFormSetupScreen::ForgetRows()
{
    // Drops the pointers without deleting the widgets, which belong to their parent.
    // ChannelPanelCount is set back separately, when the driver goes.
    ui_.ChannelRows.clear();
}

// ---- storing settings ---------------------------------------------------------------

void TMainFormSetupScreen::SetupFrameCopyFileName()
{
    Guarded("SetupFrame.CopyFileName", [&] {
        // With the flag up, setting the edit does not run FileNameEditChange halfway through; it
        // is called once at the end, when folder and name fit together.
        const bool was = Rebuilding;
        Rebuilding = true;
        // The label is where the next file goes, and the naming settings
        // take their folder from it, never the other way round: a folder
        // they lost would stay lost. A name without a folder would land in
        // the working folder; the data folder is what the window means.
        std::string folder = FileFolder(session_.Data->FileName);
        if (folder.empty()) {
            folder = session_.DataDir;
            // DataDir ends with a slash and the label goes without one: "/data/" becomes "/data".
            // The size test keeps a bare "/" from becoming empty.
            if (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
        }
        ui_.FileDirLabel->setText(QString::fromStdString(folder));
        // A long folder is cut by a narrow window: the tip shows it whole.
        ui_.FileDirLabel->setToolTip(ui_.FileDirLabel->text());
        if (GlobalFileNameData->MultiFile) {
            // The folder has to be set before MakeFileName() builds the next name.
            GlobalFileNameData->Folder = folder;
            ui_.FileNameEdit->setText(QString::fromStdString(FileStem(GlobalFileNameData->MakeFileName())));
        } else {
            ui_.FileNameEdit->setText(QString::fromStdString(FileStem(session_.Data->FileName)));
        }
        // If an outer caller had raised the flag, it stays up and the call below returns at once;
        // otherwise that call stores the name and sets the edit's colour.
        Rebuilding = was;
        FileNameEditChange();
    });
}

void TMainFormSetupScreen::FileNameButtonClick()
{
    Guarded("SetupFrame.FileNameButtonClick", [&] {
        if (Rebuilding)
            return;
        if (!session_.SetupEditable || NetworkClient()) {
            ShowSetupLockedMessage();
            return;
        }
        // The dialog starts in the data folder even when the current file lies elsewhere. No
        // separator is added, so DataDir has to end with one.
        const std::string start = session_.DataDir + FileNameWithoutFolder(session_.Data->FileName);
        const std::string chosen = host_.SaveFileDialog("Save data file name", "Data files (*.KVd)", start, "KVd");
        if (chosen.empty())
            return;
        // SetupFrameCopyFileName spreads the choice to label and edit. In multi-file mode it keeps
        // just the chosen folder: the generated name replaces the chosen one in the edit and then
        // in the data set.
        session_.Data->FileName = chosen;
        SetupFrameCopyFileName();
    });
}

void TMainFormSetupScreen::FileNameEditChange()
{
    Guarded("SetupFrame.FileNameEditChange", [&] {
        if (Rebuilding)
            return;
        // On a network client the data set keeps its file name, whatever the edit shows.
        if (NetworkClient()) {
            ShowSetupLockedMessage();
            return;
        }
        const std::string name =
            DataFileName(ui_.FileDirLabel->text().toStdString(), ui_.FileNameEdit->text().toStdString());
        session_.Data->FileName = name;
        // Red warns that a file of this name already exists; the name is stored all the same.
        SetTextColor(ui_.FileNameEdit, FileExists(name) ? Qt::red : Qt::black);
        // In multi-file mode the edit shows the next generated name: the
        // user's own fixed name stays for a return to single files.
        if (!GlobalFileNameData->MultiFile)
            GlobalFileNameData->FixedName = name;
    });
}

void TMainFormSetupScreen::SetupFrameSetStoreButtons()
{
    Guarded("SetupFrame.SetStoreButtons", [&] {
        // The controls come first, because setting the generated name can change the data file
        // name, and the host's storing line should follow that change.
        UpdateStoringControls();
        host_.ChangeStoringInfo();
    });
}

void TMainFormSetupScreen::UpdateStoringControls()
{
    // State goes to the controls here, the opposite way to the click handlers.
    ui_.AutoRearmCB->setChecked(session_.Road.AutoRearm != 0);
    ui_.MultiFileCheckBox->setChecked(GlobalFileNameData->MultiFile);
    ui_.MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    // In multi-file mode the name is generated, so the user cannot type one.
    ui_.FileNameEdit->setEnabled(!GlobalFileNameData->MultiFile);
    if (GlobalFileNameData->MultiFile) {
        // Label first, then the name made from it. Setting the edit runs FileNameEditChange, which
        // makes the generated name the data file name unless Rebuilding is up.
        GlobalFileNameData->Folder = ui_.FileDirLabel->text().toStdString();
        ui_.FileNameEdit->setText(QString::fromStdString(CutFileExtension(FileNameWithoutFolder(GlobalFileNameData->MakeFileName()))));
    }
}

void TMainFormSetupScreen::ShowNextFileName()
{
    // The folder is passed on in both modes, so it is already right when multi-file naming is
    // switched on; in single-file mode the edit keeps its text.
    GlobalFileNameData->Folder = ui_.FileDirLabel->text().toStdString();
    if (GlobalFileNameData->MultiFile)
        ui_.FileNameEdit->setText(
            QString::fromStdString(CutFileExtension(FileNameWithoutFolder(GlobalFileNameData->MakeFileName()))));
}

void TMainFormSetupScreen::MultiFileCheckBoxClick()
{
    // The mode changes before the name does: ShowNextFileName sets the edit and so runs
    // FileNameEditChange, which leaves the user's FixedName alone only if MultiFile is already
    // true.
    GlobalFileNameData->MultiFile = ui_.MultiFileCheckBox->isChecked();
    ui_.MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    ui_.FileNameEdit->setEnabled(!GlobalFileNameData->MultiFile);
    ShowNextFileName();
}

void TMainFormSetupScreen::MFSettingsButtonClick()
{
    // Holds a dialog made for this run and deletes it on return; it stays empty when the host
    // supplies one, which is not ours to delete.
    std::unique_ptr<TMultiFileFrm> own;
    TMultiFileFrm* dlg = host_.MultiFileDialog();
    if (!dlg) {
        own = std::make_unique<TMultiFileFrm>(host_.Window());
        dlg = own.get();
    }
    // The dialog edits its own copy, filled before Init(). GlobalFileNameData takes the copy back
    // only on Accepted, so a cancelled dialog leaves the naming as it was.
    dlg->WorkingCopy().Assign(*GlobalFileNameData);
    dlg->Init();
    const int result = ui_.ExecMultiFileDialog ? ui_.ExecMultiFileDialog(*dlg) : dlg->exec();
    if (result == QDialog::Accepted) GlobalFileNameData->Assign(dlg->WorkingCopy());
    // Runs after a cancel too, where it sets the folder and name from the unchanged settings.
    ShowNextFileName();
}

void TMainFormSetupScreen::MaxRecordLengthCheckBoxClick()
{
    // What remote control's switch does too.
    host_.SetMaxRecordLength(ui_.MaxRecordLengthCheckBox->isChecked());
}

void TMainFormSetupScreen::AutoRearmCBClick()
{
    // Stored as 1 or 0; UpdateStoringControls reads a value other than 0 as on.
    session_.Road.AutoRearm = ui_.AutoRearmCB->isChecked() ? 1 : 0;
}

} // namespace kv
