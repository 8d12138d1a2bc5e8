// The analyse page: the folder tree and the data-file browser, the preview
// of the selected file, opening a file for analysis, the "Settings" and
// "Data header" tabs, and the header dialog before and after a recording.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "GlobalHeader/DesignDirObject.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHFillIn.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AnalyseRules.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "platform/Canvas.h"
#include "platform/IniFile.h"
#include "recall/FileListView.h"

namespace kv {
namespace {

// The "Settings" list draws its rows itself: each cell paints the whole
// row clipped to the cell.
class TSetupListDelegate : public QStyledItemDelegate {
public:
    TSetupListDelegate(TMainForm* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect row(0, option.rect.top(), form_->SetupListView->viewport()->width(), option.rect.height());
        painter->save();
        painter->setClipRect(option.rect);
        Safe([&] { form_->SetupListViewDrawItem(painter, row, index.row(), option.state & QStyle::State_Selected); });
        painter->restore();
    }

private:
    TMainForm* form_;
};

// The list's columns follow its width.
class TResizeFollower : public QObject {
public:
    TResizeFollower(TMainForm* form, QObject* parent) : QObject(parent), form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) Safe([&] { form_->SetupColumnList(); });
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm* form_;
};

QLabel* InfoPair(QGridLayout* g, int row, const char* caption, const char* value, QWidget* parent)
{
    g->addWidget(new QLabel(QString::fromLatin1(caption), parent), row, 0);
    auto* l = new QLabel(QString::fromLatin1(value), parent);
    g->addWidget(l, row, 1);
    return l;
}

Qt::Alignment ColumnAlignment(int column)
{
    switch (kSetupColumnAlign[size_t(column)]) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

} // namespace

void TMainForm::ConnectAnalysePage()
{
    // "Settings": the file information above the channel list.
    const int at = AnalysePageControl->indexOf(SetupListView);
    if (at >= 0) AnalysePageControl->removeTab(at);
    auto* settings = new QWidget();
    settings->setObjectName(QStringLiteral("SettingsTab"));
    auto* sv = new QVBoxLayout(settings);
    sv->setContentsMargins(2, 2, 2, 2);
    auto* general = new QFrame(settings);
    general->setObjectName(QStringLiteral("GeneralInfoPanel"));
    general->setFrameShape(QFrame::Panel);
    general->setFrameShadow(QFrame::Raised);
    auto* gv = new QVBoxLayout(general);
    gv->setContentsMargins(2, 2, 2, 2);
    gv->addWidget(new QLabel(QStringLiteral("   General file information"), general));
    auto* grid = new QGridLayout();
    InfoSampleRateLabel = InfoPair(grid, 0, "Sample rate", "- Hz", general);
    InfoDateTimeLabel = InfoPair(grid, 1, "Trigger date and time", "-", general);
    InfoTrig1Label = InfoPair(grid, 2, "Trigger conditions", "-", general);
    InfoChCountLabel = InfoPair(grid, 3, "Number of channels", "0", general);
    InfoSampleRateLabel->setObjectName(QStringLiteral("InfoSampleRateLabel"));
    InfoDateTimeLabel->setObjectName(QStringLiteral("InfoDateTimeLabel"));
    InfoTrig1Label->setObjectName(QStringLiteral("InfoTrig1Label"));
    InfoChCountLabel->setObjectName(QStringLiteral("InfoChCountLabel"));
    grid->setColumnStretch(1, 1);
    gv->addLayout(grid);
    general->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    sv->addWidget(general);
    auto* chInfo = new QLabel(QStringLiteral("Channel info"), settings);
    chInfo->setFrameShape(QFrame::Panel);
    chInfo->setFrameShadow(QFrame::Raised);
    chInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sv->addWidget(chInfo);
    SetupListView->setParent(settings);
    SetupListView->setRootIsDecorated(false);
    SetupListView->setItemsExpandable(false);
    SetupListView->setUniformRowHeights(true);
    SetupListView->setSelectionMode(QAbstractItemView::SingleSelection);
    SetupListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SetupListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetupListView->setColumnCount(kSetupColumns);
    for (int k = 0; k < kSetupColumns; ++k) {
        SetupListView->headerItem()->setText(k, QString::fromLatin1(kSetupColumnCaptions[k]));
        SetupListView->headerItem()->setTextAlignment(k, ColumnAlignment(k) | Qt::AlignVCenter);
    }
    SetupListView->setItemDelegate(new TSetupListDelegate(this, SetupListView));
    SetupListView->header()->setStretchLastSection(false);
    SetupListView->viewport()->installEventFilter(new TResizeFollower(this, SetupListView));
    sv->addWidget(SetupListView, 1);
    SetupListView->show();
    AnalysePageControl->insertTab(0, settings, QStringLiteral("Settings"));

    EventsListBox = new QListWidget();
    EventsListBox->setObjectName(QStringLiteral("EventsListBox"));
    AnalysePageControl->insertTab(1, EventsListBox, QStringLiteral("Events"));
    AnalysePageControl->setTabVisible(1, false);
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("DataHeaderTab"));
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    QuickViewDirPanel = new QFrame(header);
    QuickViewDirPanel->setObjectName(QStringLiteral("QuickViewDirPanel"));
    QuickViewDirPanel->hide();
    QuickViewScrollBox = new QScrollArea(header);
    QuickViewScrollBox->setObjectName(QStringLiteral("QuickViewScrollBox"));
    hh->addWidget(QuickViewDirPanel);
    hh->addWidget(QuickViewScrollBox, 1);
    AnalysePageControl->insertTab(2, header, QStringLiteral("Data header"));
    AnalysePageControl->insertTab(3, new QWidget(), QStringLiteral("Video"));
    AnalysePageControl->setTabVisible(3, false);
    AnalysePageControl->setCurrentIndex(0);

    BrowsedFolder = DataDir;
    QObject* ctx = RoadContext.get();
    connect(FileListView, &QTreeWidget::itemSelectionChanged, ctx, [this] { Safe([&] { FileListSelectItem(true); }); });
    connect(FileListView, &QTreeWidget::itemDoubleClicked, ctx, [this] { Safe([&] { AnalysesListViewDblClick(); }); });
    DirObject->OnChangeDir = [this](TDirObject*) { DirTreeClick(); };
    DirObject->OnSetDefault = [this](TDirObject*) { DataDirChanged(); };
}

// ---- folder tree and browser --------------------------------------------------

void TMainForm::DirTreeClick()
{
    Guarded("MainUnit.DirTreeClick", [&] {
        const std::string folder = DirObject->CurrentFolder;
        if (folder.empty()) return;
        FileListView->StopFileInfo();
        FileListView->setFolder(folder);
        FileListView->DoColummnResize();
        FileListView->ReadFileInfo();
        BrowsedFolder = FileListView->Folder();
    });
}

void TMainForm::DataDirChanged()
{
    DataDir = BrowsedFolder;
    if (!DataDir.empty() && DataDir.back() != '/') DataDir += "/";
    TIniFile ini(IniFileName);
    ini.WriteString("General", "DataDir", DataDir);
    if (GlobalHeaderData->DirObject) GlobalHeaderData->DirObject->SetFolderName(DataDir);
}

void TMainForm::SelectBrowserItem(const std::string& caption)
{
    const QString name = QString::fromStdString(caption);
    for (int r = 0; r < FileListView->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = FileListView->topLevelItem(r);
        if (item->text(0) != name) continue;
        FileListView->setCurrentItem(item);
        item->setSelected(true);
        break;
    }
    FileListView->viewport()->update();
}

bool TMainForm::OpenSelectedBrowserFile()
{
    const QList<QTreeWidgetItem*> sel = FileListView->selectedItems();
    if (sel.isEmpty()) return false;
    OpenForAnalysis(FileListView->Folder() + BrowserEntryName(sel.front()));
    return true;
}

std::string TMainForm::BrowserEntryName(QTreeWidgetItem* item) const
{
    // The caption of a file left open or damaged carries the mark " (!)".
    std::string name = item->text(0).toStdString();
    const std::string mark = " (!)";
    if (name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
        name.resize(name.size() - mark.size());
    return name;
}

void TMainForm::OpenForAnalysis(const std::string& fileName)
{
    // The worker names its files in the same reader: it stops before the
    // name is set.
    FileListView->StopFileInfo();
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    LoadEngine2->FileName = fileName;
    LoadFileInfo();
}

void TMainForm::FileListSelectItem(bool selected)
{
    if (!selected) return;
    // The browser's worker reads the same header streams with the same
    // reader: the whole preview runs under the load lock.
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    const QList<QTreeWidgetItem*> sel = FileListView->selectedItems();
    if (sel.isEmpty()) {
        ShowEmptyAnalysisSetup();
        return;
    }
    // The worker writes the entries under the list's own lock: a copy.
    const std::string name = BrowserEntryName(sel.front());
    const std::vector<TFileEntry> entries = FileListView->Entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TFileEntry& e) { return e.EntryName == name; });
    if (entry == entries.end() || !entry->Valid || entry->VersionText.empty()) return;   // not read yet
    try {
        LoadEngine2->FileName = FileListView->Folder() + entry->EntryName;
        LoadEngine2->OpenDataFile();
        LoadEngine2->ReadChannelSetup(*Data, false);
        LoadEngine2->ReadTriggerSetup(*kv::GlobalTrigger);
        ReadFileHeader();
    } catch (const std::exception& e) {
        LoadEngine2->CloseDataFile();
        QMessageBox::critical(this, QStringLiteral("Kestrovan"), QString::fromStdString(e.what()));
        return;
    }
    LoadEngine2->CloseDataFile();
    ShowAnalysisSetUp();
    SetupColumnList();
}

void TMainForm::AnalysesListViewDblClick()
{
    Guarded("MainUnit.AnalysesListViewDblClick", [&] {
        SetScreenClick(CursorsToolButton->property("Tag").toInt());
        ShowPageButtons();
    });
}

// ---- opening a file --------------------------------------------------------------

void TMainForm::ReadFileHeader()
{
    // An empty stream: the header was to be asked after the recording and
    // was not given.
    GlobalHeaderData->RemoveAllVisibleParts();
    GlobalHeaderData->FreeAllObjects();
    if (TVirtualStream64* s = LoadEngine2->GetDataStream("GLHEADER"); s && s->GetSize() > 0) {
        LoadEngine2->NoticeDamage("GLHEADER");
        s->SetPosition(0);
        GlobalHeaderData->LoadFromStream(s);
    }
}

void TMainForm::LoadFileInfo()
{
    // The browser's worker shares the reader: it stops, and the lock keeps
    // any other preview out while the file is read.
    FileListView->StopFileInfo();
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    TDisplayFrames* set = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front().get();
    if (auto* f = set ? dynamic_cast<TDisplayMScopeFrame*>(set->Current) : nullptr) {
        TScopeGraph* g = f->Graph(1);
        while (!g->Channels.empty()) g->RemoveChannel(g->Channels.back());
        f->Fresh = 1;
    }
    if (Overview) Overview->ClearData();
    LoadEngine2->OpenDataFile();
    Data->ClearChannels();
    Data->Mode = 2;
    LoadEngine2->ReadChannelSetup(*Data, false);
    LoadEngine2->ReadTriggerSetup(*kv::GlobalTrigger);
    if (TVirtualStream64* s = LoadEngine2->GetDataStream("D_SCOPE"); s && s->GetSize() > 0 && set) {
        LoadEngine2->NoticeDamage("D_SCOPE");
        s->SetPosition(0);
        set->ReadFromStream(s);
        CurrentFrame = set->Current;
    }
    ReadFileHeader();
    for (int i = 0; i < Data->Groups.Count(); ++i) {
        auto* g = dynamic_cast<TScopeChannelGroup*>(Data->Groups[i]);
        if (!g) continue;
        CurrentGroupIndex = i;
        LoadEngine2->LoadInfoBlocks(g);
        LoadEngine2->LoadViewBlocks(g, -double(g->GetPreTrigTime()), double(g->GetPostTrigTime()));
    }
    // The strip above the display shows the new record's first used channel.
    if (Overview) Overview->Initiate();
    LoadProgressBar->setValue(0);
    SetScreen(0);
    SetDisplayChannels();
    ShowAnalysisSetUp();
    auto* g = CurrentFrame ? dynamic_cast<TScopeGraph*>(CurrentFrame->ActiveGraph) : nullptr;
    if (g) {
        g->Zoom = 1;
        g->PosFraction = 0.0f;
        ZoomGuard = true;
        ShowZoomFactor();
        ZoomGuard = false;
        g->ChangeTimeScale(g);
        double c1 = 0, c2 = 0;
        TriggerCursors(g->XAxis->Min, g->XAxis->Max, c1, c2);
        g->C1Line->Position = float(c1);
        g->C2Line->Position = float(c2);
    }
}

void TMainForm::UpdateProgress()
{
    if (MainMode_ == 1) return;
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
    if (!f || !LoadEngine2->Container) return;
    TScopeGraph* g = f->Graph(1);
    for (int i = 0; i < Data->Groups.Count(); ++i) {
        CurrentGroupIndex = i;
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(Data->Groups[i]))
            LoadEngine2->LoadViewBlocks(sg, g->XAxis->Min, g->XAxis->Max);
    }
    LoadProgressBar->setValue(0);
}

void TMainForm::OverviewMoved()
{
    Guarded("MainForm.OverviewMoved", [&] {
        auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
        if (!f || !Overview) return;
        const double pre = Data->MaxPreTrigTime(), post = Data->MaxPostTrigTime();
        if (pre + post <= 0) return;
        TScopeGraph* g = f->Graph(1);
        g->PosFraction = float((pre + Overview->WindowStart) / (pre + post));
        g->ChangeTimeScale(g);
        g->Paint();
    });
}

// ---- the "Settings" and "Data header" tabs ------------------------------------------

void TMainForm::ShowAnalysisSetUp()
{
    Guarded("MainUnit.ShowAnalysisSetUp", [&] {
        ShowRecalledHeader(*GlobalHeaderData, QuickViewScrollBox, QuickViewDirPanel);
        InfoDateTimeLabel->setText(QString::fromStdString(TriggerTimeText(Data->StartTime)));
        InfoChCountLabel->setText(QString::number(Data->UsedChannels.Count()));
        InfoTrig1Label->setText(QString::fromStdString(kv::GlobalTrigger->TriggerDescription()));
        InfoSampleRateLabel->setText(QString::number(Data->SampleRate) + QStringLiteral(" s/sec"));
        SetupRows = SetupListRows(*Data);
        SetupListView->setUpdatesEnabled(false);
        SetupListView->clear();
        for (const TSetupListRow& r : SetupRows) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, QString::fromStdString(r.Caption));
            for (int k = 1; k < kSetupColumns; ++k) item->setText(k, QString::fromStdString(r.Sub[size_t(k - 1)]));
            SetupListView->addTopLevelItem(item);
        }
        SetupListView->setUpdatesEnabled(true);
    });
}

void TMainForm::ShowEmptyAnalysisSetup()
{
    Guarded("MainUnit.ShowEmptyAnalysisSetup", [&] {
        InfoDateTimeLabel->setText(QStringLiteral("-"));
        InfoChCountLabel->setText(QStringLiteral("0"));
        InfoSampleRateLabel->setText(QStringLiteral("- Hz"));
        InfoTrig1Label->setText(QStringLiteral("-"));
        SetupRows.clear();
        SetupListView->clear();
        EventsListBox->clear();
    });
}

void TMainForm::SetupColumnList()
{
    Guarded("MainUnit.SetupColumnList", [&] {
        const auto w = SetupColumnWidths(SetupListView->viewport()->width());
        for (int k = 0; k < kSetupColumns; ++k) SetupListView->setColumnWidth(k, w[size_t(k)]);
    });
}

void TMainForm::GetItemX1X2(int32_t column, int32_t& x1, int32_t& x2)
{
    x1 = x2 = 0;
    Guarded("TMainForm.GetItemX1X2", [&] {
        std::array<int32_t, kSetupColumns> w{};
        for (int k = 0; k < kSetupColumns; ++k) w[size_t(k)] = SetupListView->columnWidth(k);
        ColumnX1X2(w, column, x1, x2);
    });
}

void TMainForm::SetupListViewDrawItem(QPainter* painter, const QRect& rect, int index, bool selected)
{
    if (index < 0 || index >= int(SetupRows.size())) return;
    const TSetupListRow& row = SetupRows[size_t(index)];
    const QPalette& pal = SetupListView->palette();
    const QRect r = rect.adjusted(2, 0, 0, 0);
    painter->fillRect(r, selected ? pal.color(QPalette::Highlight)
                                  : (index % 2 ? QColor(192, 192, 192) : QColor(255, 255, 255)));
    const int scroll = SetupListView->horizontalScrollBar()->value();
    int32_t x1 = 0, x2 = 0;
    GetItemX1X2(0, x1, x2);
    painter->setPen(ToQColor(TColor(row.Color)));
    painter->drawText(QRect(x1 - scroll, r.top(), x2 - x1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(QString::fromStdString(row.Caption), Qt::ElideRight, x2 - x1));
    for (int k = 0; k < kSetupColumns - 1; ++k) {
        GetItemX1X2(k + 1, x1, x2);
        QColor c = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if ((k == 6 && row.MinRed) || (k == 7 && row.MaxRed)) c = QColor(255, 0, 0);
        painter->setPen(c);
        const QRect cell(x1 - scroll, r.top(), std::max(0, x2 - x1), r.height());
        painter->drawText(cell, ColumnAlignment(k + 1) | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(QString::fromStdString(row.Sub[size_t(k)]), Qt::ElideRight,
                                                            cell.width()));
    }
}

// ---- the header dialog ----------------------------------------------------------------

bool TMainForm::ShowGlobalHeaderDialog(bool force, bool after)
{
    TGHFillInFlow flow;
    flow.Header = GlobalHeaderData;
    flow.WorkingCopy = HeaderSnapshot.get();
    flow.FilledIn = HeaderAnswered;
    flow.DataSetFileName = Data->FileName;
    if (!flow.AskHeader(force, after, this, ExecHeaderDialog)) return false;
    HeaderAnswered = true;
    if (!after && flow.DataSetFileName != Data->FileName) {
        // The storing page shows the file the header names.
        Data->FileName = flow.DataSetFileName;
        FileNameEdit->setText(QString::fromStdString(CutFileExtension(FileNameWithoutFolder(Data->FileName))));
    }
    return true;
}

} // namespace kv
