#include "GlobalHeader/GHDesigner.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "GlobalHeader/GHWidgets.h"
#include "GlobalHeader/SelectionList.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {


// ---- logic -----------------------------------------------------------------

TGHDesignerLogic::TGHDesignerLogic() = default;

void TGHDesignerLogic::Open(TMemoryStream64& workingCopy)
{
    Guarded("TGlobalHeaderForm.Open", [&] {
        Data.RemoveAllVisibleParts();
        Data.FreeAllObjects();
        workingCopy.SetPosition(0);
        Data.LoadFromStream(&workingCopy);
        LoadGeneral();
        Data.ClearValues();
        Data.RedrawAllObjects(dmDesign);
    });
}

void TGHDesignerLogic::Accept(const TGHDesignerHost& host)
{
    if (!host.WorkingCopy) return;
    StoreHeaderToWorkingCopy(Data, *host.WorkingCopy);
    Guarded("TGlobalHeaderForm.SaveDesign", [&] {
        if (!host.DataGhFile.empty()) host.WorkingCopy->SaveToFile(host.DataGhFile);
    });
    if (host.Global) ReloadHeaderFromWorkingCopy(*host.Global, *host.WorkingCopy);
}

void TGHDesignerLogic::InfoToolButtonClick(int tag)
{
    Guarded("TGlobalHeaderForm.InfoToolButtonClick", [&] {
        if (tag < 0 || tag > 255) return;
        Data.AddObject(uint8_t(tag));
    });
}

void TGHDesignerLogic::DeleteButtonClick()
{
    Guarded("TGlobalHeaderForm.DeleteButtonClick", [&] {
        const int32_t index = Data.GetSelectedIndex();
        if (index < 0 || index >= int32_t(Data.ObjectList.size())) return;
        const uint8_t kind = Data.ObjectList[size_t(index)]->Kind;
        if (kind == gkDir) {
            if (Warning) Warning(MsgStrings().GetMsg("CantDelEntry"));
        } else if (kind == gkFileName) {
            if (Warning) Warning(MsgStrings().GetMsg("CantDelFile"));
        } else {
            Data.DeleteObject();
        }
    });
}

void TGHDesignerLogic::MoveupButtonClick()
{
    Guarded("TGlobalHeaderForm.MoveupButtonClick", [&] { Data.MoveObjectsUp(); });
}

void TGHDesignerLogic::MoveDownButtonClick()
{
    Guarded("TGlobalHeaderForm.MoveDownButtonClick", [&] { Data.MoveObjectsDown(); });
}

void TGHDesignerLogic::CaptionEditChange(const std::string& text) { Data.SetHeaderText(text); }

void TGHDesignerLogic::StartCheckBoxClick(bool checked)
{
    Guarded("GeneralSettingsForm.StartCheckBoxClick", [&] {
        StartChecked = checked;
        if (checked) EndChecked = false;
        Data.SetGeneral(Data.General.Description, StartChecked, EndChecked);
    });
}

void TGHDesignerLogic::EndCheckBoxClick(bool checked)
{
    Guarded("GeneralSettingsForm.EndCheckBoxClick", [&] {
        EndChecked = checked;
        if (checked) StartChecked = false;
        Data.SetGeneral(Data.General.Description, StartChecked, EndChecked);
    });
}

void TGHDesignerLogic::LoadGeneral()
{
    StartChecked = Data.General.AskAtStart;
    EndChecked = Data.General.AskAtEnd;
}

void TGHDesignerLogic::FormResize(int backPanelHeight)
{
    Guarded("TGlobalHeaderForm.FormResize", [&] { Data.SetMaxSubFormHeight(backPanelHeight); });
}

// ---- form ------------------------------------------------------------------

QToolButton* TGlobalHeaderForm::ToolButton(QToolBar* bar, const char* name, const char* text, int tag)
{
    auto* b = Named(new QToolButton(bar), name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setProperty("Tag", tag);
    b->setMinimumHeight(40);
    bar->addWidget(b);
    return b;
}

TGlobalHeaderForm::TGlobalHeaderForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Global header design");
    resize(800, 600);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    // Tool bars; the panel stays 56 pixels high whatever the resolution.
    MainPanel = Named(new QFrame(this), "MainPanel");
    MainPanel->setFixedHeight(56);
    MainPanel->setFrameShape(QFrame::StyledPanel);
    auto* bars = new QHBoxLayout(MainPanel);
    bars->setContentsMargins(4, 4, 4, 4);
    ToolBar1 = Named(new QToolBar(MainPanel), "ToolBar1");
    InfoToolButton = ToolButton(ToolBar1, "InfoToolButton", "I&nfo", gkDivision);
    InputToolButton = ToolButton(ToolBar1, "InputToolButton", "&Input", gkInput);
    SelectionToolButton = ToolButton(ToolBar1, "SelectionToolButton", "S&election", gkSelection);
    MemoToolButton = ToolButton(ToolBar1, "MemoToolButton", "&Memo", gkMemo);
    SoundToolButton = ToolButton(ToolBar1, "SoundToolButton", "So&und", gkSound);
    // A tool bar hides its widgets through their actions.
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == SoundToolButton) a->setVisible(false);
    ToolBar2 = Named(new QToolBar(MainPanel), "ToolBar2");
    ToolBar3 = Named(new QToolBar(MainPanel), "ToolBar3");
    MoveUpToolButton = ToolButton(ToolBar3, "MoveUpToolButton", "    Move up   ", 0);
    MoveDownToolButton = ToolButton(ToolBar3, "MoveDownToolButton", "Move down", 0);
    DeleteToolButton = ToolButton(ToolBar3, "DeleteToolButton", "Delete", 0);
    bars->addWidget(ToolBar1);
    bars->addWidget(ToolBar2);
    bars->addWidget(ToolBar3);
    bars->addStretch(1);
    top->addWidget(MainPanel);

    for (QToolButton* b : {InfoToolButton, InputToolButton, SelectionToolButton, MemoToolButton, SoundToolButton})
        connect(b, &QToolButton::clicked, this, [this, b] { logic_.InfoToolButtonClick(b->property("Tag").toInt()); });
    connect(MoveUpToolButton, &QToolButton::clicked, this, [this] { logic_.MoveupButtonClick(); });
    connect(MoveDownToolButton, &QToolButton::clicked, this, [this] { logic_.MoveDownButtonClick(); });
    connect(DeleteToolButton, &QToolButton::clicked, this, [this] { logic_.DeleteButtonClick(); });

    // The grey back with the preview of the fill-in dialog.
    BackPanel = Named(new QFrame(this), "BackPanel");
    GHFillWindow(BackPanel, GHColor(kGHGreyColor));
    auto* back = new QVBoxLayout(BackPanel);
    back->setContentsMargins(30, 30, 30, 30);
    FormPanel = Named(new QFrame(BackPanel), "FormPanel");
    FormPanel->setFrameShape(QFrame::Box);
    GHFillWindow(FormPanel, GHColor(kGHDialogColor));
    back->addWidget(FormPanel);
    top->addWidget(BackPanel, 1);

    auto* form = new QVBoxLayout(FormPanel);
    form->setContentsMargins(1, 1, 1, 1);
    form->setSpacing(0);
    CaptionPanel = Named(new QFrame(FormPanel), "CaptionPanel");
    CaptionPanel->setFixedHeight(20);
    GHFillWindow(CaptionPanel, palette().color(QPalette::Active, QPalette::Highlight));
    CaptionPanel->installEventFilter(this);
    CaptionEdit = Named(new QLineEdit("Global Header", CaptionPanel), "CaptionEdit");
    CaptionEdit->setFrame(false);
    CaptionEdit->setStyleSheet("background: transparent; color: white; font-weight: bold;");
    CaptionEdit->installEventFilter(this);
    Button1 = Named(new QPushButton("x", CaptionPanel), "Button1");
    Button1->setAutoDefault(false);
    form->addWidget(CaptionPanel);
    connect(CaptionEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!updating_) logic_.CaptionEditChange(t.toStdString());
    });

    Splitter1 = GHListAndBox(FormPanel, DirContainerPanel, "DirContainerPanel", StdContainerScrollBox,
                             "StdContainerScrollBox");
    form->addWidget(Splitter1, 1);

    SubPanel = Named(new QFrame(FormPanel), "SubPanel");
    SubPanel->setFixedHeight(64);
    SubPanel->installEventFilter(this);
    StartCheckBox = Named(new QCheckBox("Ask for header on start", SubPanel), "StartCheckBox");
    StartCheckBox->setGeometry(8, 8, 220, 20);
    EndCheckBox = Named(new QCheckBox("Ask for header at end", SubPanel), "EndCheckBox");
    EndCheckBox->setGeometry(8, 34, 220, 20);
    OKButton = Named(new QPushButton("&OK", SubPanel), "OKButton");
    OKButton->setAutoDefault(false);
    CancelButton = Named(new QPushButton("&Cancel", SubPanel), "CancelButton");
    CancelButton->setAutoDefault(false);
    form->addWidget(SubPanel);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(StartCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        logic_.StartCheckBoxClick(on);
        LoadGeneral();
    });
    connect(EndCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        logic_.EndCheckBoxClick(on);
        LoadGeneral();
    });

    logic_.Warning = [this](const std::string& text) {
        QMessageBox::warning(this, "Warning", QString::fromStdString(text), QMessageBox::Ok);
    };
    InstallSelectionListEditor(this);

    Guarded("TGlobalHeaderForm.FormCreate", [&] {
        logic_.Data.FieldParent = StdContainerScrollBox;
        logic_.Data.DirParent = DirContainerPanel;
        logic_.Data.SetMaxSubFormHeight(FormPanel->height());
    });
    CaptionPanelResize();
    SubPanelResize();
}

void TGlobalHeaderForm::LoadGeneral()
{
    updating_ = true;
    StartCheckBox->setChecked(logic_.StartChecked);
    EndCheckBox->setChecked(logic_.EndChecked);
    updating_ = false;
}

void TGlobalHeaderForm::CaptionPanelResize()
{
    Button1->setGeometry(CaptionPanel->width() - 16, 2, 14, 16);
    CaptionEdit->setGeometry(4, 1, std::max(0, CaptionPanel->width() - 24), 18);
}

void TGlobalHeaderForm::SubPanelResize()
{
    Guarded("GlobalheaderForm.SubPanelResize", [&] {
        OKButton->setGeometry(SubPanel->width() - 220, 18, 90, 28);
        CancelButton->setGeometry(SubPanel->width() - 120, 18, 90, 28);
    });
}

void TGlobalHeaderForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    logic_.FormResize(BackPanel->height());
}

void TGlobalHeaderForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(e);
}

bool TGlobalHeaderForm::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize) {
        if (o == CaptionPanel) CaptionPanelResize();
        if (o == SubPanel) SubPanelResize();
    }
    if (o == CaptionEdit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;   // swallowed
    }
    return QDialog::eventFilter(o, e);
}

bool RunGlobalHeaderDesigner(const TGHDesignerHost& host, QWidget* parent,
                             const std::function<int(TGlobalHeaderForm&)>& exec)
{
    if (!host.WorkingCopy) return false;
    TGlobalHeaderForm form(parent);
    form.Logic().Open(*host.WorkingCopy);
    form.LoadGeneral();
    const int result = exec ? exec(form) : form.exec();
    if (result != QDialog::Accepted) return false;
    form.Logic().Accept(host);
    return true;
}

} // namespace kv
