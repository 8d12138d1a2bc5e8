#pragma once
// The Analyse page's list of data files: name, size and creation time from
// the folder listing at once, version, sample rate, channel count and
// trigger read from each file's header streams by a low-priority worker.
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Thread.h"

namespace kv {

class TLoadEngine2;
class TMarlowinFileListView;

struct TFileEntry {
    std::string EntryName;
    TDateTime Created = 0.0;
    std::string RateText;
    float RateKS = 0.0f;
    int32_t ChannelCount = 0;
    std::string TriggerText;
    std::string VersionText;
    int64_t FileSize = 0;
    bool Valid = true;
    bool NotClosed = false;
    // A stream of the file was found damaged or cut short.
    bool Damaged = false;
};

constexpr int kFileListColumns = 7;
constexpr int kFileListWidthSlack = 20;

// "<kilobytes rounded up> KB".
std::string FileSizeText(int64_t size);
// "6.0", "6.1.0" or "Unknown" from a container description.
std::string FileVersionText(const std::string& description);
// Column widths for a client width: trunc((width - 20) x share).
std::array<int, kFileListColumns> FileListColumnWidths(int clientWidth);
// Compare of two rows for a sort key (column = key / 2, odd keys descending);
// captions are the rows' captions (column 0). 1 puts a after b.
int CompareFileEntries(const TFileEntry& a, const std::string& captionA, const TFileEntry& b,
                       const std::string& captionB, int key);
// The worker's per-file part: opens folder + EntryName (or EntryName when it
// holds a folder) with the engine and fills version, rate, channels, trigger
// NotClosed and Damaged; any failure only clears Valid and leaves the other
// fields as they were. The file is always closed.
void ReadFileEntryInfo(TLoadEngine2& engine, const std::string& folder, TFileEntry& entry);

// The header of TPBExListview: painted by the list (see paintSection).
class TPBExHeader : public QHeaderView {
public:
    explicit TPBExHeader(QWidget* parent);
    // Sorted column and its direction; -1 for none.
    int SortedColumn = -1;
    bool Descending = false;
    QPixmap Up;
    QPixmap Down;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int pressed_ = -1;
};

// A report-style list whose header reports the start, the course and the end
// of a column resize as (column, width), the column found by its caption.
class TPBExListview : public QTreeWidget {
public:
    using TColumnResizeEvent = std::function<void(TPBExListview* sender, int column, int width)>;

    explicit TPBExListview(QWidget* parent = nullptr);

    TColumnResizeEvent OnBeginColumnResize;
    TColumnResizeEvent OnEndColumnResize;
    TColumnResizeEvent OnColumnResize;

    // Column of a header item: the item's own column when the captions agree,
    // else the first column with that caption, -1 when none.
    int FindColummnIndex(int item, const QString& itemText) const;
    int FindColummnWidth(int item) const;
    TPBExHeader* Header() const { return header_; }

protected:
    virtual void DoBeginColumnResize(int column, int width);
    virtual void DoEndColumnResize(int column, int width);
    virtual void DoColumnResize(int column, int width);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int boundaryAt(int x) const;
    TPBExHeader* header_;
    int tracking_ = -1;
};

class TFileInfoThread : public TThread {
public:
    TFileInfoThread(TMarlowinFileListView* list, uint64_t generation);

protected:
    void Execute() override;

private:
    TMarlowinFileListView* list_;
    uint64_t generation_;
};

class TMarlowinFileListView : public TPBExListview {
public:
    // engine: the main window's data-file reader, shared under LoadLock().
    explicit TMarlowinFileListView(TLoadEngine2& engine, QWidget* parent = nullptr);
    ~TMarlowinFileListView() override;

    void setFolder(const std::string& folder);
    // Reports and returns.
    void DoColummnResize();
    // Reports and returns.
    void ReadFileInfo();
    // Reports and returns.
    void StopFileInfo();
    void UpdateItems();
    void Threadterminate();
    void CleareFileList();
    // Header click on column c.
    void ColClick(int column);
    int Compare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const;
    // The rows in the order of the sort key (the current row stays current).
    void SortRows();

    const std::string& Folder() const { return folder_; }
    bool Busy() const { return busy_.load(); }
    bool InfoComplete() const { return infoComplete_.load(); }
    int SortKey() const { return sortKey_; }
    std::vector<TFileEntry> Entries() const;
    TFileEntry* EntryOf(QTreeWidgetItem* item) const;
    int LastWidth() const { return lastWidth_; }
    // Applies the width rule for a client width (the resize handler's step).
    void ApplyClientWidth(int clientWidth);

protected:
    void DoColumnResize(int, int) override {}
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class TFileInfoThread;
    size_t entryCount() const;
    void storeEntry(size_t i, const TFileEntry& info);
    void updateRow(TFileEntry* entry);
    void workerEnded(uint64_t generation);
    void setRowTexts(QTreeWidgetItem* item, const TFileEntry& e, bool withInfo);

    TLoadEngine2& engine_;
    QPointer<TMarlowinFileListView> self_;
    std::string folder_;
    std::vector<std::unique_ptr<TFileEntry>> entries_;
    std::unique_ptr<TFileInfoThread> worker_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> infoComplete_{false};
    int sortKey_ = 0;
    int lastWidth_ = 0;
    // Counts listings and workers, so that late notices of an old one are dropped.
    uint64_t listGen_ = 0;
    uint64_t workerGen_ = 0;
    mutable std::mutex lock_;
};

} // namespace kv
