#include "GlobalHeader/GHFillIn.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHWidgets.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

namespace {

std::string NameWithoutFolderAndExt(const std::string& fileName)
{
    const size_t k = fileName.find_last_of("/\\");
    const std::string name = k == std::string::npos ? fileName : fileName.substr(k + 1);
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

} // namespace

TContainerForm::TContainerForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Data header");
    GHFillWindow(this, GHColor(kGHDialogColor));
    resize(640, 400);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Splitter1 = GHListAndBox(this, DirListPanel, "DirListPanel", ContainerScrollBox, "ContainerScrollBox");
    top->addWidget(Splitter1, 1);
    SubPanel = Named(new QFrame(this), "SubPanel");
    SubPanel->setFixedHeight(48);
    OKButton = Named(new QPushButton("&OK", SubPanel), "OKButton");
    CancelButton = Named(new QPushButton("&Cancel", SubPanel), "CancelButton");
    ShowAtEndButton = Named(new QPushButton("Show At &End", SubPanel), "ShowAtEndButton");
    // Enter in a field must not close the dialog.
    for (QPushButton* b : {OKButton, CancelButton, ShowAtEndButton}) b->setAutoDefault(false);
    top->addWidget(SubPanel);
    connect(OKButton, &QPushButton::clicked, this, [this] { done(kFillInOK); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(kFillInCancel); });
    connect(ShowAtEndButton, &QPushButton::clicked, this, [this] { done(kFillInShowAtEnd); });
}

void TContainerForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    const int w = SubPanel->width();
    ShowAtEndButton->setGeometry(8, 10, 110, 28);
    OKButton->setGeometry(w - 200, 10, 90, 28);
    CancelButton->setGeometry(w - 100, 10, 90, 28);
}

void TContainerForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(e);
}

int32_t FillInClientHeight(int32_t screenHeight, int32_t subPanelHeight, int32_t contentHeight)
{
    return std::max<int32_t>(400, std::min<int32_t>(screenHeight - 100, subPanelHeight + contentHeight));
}

bool TGHFillInFlow::Finish(int result, bool atEnd)
{
    bool confirmed = false;
    Guarded("MainForm.GlobalHeaderDialog", [&] {
        if (result != kFillInOK && result != kFillInShowAtEnd) return;   // the working copy stays
        StoreHeaderToWorkingCopy(*Header, *WorkingCopy);
        if (result == kFillInShowAtEnd) {
            AskAgainAtEnd = true;
            DataSetFileName = Header->GetSaveTo();
        } else if (!atEnd) {
            DataSetFileName = Header->GetSaveTo();
        }
        if (DataSetFileName.empty()) return;
        confirmed = true;
        FilledIn = true;
        if (OnShowFileName) OnShowFileName(DataSetFileName);
    });
    return confirmed;
}

bool TGHFillInFlow::AskHeader(bool force, bool atEnd, QWidget* parent,
                              const std::function<int(TContainerForm&)>& exec)
{
    if (!Header || !WorkingCopy) return false;
    if (FilledIn && !force) return true;   // rearmed with the same header
    bool confirmed = false;
    TContainerForm dlg(parent);
    Guarded("MainForm.GlobalHeaderDialog", [&] {
        ReloadHeaderFromWorkingCopy(*Header, *WorkingCopy);
        dlg.DirListPanel->setVisible(!atEnd);
        dlg.ShowAtEndButton->setVisible(!atEnd);
        dlg.setWindowTitle(QString::fromStdString(Header->GetHeaderText()));
        if (Header->NameSettings) Header->NameSettings->AtEnd = atEnd;
        Header->ShowDirAndName = true;
        Header->DirParent = dlg.DirListPanel;
        Header->FieldParent = dlg.ContainerScrollBox;
        Header->RedrawAllObjects(dmFillIn);
        if (Header->NameObject && Header->NameObject->View()) {
            QWidget* panel = Header->NameObject->View()->OuterPanel();
            for (const char* name : {"NameEdit", "BrowseButton"})
                if (auto* w = panel->findChild<QWidget*>(name)) w->setEnabled(!atEnd);
        }
        int32_t screen = ScreenHeight;
        if (screen <= 0 && QGuiApplication::primaryScreen())
            screen = QGuiApplication::primaryScreen()->geometry().height();
        dlg.resize(dlg.width(), FillInClientHeight(screen, dlg.SubPanel->height(), Header->ContentHeight));
        if (atEnd) {
            Header->DataFileName = DataSetFileName;
            if (Header->NameObject) Header->NameObject->SetNameText(NameWithoutFolderAndExt(DataSetFileName));
        } else {
            Header->SetSaveTo(DataSetFileName);
        }
        const int result = exec ? exec(dlg) : dlg.exec();
        confirmed = Finish(result, atEnd);
    });
    // The controls go with the dialog; the engine must not keep its hosts.
    Header->RemoveAllVisibleParts();
    Header->DirParent = nullptr;
    Header->FieldParent = nullptr;
    return confirmed;
}

void ShowRecalledHeader(TGHLoadEngine& header, QWidget* headerPanel, QWidget* dirPanel)
{
    if (headerPanel) headerPanel->hide();
    header.FieldParent = headerPanel;
    header.DirParent = dirPanel;
    header.ShowDirAndName = false;
    header.RedrawAllObjects(dmFillIn);
    if (headerPanel) headerPanel->show();
}

} // namespace kv
