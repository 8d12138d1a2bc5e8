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
        Safe([&] { form_->Analyse->SetupListViewDrawItem(painter, row, index.row(), option.state & QStyle::State_Selected); });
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
        if (event->type() == QEvent::Resize) Safe([&] { form_->Analyse->SetupColumnList(); });
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm* form_;
};

QLabel* InfoPair(QGridLayout* g, int row, const char* name, const char* caption, const char* value, QWidget* parent)
{
    g->addWidget(new QLabel(QString::fromLatin1(caption), parent), row, 0);
    auto* l = Named(new QLabel(QString::fromLatin1(value), parent), name);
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

void TMainFormAnalyse::ConnectAnalysePage()
{
    // "Settings": the file information above the channel list.
    const int at = f_.AnalysePageControl->indexOf(f_.SetupListView);
    if (at >= 0) f_.AnalysePageControl->removeTab(at);
    auto* settings = Named(new QWidget(), "SettingsTab");
    auto* sv = new QVBoxLayout(settings);
    sv->setContentsMargins(2, 2, 2, 2);
    auto* general = Named(new QFrame(settings), "GeneralInfoPanel");
    general->setFrameShape(QFrame::Panel);
    general->setFrameShadow(QFrame::Raised);
    auto* gv = new QVBoxLayout(general);
    gv->setContentsMargins(2, 2, 2, 2);
    gv->addWidget(new QLabel(QStringLiteral("   General file information"), general));
    auto* grid = new QGridLayout();
    f_.InfoSampleRateLabel = InfoPair(grid, 0, "InfoSampleRateLabel", "Sample rate", "- Hz", general);
    f_.InfoDateTimeLabel = InfoPair(grid, 1, "InfoDateTimeLabel", "Trigger date and time", "-", general);
    f_.InfoTrig1Label = InfoPair(grid, 2, "InfoTrig1Label", "Trigger conditions", "-", general);
    f_.InfoChCountLabel = InfoPair(grid, 3, "InfoChCountLabel", "Number of channels", "0", general);
    grid->setColumnStretch(1, 1);
    gv->addLayout(grid);
    general->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    sv->addWidget(general);
    auto* chInfo = new QLabel(QStringLiteral("Channel info"), settings);
    chInfo->setFrameShape(QFrame::Panel);
    chInfo->setFrameShadow(QFrame::Raised);
    chInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sv->addWidget(chInfo);
    f_.SetupListView->setParent(settings);
    f_.SetupListView->setRootIsDecorated(false);
    f_.SetupListView->setItemsExpandable(false);
    f_.SetupListView->setUniformRowHeights(true);
    f_.SetupListView->setSelectionMode(QAbstractItemView::SingleSelection);
    f_.SetupListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    f_.SetupListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    f_.SetupListView->setColumnCount(kSetupColumns);
    for (int k = 0; k < kSetupColumns; ++k) {
        f_.SetupListView->headerItem()->setText(k, QString::fromLatin1(kSetupColumnCaptions[k]));
        f_.SetupListView->headerItem()->setTextAlignment(k, ColumnAlignment(k) | Qt::AlignVCenter);
    }
    f_.SetupListView->setItemDelegate(new TSetupListDelegate(&f_, f_.SetupListView));
    f_.SetupListView->header()->setStretchLastSection(false);
    f_.SetupListView->viewport()->installEventFilter(new TResizeFollower(&f_, f_.SetupListView));
    sv->addWidget(f_.SetupListView, 1);
    f_.SetupListView->show();
    f_.AnalysePageControl->insertTab(0, settings, QStringLiteral("Settings"));

    f_.EventsListBox = Named(new QListWidget(), "EventsListBox");
    f_.AnalysePageControl->insertTab(1, f_.EventsListBox, QStringLiteral("Events"));
    f_.AnalysePageControl->setTabVisible(1, false);
    auto* header = Named(new QWidget(), "DataHeaderTab");
    auto* hh = BareLayout<QHBoxLayout>(header);
    f_.QuickViewDirPanel = Named(new QFrame(header), "QuickViewDirPanel");
    f_.QuickViewDirPanel->hide();
    f_.QuickViewScrollBox = Named(new QScrollArea(header), "QuickViewScrollBox");
    hh->addWidget(f_.QuickViewDirPanel);
    hh->addWidget(f_.QuickViewScrollBox, 1);
    f_.AnalysePageControl->insertTab(2, header, QStringLiteral("Data header"));
    f_.AnalysePageControl->insertTab(3, new QWidget(), QStringLiteral("Video"));
    f_.AnalysePageControl->setTabVisible(3, false);
    f_.AnalysePageControl->setCurrentIndex(0);

    BrowsedFolder = f_.Session.DataDir;
    QObject* ctx = f_.RoadContext.get();
    QObject::connect(f_.FileListView, &QTreeWidget::itemSelectionChanged, ctx, [this] { Safe([&] { FileListSelectItem(true); }); });
    QObject::connect(f_.FileListView, &QTreeWidget::itemDoubleClicked, ctx, [this] { Safe([&] { AnalysesListViewDblClick(); }); });
    f_.DirObject->OnChangeDir = [this](TDirObject*) { DirTreeClick(); };
    f_.DirObject->OnSetDefault = [this](TDirObject*) { DataDirChanged(); };
}

// ---- folder tree and browser --------------------------------------------------

void TMainFormAnalyse::DirTreeClick()
{
    Guarded("MainUnit.DirTreeClick", [&] {
        const std::string folder = f_.DirObject->CurrentFolder;
        if (folder.empty()) return;
        f_.FileListView->StopFileInfo();
        f_.FileListView->setFolder(folder);
        f_.FileListView->DoColummnResize();
        f_.FileListView->ReadFileInfo();
        BrowsedFolder = f_.FileListView->Folder();
    });
}

void TMainFormAnalyse::DataDirChanged()
{
    f_.Session.DataDir = BrowsedFolder;
    if (!f_.Session.DataDir.empty() && f_.Session.DataDir.back() != '/') f_.Session.DataDir += "/";
    TIniFile ini(f_.Session.IniFileName);
    ini.WriteString("General", "DataDir", f_.Session.DataDir);
    if (GlobalHeaderData->DirObject) GlobalHeaderData->DirObject->SetFolderName(f_.Session.DataDir);
}

void TMainFormAnalyse::SelectBrowserItem(const std::string& caption)
{
    const QString name = QString::fromStdString(caption);
    for (int r = 0; r < f_.FileListView->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = f_.FileListView->topLevelItem(r);
        if (item->text(0) != name) continue;
        f_.FileListView->setCurrentItem(item);
        item->setSelected(true);
        break;
    }
    f_.FileListView->viewport()->update();
}

bool TMainFormAnalyse::OpenSelectedBrowserFile()
{
    const QList<QTreeWidgetItem*> sel = f_.FileListView->selectedItems();
    if (sel.isEmpty()) return false;
    OpenForAnalysis(f_.FileListView->Folder() + BrowserEntryName(sel.front()));
    return true;
}

std::string TMainFormAnalyse::BrowserEntryName(QTreeWidgetItem* item) const
{
    // The caption of a file left open or damaged carries the mark " (!)".
    std::string name = item->text(0).toStdString();
    const std::string mark = " (!)";
    if (name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
        name.resize(name.size() - mark.size());
    return name;
}

void TMainFormAnalyse::OpenForAnalysis(const std::string& fileName)
{
    // The worker names its files in the same reader: it stops before the
    // name is set.
    f_.FileListView->StopFileInfo();
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    f_.LoadEngine2->FileName = fileName;
    LoadFileInfo();
}

void TMainFormAnalyse::FileListSelectItem(bool selected)
{
    if (!selected) return;
    // The browser's worker reads the same header streams with the same
    // reader: the whole preview runs under the load lock.
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    const QList<QTreeWidgetItem*> sel = f_.FileListView->selectedItems();
    if (sel.isEmpty()) {
        ShowEmptyAnalysisSetup();
        return;
    }
    // The worker writes the entries under the list's own lock: a copy.
    const std::string name = BrowserEntryName(sel.front());
    const std::vector<TFileEntry> entries = f_.FileListView->Entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TFileEntry& e) { return e.EntryName == name; });
    if (entry == entries.end() || !entry->Valid || entry->VersionText.empty()) return;   // not read yet
    try {
        f_.LoadEngine2->FileName = f_.FileListView->Folder() + entry->EntryName;
        f_.LoadEngine2->OpenDataFile();
        f_.LoadEngine2->ReadChannelSetup(*f_.Data, false);
        f_.LoadEngine2->ReadTriggerSetup(*kv::GlobalTrigger);
        ReadFileHeader();
    } catch (const std::exception& e) {
        f_.LoadEngine2->CloseDataFile();
        QMessageBox::critical(&f_, QStringLiteral("Kestrovan"), QString::fromStdString(e.what()));
        return;
    }
    f_.LoadEngine2->CloseDataFile();
    ShowAnalysisSetUp();
    SetupColumnList();
}

void TMainFormAnalyse::AnalysesListViewDblClick()
{
    Guarded("MainUnit.AnalysesListViewDblClick", [&] {
        f_.SetScreenClick(f_.CursorsToolButton->property("Tag").toInt());
        f_.ShowPageButtons();
    });
}

// ---- opening a file --------------------------------------------------------------

void TMainFormAnalyse::ReadFileHeader()
{
    // An empty stream: the header was to be asked after the recording and
    // was not given.
    GlobalHeaderData->RemoveAllVisibleParts();
    GlobalHeaderData->FreeAllObjects();
    if (TVirtualStream64* s = f_.LoadEngine2->GetDataStream("GLHEADER"); s && s->GetSize() > 0) {
        f_.LoadEngine2->NoticeDamage("GLHEADER");
        s->SetPosition(0);
        GlobalHeaderData->LoadFromStream(s);
    }
}

void TMainFormAnalyse::LoadFileInfo()
{
    // The browser's worker shares the reader: it stops, and the lock keeps
    // any other preview out while the file is read.
    f_.FileListView->StopFileInfo();
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    TDisplayFrames* set = f_.DisplayFramesList.empty() ? nullptr : f_.DisplayFramesList.front().get();
    if (auto* f = set ? dynamic_cast<TDisplayMScopeFrame*>(set->Current) : nullptr) {
        TScopeGraph* g = f->Graph(1);
        while (!g->Channels.empty()) g->RemoveChannel(g->Channels.back());
        f->Fresh = 1;
    }
    if (f_.Overview) f_.Overview->ClearData();
    f_.LoadEngine2->OpenDataFile();
    f_.Data->ClearChannels();
    f_.Data->Mode = dmRecording;
    f_.LoadEngine2->ReadChannelSetup(*f_.Data, false);
    f_.LoadEngine2->ReadTriggerSetup(*kv::GlobalTrigger);
    if (TVirtualStream64* s = f_.LoadEngine2->GetDataStream("D_SCOPE"); s && s->GetSize() > 0 && set) {
        f_.LoadEngine2->NoticeDamage("D_SCOPE");
        s->SetPosition(0);
        set->ReadFromStream(s);
        f_.CurrentFrame = set->Current;
    }
    ReadFileHeader();
    for (int i = 0; i < f_.Data->Groups.Count(); ++i) {
        auto* g = dynamic_cast<TScopeChannelGroup*>(f_.Data->Groups[i]);
        if (!g) continue;
        f_.CurrentGroupIndex = i;
        f_.LoadEngine2->LoadInfoBlocks(g);
        f_.LoadEngine2->LoadViewBlocks(g, -double(g->GetPreTrigTime()), double(g->GetPostTrigTime()));
    }
    // The strip above the display shows the new record's first used channel.
    if (f_.Overview) f_.Overview->Initiate();
    f_.LoadProgressBar->setValue(0);
    f_.SetScreen(0);
    f_.SetDisplayChannels();
    ShowAnalysisSetUp();
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    if (g) {
        g->Zoom = 1;
        g->PosFraction = 0.0f;
        f_.ZoomGuard = true;
        f_.Commands->ShowZoomFactor();
        f_.ZoomGuard = false;
        g->ChangeTimeScale(g);
        double c1 = 0, c2 = 0;
        TriggerCursors(g->XAxis->Min, g->XAxis->Max, c1, c2);
        g->C1Line->Position = float(c1);
        g->C2Line->Position = float(c2);
    }
}

void TMainFormAnalyse::UpdateProgress()
{
    if (f_.Session.MainMode == TMainMode::Measure) return;
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame);
    if (!f || !f_.LoadEngine2->Container) return;
    TScopeGraph* g = f->Graph(1);
    for (int i = 0; i < f_.Data->Groups.Count(); ++i) {
        f_.CurrentGroupIndex = i;
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(f_.Data->Groups[i]))
            f_.LoadEngine2->LoadViewBlocks(sg, g->XAxis->Min, g->XAxis->Max);
    }
    f_.LoadProgressBar->setValue(0);
}

void TMainFormAnalyse::OverviewMoved()
{
    Guarded("MainForm.OverviewMoved", [&] {
        auto* f = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame);
        if (!f || !f_.Overview) return;
        const double pre = f_.Data->MaxPreTrigTime(), post = f_.Data->MaxPostTrigTime();
        if (pre + post <= 0) return;
        TScopeGraph* g = f->Graph(1);
        g->PosFraction = float((pre + f_.Overview->WindowStart) / (pre + post));
        g->ChangeTimeScale(g);
        g->Paint();
    });
}

// ---- the "Settings" and "Data header" tabs ------------------------------------------

void TMainFormAnalyse::ShowAnalysisSetUp()
{
    Guarded("MainUnit.ShowAnalysisSetUp", [&] {
        ShowRecalledHeader(*GlobalHeaderData, f_.QuickViewScrollBox, f_.QuickViewDirPanel);
        f_.InfoDateTimeLabel->setText(QString::fromStdString(TriggerTimeText(f_.Data->StartTime)));
        f_.InfoChCountLabel->setText(QString::number(f_.Data->UsedChannels.Count()));
        f_.InfoTrig1Label->setText(QString::fromStdString(kv::GlobalTrigger->TriggerDescription()));
        f_.InfoSampleRateLabel->setText(QString::number(f_.Data->SampleRate) + QStringLiteral(" s/sec"));
        SetupRows = SetupListRows(*f_.Data);
        f_.SetupListView->setUpdatesEnabled(false);
        f_.SetupListView->clear();
        for (const TSetupListRow& r : SetupRows) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, QString::fromStdString(r.Caption));
            for (int k = 1; k < kSetupColumns; ++k) item->setText(k, QString::fromStdString(r.Sub[size_t(k - 1)]));
            f_.SetupListView->addTopLevelItem(item);
        }
        f_.SetupListView->setUpdatesEnabled(true);
    });
}

void TMainFormAnalyse::ShowEmptyAnalysisSetup()
{
    Guarded("MainUnit.ShowEmptyAnalysisSetup", [&] {
        f_.InfoDateTimeLabel->setText(QStringLiteral("-"));
        f_.InfoChCountLabel->setText(QStringLiteral("0"));
        f_.InfoSampleRateLabel->setText(QStringLiteral("- Hz"));
        f_.InfoTrig1Label->setText(QStringLiteral("-"));
        SetupRows.clear();
        f_.SetupListView->clear();
        f_.EventsListBox->clear();
    });
}

void TMainFormAnalyse::SetupColumnList()
{
    const auto w = SetupColumnWidths(f_.SetupListView->viewport()->width());
    for (int k = 0; k < kSetupColumns; ++k) f_.SetupListView->setColumnWidth(k, w[size_t(k)]);
}

void TMainFormAnalyse::GetItemX1X2(int32_t column, int32_t& x1, int32_t& x2)
{
    x1 = x2 = 0;
    std::array<int32_t, kSetupColumns> w{};
    for (int k = 0; k < kSetupColumns; ++k) w[size_t(k)] = f_.SetupListView->columnWidth(k);
    ColumnX1X2(w, column, x1, x2);
}

void TMainFormAnalyse::SetupListViewDrawItem(QPainter* painter, const QRect& rect, int index, bool selected)
{
    if (index < 0 || index >= int(SetupRows.size())) return;
    const TSetupListRow& row = SetupRows[size_t(index)];
    const QPalette& pal = f_.SetupListView->palette();
    const QRect r = rect.adjusted(2, 0, 0, 0);
    painter->fillRect(r, selected ? pal.color(QPalette::Highlight)
                                  : (index % 2 ? QColor(192, 192, 192) : QColor(255, 255, 255)));
    const int scroll = f_.SetupListView->horizontalScrollBar()->value();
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

bool TMainFormAnalyse::ShowGlobalHeaderDialog(bool force, bool after)
{
    TGHFillInFlow flow;
    flow.Header = GlobalHeaderData;
    flow.WorkingCopy = f_.Session.HeaderSnapshot.get();
    flow.FilledIn = f_.Session.Road.HeaderAnswered;
    flow.DataSetFileName = f_.Data->FileName;
    if (!flow.AskHeader(force, after, &f_, f_.ExecHeaderDialog)) return false;
    f_.Session.Road.HeaderAnswered = true;
    if (!after && flow.DataSetFileName != f_.Data->FileName) {
        // The storing page shows the file the header names.
        f_.Data->FileName = flow.DataSetFileName;
        f_.FileNameEdit->setText(QString::fromStdString(CutFileExtension(FileNameWithoutFolder(f_.Data->FileName))));
    }
    return true;
}

} // namespace kv
