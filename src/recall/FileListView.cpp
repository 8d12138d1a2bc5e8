/*
 * Lists the data files of a folder in two stages. DoColummnResize scans the folder and builds rows
 * with name, size and date; ReadFileInfo then starts a worker that opens each file and fills in
 * version, rate, channels and trigger. The worker writes into the shared records under lock_ and
 * leaves the rows to calls queued on the main thread. Two counters, listGen_ for the records and
 * workerGen_ for the worker, let such a call recognise that it comes too late. The worker has to
 * be stopped before the records are cleared.
 */
#include "recall/FileListView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// These tables are indexed by column, in the order that setRowTexts and CompareFileEntries also
// use. The shares add up to 1.
constexpr std::array<double, kFileListColumns> kShares = {0.25, 0.08, 0.19, 0.07, 0.13, 0.08, 0.2};
constexpr std::array<int, kFileListColumns> kInitialWidths = {200, 100, 150, 75, 95, 82, 100};
constexpr std::array<bool, kFileListColumns> kRightAligned = {false, true, false, false, true, true, false};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Creation (birth) time where the file system keeps one, else the last
// change of its contents; as local date-time.
TDateTime FileCreated(const std::string& path)
{
    // If statx fails both stay zero, and the date shown is the start of 1970 in UTC, as local
    // time.
    time_t secs = 0;
    long nsec = 0;
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // Asking for the birth time does not guarantee it: the returned mask tells whether the
        // file system supplied one.
        if (sx.stx_mask & STATX_BTIME) {
            secs = time_t(sx.stx_btime.tv_sec);
            nsec = long(sx.stx_btime.tv_nsec);
        } else {
            secs = time_t(sx.stx_mtime.tv_sec);
            nsec = long(sx.stx_mtime.tv_nsec);
        }
    }
    // tm counts years from 1900 and months from 0. Nanoseconds are cut to milliseconds: 987654321
    // gives 987.
    struct tm lt {};
    localtime_r(&secs, &lt);
    return EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) +
           EncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec, int(nsec / 1000000));
}

QPixmap Arrow(bool up)
{
    QPixmap p(10, 10);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 255, 255));
    QPolygon t;
    if (up)
        t << QPoint(5, 1) << QPoint(9, 8) << QPoint(1, 8);
    else
        t << QPoint(1, 2) << QPoint(9, 2) << QPoint(5, 9);
    g.drawPolygon(t);
    return p;
}

} // namespace

// Rounds up to whole kilobytes: 0 bytes give 0, 1 to 1024 give 1 and 1025 gives 2.
std::string FileSizeText(int64_t size)
{
    return std::to_string((size + 1023) / 1024) + " KB";
}

// The description must start with the nine-letter word; the character after it is skipped and the
// next three are the code, so "Kestrovan 001" gives "6.0".
std::string FileVersionText(const std::string& description)
{
    if (description.compare(0, 9, "Kestrovan") != 0 || description.size() < 9)
        return "Unknown";
    const std::string part = description.size() > 10 ? description.substr(10, 3) : std::string();
    if (part == "001")
        return "6.0";
    if (part == "002")
        return "6.1.0";
    return "Unknown";
}

// Each width is truncated, so the columns together never exceed the space shared out: of 501
// pixels, a share of 0.25 takes 125. A clientWidth below the slack gives negative widths, which
// the caller has to catch.
std::array<int, kFileListColumns> FileListColumnWidths(int clientWidth)
{
    std::array<int, kFileListColumns> w{};
    for (int i = 0; i < kFileListColumns; ++i)
        w[size_t(i)] = int(std::trunc(double(clientWidth - kFileListWidthSlack) * kShares[size_t(i)]));
    return w;
}

// The key holds column and direction: key / 2 is the column, an odd key means descending, so 5 is
// column 2 descending. Captions come separately because a row's text may carry a mark that
// EntryName lacks.
int CompareFileEntries(const TFileEntry& a, const std::string& captionA, const TFileEntry& b,
                       const std::string& captionB, int key)
{
    // An unknown key makes the entries equal, so a stable sort leaves the rows as they are.
    if (key < 0 || key >= 2 * kFileListColumns)
        return 0;
    const bool asc = key % 2 == 0;
    // Equal values give 1 in both directions, not 0. The result therefore serves as a "less than
    // 0" test, under which ties are not less and a stable sort keeps their order.
    auto order = [asc](auto x, auto y) {
        if (asc)
            return x >= y ? 1 : -1;
        return x <= y ? 1 : -1;
    };
    switch (key / 2) {
    case 0: return order(captionA, captionB);
    case 1:
        if (asc)
            return a.FileSize < b.FileSize ? -1 : (a.FileSize == b.FileSize ? 0 : 1);
        return a.FileSize <= b.FileSize ? 1 : -1;
    case 2: return order(a.Created, b.Created);
    case 3: return order(a.VersionText, b.VersionText);
    case 4: return order(a.RateKS, b.RateKS);
    case 5: return order(a.ChannelCount, b.ChannelCount);
    default: return order(a.TriggerText, b.TriggerText);
    }
}

// Reads one file's header data into entry through the shared engine. The caller holds the load
// lock for the whole call, since the engine keeps the open file as its state.
void ReadFileEntryInfo(TLoadEngine2& engine, const std::string& folder, TFileEntry& entry)
{
    // The folder is simply put in front, so it must already end in a separator; a name that has a
    // separator of its own is used as it stands.
    const std::string name =
        entry.EntryName.find_first_of("\\/") != std::string::npos ? entry.EntryName : folder + entry.EntryName;
    try {
        engine.FileName = name;
        engine.OpenDataFile();
        // Both flags are stored before the header is read, so the row can still be marked when a
        // later step throws.
        entry.NotClosed = engine.WasNotClosed() != 0;
        entry.Damaged = engine.IsDamaged();
        TScopeData data;
        TTrigger trigger;
        // An empty or unreadable header stream fails here: the row shows the
        // file as invalid instead of a default data set's values.
        engine.ReadChannelSetup(data, false);
        engine.ReadTriggerSetup(trigger);
        // Whole thousands only: 44100 becomes 44. The number is kept beside the text because
        // sorted as text "100" would come before "20".
        const int32_t ks = data.SampleRate / 1000;
        entry.RateText = std::to_string(ks);
        entry.RateKS = float(ks);
        entry.ChannelCount = data.UsedChannels.Count();
        entry.TriggerText = trigger.TriggerDescription();
        entry.VersionText = FileVersionText(engine.GetFileTag());
    } catch (...) {
        // Silent: the browser reports nothing per file: "Invalid" in its row says it.
        entry.Valid = false;
    }
    // Closing only frees the reader's objects; it cannot fail.
    engine.CloseDataFile();
}

// ---- TPBExHeader -------------------------------------------------------------

TPBExHeader::TPBExHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    Up = Arrow(true);
    Down = Arrow(false);
}

// Draws the whole section without the base class, so the style contributes nothing here.
void TPBExHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    const bool pressed = logicalIndex == pressed_;
    // Windows' 3-D dark shadow and button shadow / highlight.
    painter->fillRect(rect, pressed ? QColor(160, 160, 160) : QColor(105, 105, 105));
    if (!pressed) {
        // White along the left and top, grey one pixel inside the right and bottom: the dark fill
        // stays visible outside the grey and gives a two-step edge. A pressed section gets none of
        // these lines and looks flat.
        painter->setPen(QColor(255, 255, 255));
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->drawLine(rect.topLeft(), rect.topRight());
        painter->setPen(QColor(160, 160, 160));
        painter->drawLine(rect.right() - 1, rect.top(), rect.right() - 1, rect.bottom() - 1);
        painter->drawLine(rect.left(), rect.bottom() - 1, rect.right() - 1, rect.bottom() - 1);
    }
    // In a section 100 pixels wide the text runs from 4 to 89; with the sort arrow it ends at 73,
    // clear of the arrow at 83 to 92.
    QRect text = rect.adjusted(4, 0, -10, 0);
    if (logicalIndex == SortedColumn) {
        text.setRight(text.right() - 16);
        const QPixmap& p = Descending ? Down : Up;
        painter->drawPixmap(rect.right() - 16, (rect.top() + rect.bottom() - 10) / 2, p);
    }
    // Only the horizontal part of the header item's alignment is used; without one the caption
    // goes left.
    const QVariant a = model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole) : QVariant();
    const int h = a.isValid() ? (a.toInt() & Qt::AlignHorizontal_Mask) : int(Qt::AlignLeft);
    painter->setPen(QColor(255, 255, 255));
    const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // Elided rather than clipped: a right-aligned caption in a narrow column
    // would otherwise lose its first letters.
    const QString shown = painter->fontMetrics().elidedText(caption, Qt::ElideRight, text.width());
    painter->drawText(text, h | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

void TPBExHeader::mousePressEvent(QMouseEvent* e)
{
    pressed_ = logicalIndexAt(e->position().toPoint());
    QHeaderView::mousePressEvent(e);
    viewport()->update();
}

void TPBExHeader::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared first: the base class emits sectionClicked from its release handler, and whatever
    // that repaints should already show the section raised.
    pressed_ = -1;
    QHeaderView::mouseReleaseEvent(e);
    viewport()->update();
}

// ---- TPBExListview -----------------------------------------------------------

TPBExListview::TPBExListview(QWidget* parent) : QTreeWidget(parent), header_(new TPBExHeader(this))
{
    Guarded("PBExListview.CreateWnd", [&] {
        setHeader(header_);
        // The tree view makes a header it is given clickable only with its
        // own sorting, which the list does not use: it sorts on the click.
        header_->setSectionsClickable(true);
        header_->setStretchLastSection(false);
        header_->setSectionsMovable(false);
        // Mouse events of a header arrive at its viewport, not at the header widget itself.
        header_->viewport()->installEventFilter(this);
        // sectionResized also comes when the program sets a column width, so OnColumnResize is not
        // limited to dragging; the begin and end notices come from the mouse alone.
        connect(header_, &QHeaderView::sectionResized, this, [this](int item, int, int) {
            Guarded("PBExListview.DoColumnResize", [&] {
                DoColumnResize(FindColummnIndex(item, headerItem()->text(item)), FindColummnWidth(item));
            });
        });
    });
}

// The given position is tried first, so that of two columns with the same caption the right one is
// found. Otherwise the first match counts, or -1 when there is none.
int TPBExListview::FindColummnIndex(int item, const QString& itemText) const
{
    if (item >= 0 && item < columnCount() && headerItem()->text(item) == itemText) return item;
    for (int i = 0; i < columnCount(); ++i)
        if (headerItem()->text(i) == itemText) return i;
    return -1;
}

int TPBExListview::FindColummnWidth(int item) const
{
    return item >= 0 && item < columnCount() ? header_->sectionSize(item) : -1;
}

void TPBExListview::DoBeginColumnResize(int column, int width)
{
    if (OnBeginColumnResize)
        OnBeginColumnResize(this, column, width);
}

void TPBExListview::DoEndColumnResize(int column, int width)
{
    if (OnEndColumnResize)
        OnEndColumnResize(this, column, width);
}

void TPBExListview::DoColumnResize(int column, int width)
{
    if (OnColumnResize)
        OnColumnResize(this, column, width);
}

// A column's right edge can be grabbed within 3 pixels: an edge at 200 answers to 197 through 203.
// Where two edges are in reach, the lower column index wins.
int TPBExListview::boundaryAt(int x) const
{
    for (int i = 0; i < columnCount(); ++i) {
        const int edge = header_->sectionViewportPosition(i) + header_->sectionSize(i);
        if (std::abs(x - edge) <= 3)
            return i;
    }
    return -1;
}

// Only watches: the event still goes on to the header, which does the resizing. tracking_
// remembers the column between press and release, so a release without a grabbed edge reports
// nothing.
bool TPBExListview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_->viewport()) {
        Guarded("PBExListview.WMNotify", [&] {
            if (event->type() == QEvent::MouseButtonPress) {
                const int item = boundaryAt(static_cast<QMouseEvent*>(event)->position().toPoint().x());
                if (item >= 0) {
                    tracking_ = item;
                    DoBeginColumnResize(FindColummnIndex(item, headerItem()->text(item)), FindColummnWidth(item));
                }
            } else if (event->type() == QEvent::MouseButtonRelease && tracking_ >= 0) {
                const int item = tracking_;
                tracking_ = -1;
                DoEndColumnResize(FindColummnIndex(item, headerItem()->text(item)), FindColummnWidth(item));
            }
        });
    }
    return QTreeWidget::eventFilter(watched, event);
}

// ---- TFileInfoThread ---------------------------------------------------------

TFileInfoThread::TFileInfoThread(TMarlowinFileListView* list, uint64_t generation)
    : list_(list), generation_(generation)
{
    SetPriority(TThreadPriority::tpLowest);
}

void TFileInfoThread::Execute()
{
    // The end notice reaches the list on the main thread, however Execute ends.
    struct EndNotice {
        TFileInfoThread* t;
        ~EndNotice() { t->list_->workerEnded(t->generation_); }
    } notice{this};
    Guarded("FileInfoThread.Execute", [&] {
        for (size_t i = 0; i < list_->entryCount(); ++i) {
            // Tested between files: a stop request waits until the file being read is finished.
            if (Terminated())
                return;
            TFileEntry entry;
            std::string folder;
            {
                // The record is copied out and the lock released before the file is opened, so the
                // main thread can go on using the list during a slow read.
                std::lock_guard<std::mutex> g(list_->lock_);
                entry = *list_->entries_[i];
                folder = list_->folder_;
            }
            {
                // Taken for one file at a time, which lets other users of the load lock in between
                // two files.
                std::lock_guard<std::recursive_mutex> load(LoadLock());
                ReadFileEntryInfo(list_->engine_, folder, entry);
            }
            list_->storeEntry(i, entry);
        }
        // Reached only when no stop request cut the loop short. The end notice is sent after this,
        // when Execute is left, so its handler already sees the flag.
        list_->infoComplete_.store(true);
    });
}

// ---- TMarlowinFileListView ---------------------------------------------------

TMarlowinFileListView::TMarlowinFileListView(TLoadEngine2& engine, QWidget* parent)
    : TPBExListview(parent), engine_(engine), self_(this)
{
    Guarded("MarlowinFileListView.Create", [&] {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setColumnCount(kFileListColumns);
        QTreeWidgetItem* h = headerItem();
        for (int i = 0; i < kFileListColumns; ++i) {
            // Captions are consecutive messages starting at 252: column 3 takes 255.
            h->setText(i, Q(MsgStrings().GetMsgByIndex(252 + i)));
            h->setTextAlignment(i, kRightAligned[size_t(i)] ? Qt::AlignRight : Qt::AlignLeft);
            setColumnWidth(i, kInitialWidths[size_t(i)]);
        }
        Header()->SortedColumn = 0;
        connect(Header(), &QHeaderView::sectionClicked, this, [this](int c) { ColClick(c); });
    });
}

TMarlowinFileListView::~TMarlowinFileListView()
{
    // The worker uses this object's members, so it has to be finished before they are destroyed.
    StopFileInfo();
    CleareFileList();
}

// Adds the separator that ReadFileEntryInfo relies on: "/data" becomes "/data/". An empty folder
// stays empty and lists nothing. The rows do not change until the folder is scanned again.
void TMarlowinFileListView::setFolder(const std::string& folder)
{
    std::string f = folder;
    if (!f.empty() && f.back() != '\\' && f.back() != '/')
        f += '/';
    std::lock_guard<std::mutex> g(lock_);
    folder_ = f;
}

void TMarlowinFileListView::CleareFileList()
{
    // Rows point at the records: they go first.
    clear();
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    // Row updates still queued hold addresses of the records just freed; the new number makes them
    // drop out before they use one.
    ++listGen_;
}

// Scans the folder anew and replaces all records and rows. The columns that need the files opened
// stay blank until ReadFileInfo has run.
void TMarlowinFileListView::DoColummnResize()
{
    Guarded("MarlowinFileListView.DoColummnResize", [&] {
        // The worker reads entries_ by index and must be gone before the records are.
        StopFileInfo();
        CleareFileList();
        std::vector<std::unique_ptr<TFileEntry>> found;
        // With an error code, a folder that is missing or cannot be read gives an empty or
        // shortened list instead of an exception.
        std::error_code ec;
        if (!folder_.empty()) {
            for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                // The listing's pattern "*.KVd" (case-insensitive, as on
                // Windows file systems).
                if (name.size() < 4)
                    continue;
                std::string ext = name.substr(name.size() - 4);
                // tolower is undefined for negative values, which a plain char can have in names
                // beyond ASCII; hence unsigned char.
                std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if (ext != ".kvd" || it->is_directory(ec))
                    continue;
                auto e = std::make_unique<TFileEntry>();
                e->EntryName = name;
                // A file whose size cannot be read is still listed, with size 0.
                const auto size = it->file_size(ec);
                e->FileSize = ec ? 0 : int64_t(size);
                ec.clear();
                e->Created = FileCreated(it->path().string());
                e->Valid = true;
                found.push_back(std::move(e));
            }
        }
        {
            // The lock ends with this block because UpdateItems takes it again and a std::mutex
            // cannot be locked twice by one thread.
            std::lock_guard<std::mutex> g(lock_);
            entries_ = std::move(found);
        }
        UpdateItems();
    });
}

// Fills everything but the caption, which the callers set. Without withInfo columns 3 to 6 are
// left untouched.
void TMarlowinFileListView::setRowTexts(QTreeWidgetItem* item, const TFileEntry& e, bool withInfo)
{
    item->setText(1, Q(FileSizeText(e.FileSize)));
    item->setText(2, Q(DateTimeToStr(e.Created)));
    for (int i = 0; i < kFileListColumns; ++i)
        item->setTextAlignment(i, kRightAligned[size_t(i)] ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
    if (!withInfo)
        return;
    // An invalid file shows message 260 in place of its version.
    item->setText(3, Q(e.Valid ? e.VersionText : MsgStrings().GetMsgByIndex(260)));
    item->setText(4, Q(e.RateText));
    item->setText(5, e.ChannelCount < 1 ? QString() : QString::number(e.ChannelCount));
    item->setText(6, Q(e.TriggerText));
}

void TMarlowinFileListView::UpdateItems()
{
    setUpdatesEnabled(false);
    clear();
    {
        // Not held over the sort below, which takes it per comparison.
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& e : entries_) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, Q(e->EntryName));
            setRowTexts(item, *e, false);
            // The row carries its record's address, by which updateRow and EntryOf find the pair
            // again after sorting. The address holds because each record is allocated on its own,
            // not inside the vector.
            item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(quintptr(e.get())));
            addTopLevelItem(item);
        }
    }
    setUpdatesEnabled(true);
    // The header shows the sort key's arrow: the new rows follow it.
    SortRows();
}

void TMarlowinFileListView::SortRows()
{
    // The worker finds its rows by their record, not by their place.
    QTreeWidgetItem* current = currentItem();
    // Taking rows out loses the current item, so it was noted above and is set again at the end.
    // Until they are added back the rows belong to no tree.
    std::vector<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0)
        rows.push_back(takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(),
                     [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return Compare(a, b) < 0; });
    for (QTreeWidgetItem* r : rows)
        addTopLevelItem(r);
    if (current)
        setCurrentItem(current);
}

void TMarlowinFileListView::ReadFileInfo()
{
    Guarded("MarlowinFileListView.ReadFileInfo", [&] {
        infoComplete_.store(false);
        worker_.reset();
        busy_.store(true);
        // A fresh number makes a late end notice from an earlier worker count for nothing. It is
        // set, like busy_, before the thread is resumed.
        const uint64_t gen = ++workerGen_;
        worker_ = TThread::Create<TFileInfoThread>(this, gen);
        // Later width changes are measured against the width at the start of the reading.
        lastWidth_ = viewport()->width();
        worker_->Resume();
    });
}

void TMarlowinFileListView::StopFileInfo()
{
    Guarded("MarlowinFileListView.StopFileInfo", [&] {
        if (!worker_)
            return;
        // Must not be called with lock_ or the load lock held: the worker may need either one to
        // reach its end, and both threads would wait forever.
        worker_->TerminateAndWait();
        worker_.reset();
        // The worker's end notice may already be queued. The new number cancels it, and the busy
        // state is cleared directly instead.
        ++workerGen_;
        Threadterminate();
    });
}

void TMarlowinFileListView::Threadterminate()
{
    busy_.store(false);
}

size_t TMarlowinFileListView::entryCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
}

void TMarlowinFileListView::storeEntry(size_t i, const TFileEntry& info)
{
    TFileEntry* target = nullptr;
    uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (i >= entries_.size())
            return;
        *entries_[i] = info;
        target = entries_[i].get();
        // Record address and list number are taken under the same lock, so they belong together.
        gen = listGen_;
    }
    // Runs on the worker thread. The queued call holds a guarded pointer, which is null if the
    // list has been destroyed by the time it runs.
    QPointer<TMarlowinFileListView> self = self_;
    QueueOnMainThread([self, target, gen] {
        if (self && self->listGen_ == gen)
            self->updateRow(target);
    });
}

void TMarlowinFileListView::workerEnded(uint64_t generation)
{
    QPointer<TMarlowinFileListView> self = self_;
    QueueOnMainThread([self, generation] {
        // A worker that was stopped or replaced must not clear the busy state of its successor.
        if (!self || self->workerGen_ != generation)
            return;
        self->Threadterminate();
        // A key of the columns the worker fills orders the rows once they
        // are all filled in.
        if (self->sortKey_ / 2 >= 3 && self->InfoComplete())
            Guarded("MarlowinFileListView.Threadterminate", [&] { self->SortRows(); });
    });
}

void TMarlowinFileListView::updateRow(TFileEntry* entry)
{
    Guarded("MarlowinFileListView.WndProc", [&] {
        std::lock_guard<std::mutex> g(lock_);
        // Searched by record, since sorting may have moved the row. The " (!)" mark becomes part
        // of the caption and so takes part in sorting by name.
        for (int r = 0; r < topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = topLevelItem(r);
            if (item->data(0, Qt::UserRole).value<quintptr>() != quintptr(entry))
                continue;
            std::string caption = entry->EntryName;
            if (entry->NotClosed || entry->Damaged)
                caption += " (!)";
            item->setText(0, Q(caption));
            setRowTexts(item, *entry, true);
            return;
        }
    });
}

std::vector<TFileEntry> TMarlowinFileListView::Entries() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<TFileEntry> out;
    for (const auto& e : entries_)
        out.push_back(*e);
    return out;
}

// The pointer is good until the list is next cleared; while the worker runs, the record is to be
// read under lock_.
TFileEntry* TMarlowinFileListView::EntryOf(QTreeWidgetItem* item) const
{
    return item ? reinterpret_cast<TFileEntry*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

int TMarlowinFileListView::Compare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const
{
    const TFileEntry* a = EntryOf(item1);
    const TFileEntry* b = EntryOf(item2);
    if (!a || !b)
        return 0;
    // Taken per comparison, so nobody may hold it while sorting.
    std::lock_guard<std::mutex> g(lock_);
    return CompareFileEntries(*a, item1->text(0).toStdString(), *b, item2->text(0).toStdString(), sortKey_);
}

void TMarlowinFileListView::ColClick(int column)
{
    Guarded("PBExListview.ColClick", [&] {
        // The worker finds rows by record; still, the order must not change
        // under a running read.
        if (busy_.load() || column < 0 || column >= kFileListColumns)
            return;
        // A first click on column 2 sets key 4, ascending; the next sets 5, descending; a third
        // returns to 4.
        sortKey_ = sortKey_ != 2 * column ? 2 * column : 2 * column + 1;
        SortRows();
        Header()->SortedColumn = sortKey_ / 2;
        Header()->Descending = sortKey_ % 2 == 1;
        Header()->viewport()->update();
    });
}

void TMarlowinFileListView::ApplyClientWidth(int clientWidth)
{
    // Changes smaller than the slack are ignored, which leaves column widths set by hand in place.
    if (std::abs(clientWidth - lastWidth_) < kFileListWidthSlack)
        return;
    // Noted before the columns change, so a resize they might set off is compared with the new
    // width.
    lastWidth_ = clientWidth;
    const auto w = FileListColumnWidths(clientWidth);
    for (int i = 0; i < kFileListColumns; ++i)
        setColumnWidth(i, std::max(0, w[size_t(i)]));
}

void TMarlowinFileListView::resizeEvent(QResizeEvent* e)
{
    TPBExListview::resizeEvent(e);
    ApplyClientWidth(viewport()->width());
}

} // namespace kv
