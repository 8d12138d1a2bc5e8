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
#include "app/main/MainFormAnalyse.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "app/settings/ModeRules.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "graphs/OverviewControl.h"
#include "platform/Canvas.h"
#include "platform/IniFile.h"
#include "GlobalHeader/GHResources.h"
#include "ExportObjects/LoadEngine.h"
#include "recall/FileListView.h"

namespace kv {
namespace {

// The "Settings" list draws its rows itself: each cell paints the whole
// row clipped to the cell.
class TSetupListDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's QObject parent and deletes it; part_ is a plain pointer, so
    // the part must outlive the painting of the list.
    TSetupListDelegate(TMainFormAnalyse* part, QTreeWidget* list) : QStyledItemDelegate(list), part_(part), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row starts at x = 0 and is as wide as the viewport, while option.rect covers a
        // single cell. A row of nine cells is therefore painted nine times, each time cut down to
        // one cell by the clip below.
        const QRect row(0, option.rect.top(), list_->viewport()->width(), option.rect.height());
        painter->save();
        painter->setClipRect(option.rect);
        // The model row is used as an index into SetupRows, so the tree's items and SetupRows must
        // stay in the same order.
        Safe([&] { part_->SetupListViewDrawItem(painter, row, index.row(), option.state & QStyle::State_Selected); });
        painter->restore();
    }

private:
    TMainFormAnalyse* part_;
    QTreeWidget* list_;
};

// The list's columns follow its width.
class TResizeFollower : public QObject {
public:
    TResizeFollower(TMainFormAnalyse* part, QObject* parent) : QObject(parent), part_(part) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widths are set first and the event is then passed on, since the base filter returns
        // false; the viewport still handles its own resize.
        if (event->type() == QEvent::Resize) Safe([&] { part_->SetupColumnList(); });
        return QObject::eventFilter(watched, event);
    }

private:
    TMainFormAnalyse* part_;
};

// Adds one caption and value row to the grid and returns the value label, the one whose text
// changes later. The caption label is reachable only through its parent.
QLabel* InfoPair(QGridLayout* g, int row, const char* name, const char* caption, const char* value, QWidget* parent)
{
    g->addWidget(new QLabel(QString::fromLatin1(caption), parent), row, 0);
    auto* l = Named(new QLabel(QString::fromLatin1(value), parent), name);
    g->addWidget(l, row, 1);
    return l;
}

// Turns the table's code into a Qt alignment: 1 is right, 2 is centred, and every other code is
// left. The column is not checked, so it must lie below kSetupColumns.
Qt::Alignment ColumnAlignment(int column)
{
    switch (kSetupColumnAlign[size_t(column)]) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

} // namespace

// context_ is the receiver of the part's connections. When it is destroyed with the part, Qt drops
// them, so no lambda runs with a dead this pointer.
TMainFormAnalyse::TMainFormAnalyse(TMainSession& Session, TAnalyseHost& Host)
    : session_(Session), host_(Host), context_(std::make_unique<QObject>())
{
    // The channel table takes the list's columns as it opens.
    QObject::connect(&session_, &TMainSession::PageChanged, context_.get(), [this](TMainMode of) {
        if (of == TMainMode::Analyse && session_.AnalysePage == TAnalysePage::ChannelTable) SetupColumnList();
    });
}

// Defined here and not in the header because the unique_ptr to TDirObject needs the complete type
// to delete it, and the header only forward-declares it.
TMainFormAnalyse::~TMainFormAnalyse() = default;

// Must run before ConnectAnalysePage, which uses the tab control and the setup list without a null
// check. The list starts as a tab of its own and is moved into a panel there.
void TMainFormAnalyse::BuildPageControl(QWidget* page, QBoxLayout* column)
{
    // Stored before PlacePageControl runs, because that method compares its page with browserPage_
    // to choose between the fixed height and the full page.
    browserPage_ = page;
    ui_.AnalysePageControl = Named(new QTabWidget(page), "AnalysePageControl");
    ui_.SetupListView = Named(new QTreeWidget(), "SetupListView");
    ui_.AnalysePageControl->addTab(ui_.SetupListView, QStringLiteral("Settings"));
    column->addWidget(ui_.AnalysePageControl);
    PlacePageControl(page);
}

void TMainFormAnalyse::PlacePageControl(QWidget* page)
{
    // A null page, or a page whose layout is not a box layout, leaves the control where it is.
    auto* to = qobject_cast<QBoxLayout*>(page ? page->layout() : nullptr);
    if (!to) return;
    QTabWidget* pc = ui_.AnalysePageControl;
    // Only a change of page moves the control; a repeated call for the same page just sets the
    // height again. The stretch is 0 under the browser and 1 on the other page, where the control
    // takes the free room.
    if (pc->parentWidget() != page) {
        if (QWidget* from = pc->parentWidget(); from && from->layout()) from->layout()->removeWidget(pc);
        pc->setParent(page);
        to->addWidget(pc, page == browserPage_ ? 0 : 1);
    }
    // Under the browser a fixed height; on the channel table's page
    // all of it.
    if (page == browserPage_)
        pc->setFixedHeight(263);
    else {
        // setFixedHeight set both the minimum and the maximum to 263, so both limits have to be
        // lifted before the control can fill the page.
        pc->setMinimumHeight(0);
        pc->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // QWidget::setParent hides the widget it moves, so the control has to be shown again after a
    // change of page.
    pc->show();
}

// The list works on the host's own file reader, the one that also opens files for analysis. That
// sharing is why the methods below stop the browser's worker or take the load lock before they
// touch the reader. Run this before ConnectAnalysePage, ShowBrowser and ExpandFolder, which use
// the list or the tree unchecked.
void TMainFormAnalyse::BuildBrowser(QWidget* filePanel, QWidget* folderPanel)
{
    ui_.FileListView = new TMarlowinFileListView(host_.FileReader(), filePanel);
    auto* fl = BareLayout<QVBoxLayout>(filePanel);
    fl->addWidget(ui_.FileListView);

    dirObject_ = std::make_unique<TDirObject>(nullptr);
    dirObject_->RootFolder = session_.DataDir;
    dirObject_->FolderBitmap = DirBitmap();
    dirObject_->SetFolderName(session_.DataDir);
    dirObject_->ButtonPanelVisible = false;
    dirObject_->PlaceOnComponent(folderPanel, 0, std::string(), 0, dmFillIn);
}

void TMainFormAnalyse::ShowBrowser()
{
    if (session_.Road.DirRefresh) {
        dirObject_->SetFolderName(session_.DataDir);
        dirObject_->FillTreeView();
        dirObject_->SetExpandDir(session_.DataDir);
        // Cleared last, so an exception in one of the calls above leaves the refresh pending for
        // the next time the page is shown.
        session_.Road.DirRefresh = false;
    } else if (!ui_.FileListView->InfoComplete() && !ui_.FileListView->Busy()) {
        // Opening a file stopped the browser's reading part way.
        ui_.FileListView->ReadFileInfo();
    }
    ui_.FileListView->header()->viewport()->update();
}

void TMainFormAnalyse::StopBrowsing()
{
    // The list may not have been built yet when the window asks for this, so null is allowed.
    if (ui_.FileListView) ui_.FileListView->StopFileInfo();
}

void TMainFormAnalyse::ExpandFolder(const std::string& folder)
{
    dirObject_->SetExpandDir(folder);
}

// Needs BuildPageControl and BuildBrowser to have run. The tabs end up as 0 Settings, 1 Events, 2
// Data header and 3 Video, with 1 and 3 hidden.
void TMainFormAnalyse::ConnectAnalysePage()
{
    // "Settings": the file information above the channel list.
    const int at = ui_.AnalysePageControl->indexOf(ui_.SetupListView);
    // removeTab takes the page out without deleting it, so the same list widget can be put into
    // the new settings panel below.
    if (at >= 0) ui_.AnalysePageControl->removeTab(at);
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
    ui_.InfoSampleRateLabel = InfoPair(grid, 0, "InfoSampleRateLabel", "Sample rate", "- Hz", general);
    ui_.InfoDateTimeLabel = InfoPair(grid, 1, "InfoDateTimeLabel", "Trigger date and time", "-", general);
    ui_.InfoTrig1Label = InfoPair(grid, 2, "InfoTrig1Label", "Trigger conditions", "-", general);
    ui_.InfoChCountLabel = InfoPair(grid, 3, "InfoChCountLabel", "Number of channels", "0", general);
    grid->setColumnStretch(1, 1);
    gv->addLayout(grid);
    // Maximum keeps this frame from growing past its size hint, so spare height goes to the
    // channel list, which is added with stretch 1.
    general->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    sv->addWidget(general);
    auto* chInfo = new QLabel(QStringLiteral("Channel info"), settings);
    chInfo->setFrameShape(QFrame::Panel);
    chInfo->setFrameShadow(QFrame::Raised);
    chInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sv->addWidget(chInfo);
    ui_.SetupListView->setParent(settings);
    ui_.SetupListView->setRootIsDecorated(false);
    ui_.SetupListView->setItemsExpandable(false);
    ui_.SetupListView->setUniformRowHeights(true);
    ui_.SetupListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui_.SetupListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui_.SetupListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui_.SetupListView->setColumnCount(kSetupColumns);
    for (int k = 0; k < kSetupColumns; ++k) {
        ui_.SetupListView->headerItem()->setText(k, QString::fromLatin1(kSetupColumnCaptions[k]));
        ui_.SetupListView->headerItem()->setTextAlignment(k, ColumnAlignment(k) | Qt::AlignVCenter);
    }
    // setItemDelegate does not take ownership; the delegate is deleted because its constructor
    // makes the list its parent.
    ui_.SetupListView->setItemDelegate(new TSetupListDelegate(this, ui_.SetupListView));
    // SetupColumnList sets each column's width; a stretched last section would override the width
    // worked out for the last one.
    ui_.SetupListView->header()->setStretchLastSection(false);
    // The filter sits on the viewport and not on the list, because the widths are worked out from
    // the viewport. It also changes size when the vertical scroll bar comes or goes.
    ui_.SetupListView->viewport()->installEventFilter(new TResizeFollower(this, ui_.SetupListView));
    sv->addWidget(ui_.SetupListView, 1);
    // The list was hidden when it changed its parent above and needs an explicit show.
    ui_.SetupListView->show();
    ui_.AnalysePageControl->insertTab(0, settings, QStringLiteral("Settings"));

    ui_.EventsListBox = Named(new QListWidget(), "EventsListBox");
    ui_.AnalysePageControl->insertTab(1, ui_.EventsListBox, QStringLiteral("Events"));
    // A hidden tab keeps its index, so the positions of the tabs after it do not shift.
    ui_.AnalysePageControl->setTabVisible(1, false);
    auto* header = Named(new QWidget(), "DataHeaderTab");
    auto* hh = BareLayout<QHBoxLayout>(header);
    ui_.QuickViewDirPanel = Named(new QFrame(header), "QuickViewDirPanel");
    ui_.QuickViewDirPanel->hide();
    ui_.QuickViewScrollBox = Named(new QScrollArea(header), "QuickViewScrollBox");
    hh->addWidget(ui_.QuickViewDirPanel);
    hh->addWidget(ui_.QuickViewScrollBox, 1);
    ui_.AnalysePageControl->insertTab(2, header, QStringLiteral("Data header"));
    ui_.AnalysePageControl->insertTab(3, new QWidget(), QStringLiteral("Video"));
    ui_.AnalysePageControl->setTabVisible(3, false);
    ui_.AnalysePageControl->setCurrentIndex(0);

    // Gives DataDirChanged a valid folder even when it is called before any folder has been
    // clicked.
    BrowsedFolder = session_.DataDir;
    QObject* ctx = context_.get();
    // The signal names no item and also comes when the selection is emptied, so true is passed
    // each time and FileListSelectItem looks at the selection itself.
    QObject::connect(ui_.FileListView, &QTreeWidget::itemSelectionChanged, ctx, [this] { Safe([&] { FileListSelectItem(true); }); });
    QObject::connect(ui_.FileListView, &QTreeWidget::itemDoubleClicked, ctx, [this] { Safe([&] { AnalysesListViewDblClick(); }); });
    dirObject_->OnChangeDir = [this](TDirObject*) { DirTreeClick(); };
    dirObject_->OnSetDefault = [this](TDirObject*) { DataDirChanged(); };
}

// ---- folder tree and browser --------------------------------------------------

void TMainFormAnalyse::DirTreeClick()
{
    Guarded("MainUnit.DirTreeClick", [&] {
        // Without a current folder the browser keeps its list and its reading goes on. Otherwise
        // the reading of the old folder is stopped before the folder changes, and it is started
        // again only once the new one is set.
        const std::string folder = dirObject_->CurrentFolder;
        if (folder.empty()) return;
        ui_.FileListView->StopFileInfo();
        ui_.FileListView->setFolder(folder);
        ui_.FileListView->DoColummnResize();
        ui_.FileListView->ReadFileInfo();
        // Taken back from the list and not from the tree, so BrowsedFolder has the form of path
        // that the list itself uses.
        BrowsedFolder = ui_.FileListView->Folder();
    });
}

void TMainFormAnalyse::DataDirChanged()
{
    session_.DataDir = BrowsedFolder;
    // Other code appends file names to DataDir directly. "/data/run" becomes "/data/run/" and a
    // path that already ends in a slash is unchanged; an empty path stays empty, as adding a slash
    // would turn it into the root folder.
    if (!session_.DataDir.empty() && session_.DataDir.back() != '/') session_.DataDir += "/";
    TIniFile ini(session_.IniFileName);
    ini.WriteString("General", "DataDir", session_.DataDir);
    if (GlobalHeaderData->DirObject) GlobalHeaderData->DirObject->SetFolderName(session_.DataDir);
}

// Compares the full caption, so an entry marked " (!)" is found only when the mark is passed too.
// The first match is selected, which sets off the preview through itemSelectionChanged; without a
// match the selection stays as it was.
void TMainFormAnalyse::SelectBrowserItem(const std::string& caption)
{
    const QString name = QString::fromStdString(caption);
    for (int r = 0; r < ui_.FileListView->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = ui_.FileListView->topLevelItem(r);
        if (item->text(0) != name) continue;
        ui_.FileListView->setCurrentItem(item);
        item->setSelected(true);
        break;
    }
    ui_.FileListView->viewport()->update();
}

bool TMainFormAnalyse::OpenSelectedBrowserFile()
{
    const QList<QTreeWidgetItem*> sel = ui_.FileListView->selectedItems();
    if (sel.isEmpty()) return false;
    // The folder and the name are joined as they are, so Folder() has to end in a separator.
    OpenForAnalysis(ui_.FileListView->Folder() + BrowserEntryName(sel.front()));
    return true;
}

std::string TMainFormAnalyse::BrowserEntryName(QTreeWidgetItem* item) const
{
    // The caption of a file left open or damaged carries the mark " (!)".
    std::string name = item->text(0).toStdString();
    // "run7.dat (!)" has 12 characters and the mark 4, which leaves "run7.dat". A caption made of
    // the mark alone is kept, because the size must be greater than that of the mark.
    const std::string mark = " (!)";
    if (name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
        name.resize(name.size() - mark.size());
    return name;
}

void TMainFormAnalyse::OpenForAnalysis(const std::string& fileName)
{
    // The worker names its files in the same reader: it stops before the
    // name is set.
    ui_.FileListView->StopFileInfo();
    // LoadFileInfo takes this lock again on the same thread, which a recursive mutex allows.
    // Holding it from here on keeps another holder from changing FileName before the file is
    // opened.
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    host_.FileReader().FileName = fileName;
    LoadFileInfo();
}

void TMainFormAnalyse::FileListSelectItem(bool selected)
{
    if (!selected) return;
    // The browser's worker reads the same header streams with the same
    // reader: the whole preview runs under the load lock.
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    const QList<QTreeWidgetItem*> sel = ui_.FileListView->selectedItems();
    if (sel.isEmpty()) {
        ShowEmptyAnalysisSetup();
        return;
    }
    // The worker writes the entries under the list's own lock: a copy.
    const std::string name = BrowserEntryName(sel.front());
    const std::vector<TFileEntry> entries = ui_.FileListView->Entries();
    // The lookup uses the name without the mark. An entry that is missing, invalid or not read yet
    // ends the preview, and the tabs keep what they showed before.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TFileEntry& e) { return e.EntryName == name; });
    if (entry == entries.end() || !entry->Valid || entry->VersionText.empty()) return;   // not read yet
    try {
        host_.FileReader().FileName = ui_.FileListView->Folder() + entry->EntryName;
        host_.FileReader().OpenDataFile();
        // The preview reads into the session's own data set and the global trigger, the same
        // objects LoadFileInfo fills, and ShowAnalysisSetUp then shows them from there.
        host_.FileReader().ReadChannelSetup(*session_.Data, false);
        host_.FileReader().ReadTriggerSetup(*kv::GlobalTrigger);
        ReadFileHeader();
    } catch (const std::exception& e) {
        // The file is closed before the message box opens, because the box runs an event loop of
        // its own for as long as the user leaves it up.
        host_.FileReader().CloseDataFile();
        QMessageBox::critical(host_.Window(), QStringLiteral("Kestrovan"), QString::fromStdString(e.what()));
        return;
    }
    host_.FileReader().CloseDataFile();
    ShowAnalysisSetUp();
    // The new rows may have brought in or removed the vertical scroll bar, so the column widths
    // are taken again.
    SetupColumnList();
}

void TMainFormAnalyse::AnalysesListViewDblClick()
{
    Guarded("MainUnit.AnalysesListViewDblClick", [&] {
        host_.ShowCursorsPage();
    });
}

// ---- opening a file --------------------------------------------------------------

void TMainFormAnalyse::ReadFileHeader()
{
    // An empty stream: the header was to be asked after the recording and
    // was not given.
    GlobalHeaderData->RemoveAllVisibleParts();
    // The header is emptied before the stream is looked up, so a file without GLHEADER does not
    // show the header of the file before it.
    GlobalHeaderData->FreeAllObjects();
    if (TVirtualStream64* s = host_.FileReader().GetDataStream("GLHEADER"); s && s->GetSize() > 0) {
        host_.FileReader().NoticeDamage("GLHEADER");
        s->SetPosition(0);
        GlobalHeaderData->LoadFromStream(s);
    }
}

void TMainFormAnalyse::LoadFileInfo()
{
    // The browser's worker shares the reader: it stops, and the lock keeps
    // any other preview out while the file is read.
    ui_.FileListView->StopFileInfo();
    // Opens whatever file name the reader holds at this point. A preview changes that name too, so
    // callers set it just before, as OpenForAnalysis does.
    std::lock_guard<std::recursive_mutex> lock(LoadLock());
    TDisplayFrames* set = host_.FrameSet();
    if (auto* f = set ? dynamic_cast<TDisplayMScopeFrame*>(set->Current) : nullptr) {
        // The graph holds pointers to channels that ClearChannels drops further down, so it has to
        // let go of them first. The loop ends because RemoveChannel shortens the list it tests.
        TScopeGraph* g = f->Graph(1);
        while (!g->Channels.empty()) g->RemoveChannel(g->Channels.back());
        f->Fresh = 1;
    }
    if (TOverviewGraph* o = host_.OverviewGraph()) o->ClearData();
    // The file is not closed at the end of this method; UpdateProgress goes on loading blocks from
    // it.
    host_.FileReader().OpenDataFile();
    session_.Data->ClearChannels();
    session_.Data->Mode = dmRecording;
    host_.FileReader().ReadChannelSetup(*session_.Data, false);
    host_.FileReader().ReadTriggerSetup(*kv::GlobalTrigger);
    if (TVirtualStream64* s = host_.FileReader().GetDataStream("D_SCOPE"); s && s->GetSize() > 0 && set) {
        host_.FileReader().NoticeDamage("D_SCOPE");
        s->SetPosition(0);
        set->ReadFromStream(s);
        // Reading the stored layout may change which frame is current, so the host is told again.
        host_.SetCurrentFrame(set->Current);
    }
    ReadFileHeader();
    for (int i = 0; i < session_.Data->Groups.Count(); ++i) {
        auto* g = dynamic_cast<TScopeChannelGroup*>(session_.Data->Groups[i]);
        if (!g) continue;
        // Set before the blocks are loaded, so their progress is counted for this group. Times run
        // from the trigger at 0: with 2 s before it and 8 s after it, the range loaded is -2 to 8.
        host_.SetLoadingGroup(i);
        host_.FileReader().LoadInfoBlocks(g);
        host_.FileReader().LoadViewBlocks(g, -double(g->GetPreTrigTime()), double(g->GetPostTrigTime()));
    }
    // The strip above the display shows the new record's first used channel.
    if (TOverviewGraph* o = host_.OverviewGraph()) o->Initiate();
    host_.ResetLoadProgress();
    host_.ShowRecord();
    ShowAnalysisSetUp();
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    if (g) {
        // Zoom and position are reset before ChangeTimeScale works out the axis. The cursors come
        // last, as they are placed from the axis limits that result.
        g->Zoom = 1;
        g->PosFraction = 0.0f;
        host_.ShowResetZoom();
        g->ChangeTimeScale(g);
        double c1 = 0, c2 = 0;
        TriggerCursors(g->XAxis->Min, g->XAxis->Max, c1, c2);
        g->C1Line->Position = float(c1);
        g->C2Line->Position = float(c2);
    }
}

void TMainFormAnalyse::UpdateProgress()
{
    if (session_.MainMode == TMainMode::Measure) return;
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame());
    // Without a scope frame there is no visible range, and without a container there is no open
    // file to load from. Past this check, each group loads the blocks for the time range graph 1
    // shows.
    if (!f || !host_.FileReader().Container) return;
    TScopeGraph* g = f->Graph(1);
    for (int i = 0; i < session_.Data->Groups.Count(); ++i) {
        host_.SetLoadingGroup(i);
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(session_.Data->Groups[i]))
            host_.FileReader().LoadViewBlocks(sg, g->XAxis->Min, g->XAxis->Max);
    }
    host_.ResetLoadProgress();
}

void TMainFormAnalyse::OverviewMoved()
{
    Guarded("MainForm.OverviewMoved", [&] {
        auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame());
        TOverviewGraph* o = host_.OverviewGraph();
        if (!f || !o) return;
        const double pre = session_.Data->MaxPreTrigTime(), post = session_.Data->MaxPostTrigTime();
        // A record of no length would make the division below a division by zero.
        if (pre + post <= 0) return;
        TScopeGraph* g = f->Graph(1);
        // Turns the window's start time into a fraction of the record. With 2 s before the
        // trigger, 8 s after it and a window starting at 3 s, it is (2 + 3) / 10 = 0.5; a start at
        // -2 s gives 0.
        g->PosFraction = float((pre + o->WindowStart) / (pre + post));
        g->ChangeTimeScale(g);
        g->Paint();
    });
}

// ---- the "Settings" and "Data header" tabs ------------------------------------------

void TMainFormAnalyse::ShowAnalysisSetUp()
{
    Guarded("MainUnit.ShowAnalysisSetUp", [&] {
        ShowRecalledHeader(*GlobalHeaderData, ui_.QuickViewScrollBox, ui_.QuickViewDirPanel);
        ui_.InfoDateTimeLabel->setText(QString::fromStdString(TriggerTimeText(session_.Data->StartTime)));
        ui_.InfoChCountLabel->setText(QString::number(session_.Data->UsedChannels.Count()));
        ui_.InfoTrig1Label->setText(QString::fromStdString(kv::GlobalTrigger->TriggerDescription()));
        ui_.InfoSampleRateLabel->setText(QString::number(session_.Data->SampleRate) + QStringLiteral(" s/sec"));
        // Filled before the tree, because the delegate paints from SetupRows and not from the
        // items' text. Column 0 is the caption and column k shows Sub[k - 1].
        SetupRows = SetupListRows(*session_.Data);
        ui_.SetupListView->setUpdatesEnabled(false);
        ui_.SetupListView->clear();
        for (const TSetupListRow& r : SetupRows) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, QString::fromStdString(r.Caption));
            for (int k = 1; k < kSetupColumns; ++k) item->setText(k, QString::fromStdString(r.Sub[size_t(k - 1)]));
            ui_.SetupListView->addTopLevelItem(item);
        }
        ui_.SetupListView->setUpdatesEnabled(true);
    });
}

// Puts back the texts the labels were built with and empties the rows together with the tree, so
// that no item is left without its row.
void TMainFormAnalyse::ShowEmptyAnalysisSetup()
{
    ui_.InfoDateTimeLabel->setText(QStringLiteral("-"));
    ui_.InfoChCountLabel->setText(QStringLiteral("0"));
    ui_.InfoSampleRateLabel->setText(QStringLiteral("- Hz"));
    ui_.InfoTrig1Label->setText(QStringLiteral("-"));
    SetupRows.clear();
    ui_.SetupListView->clear();
    ui_.EventsListBox->clear();
}

void TMainFormAnalyse::SetupColumnList()
{
    const auto w = SetupColumnWidths(ui_.SetupListView->viewport()->width());
    for (int k = 0; k < kSetupColumns; ++k) ui_.SetupListView->setColumnWidth(k, w[size_t(k)]);
}

// Reads the widths the columns have now. The positions do not include horizontal scrolling, which
// the drawing code subtracts itself.
void TMainFormAnalyse::GetItemX1X2(int32_t column, int32_t& x1, int32_t& x2)
{
    x1 = x2 = 0;
    std::array<int32_t, kSetupColumns> w{};
    for (int k = 0; k < kSetupColumns; ++k) w[size_t(k)] = ui_.SetupListView->columnWidth(k);
    ColumnX1X2(w, column, x1, x2);
}

void TMainFormAnalyse::SetupListViewDrawItem(QPainter* painter, const QRect& rect, int index, bool selected)
{
    // The tree can ask for a row while the two lists differ, for example during a refill; such a
    // row is left unpainted.
    if (index < 0 || index >= int(SetupRows.size())) return;
    const TSetupListRow& row = SetupRows[size_t(index)];
    const QPalette& pal = ui_.SetupListView->palette();
    const QRect r = rect.adjusted(2, 0, 0, 0);
    painter->fillRect(r, selected ? pal.color(QPalette::Highlight)
                                  : (index % 2 ? QColor(192, 192, 192) : QColor(255, 255, 255)));
    const int scroll = ui_.SetupListView->horizontalScrollBar()->value();
    int32_t x1 = 0, x2 = 0;
    GetItemX1X2(0, x1, x2);
    // The caption keeps the row's own colour even when the row is selected; the other cells change
    // to the highlight's text colour.
    painter->setPen(ToQColor(TColor(row.Color)));
    painter->drawText(QRect(x1 - scroll, r.top(), x2 - x1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(QString::fromStdString(row.Caption), Qt::ElideRight, x2 - x1));
    for (int k = 0; k < kSetupColumns - 1; ++k) {
        GetItemX1X2(k + 1, x1, x2);
        QColor c = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // k counts within Sub, so 6 and 7 are list columns 7 and 8. Red is chosen last and
        // therefore also wins over the selection colour.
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
    flow.WorkingCopy = session_.HeaderSnapshot.get();
    // An earlier answer is passed in, and the flag is set below only when AskHeader returns true.
    // A refused dialog thus leaves the flag and the file name as they were.
    flow.FilledIn = session_.Road.HeaderAnswered;
    flow.DataSetFileName = session_.Data->FileName;
    if (!flow.AskHeader(force, after, host_.Window(), ui_.ExecHeaderDialog)) return false;
    session_.Road.HeaderAnswered = true;
    // The flow may have changed the name. It is taken over only before a recording; afterwards the
    // data set keeps the name it has.
    if (!after && flow.DataSetFileName != session_.Data->FileName) {
        // The storing page shows the file the header names.
        session_.Data->FileName = flow.DataSetFileName;
        host_.ShowStoringFileName(CutFileExtension(FileNameWithoutFolder(session_.Data->FileName)));
    }
    return true;
}

} // namespace kv
