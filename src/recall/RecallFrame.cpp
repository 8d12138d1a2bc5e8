#include "recall/RecallFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "ExportObjects/ExcelAutomation.h"
#include "ExportObjects/FlexProAutomation.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Named.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Files of folder matching "*.ext" (case-insensitive), sorted by name.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> out;
    const std::string ext = Lower(mask.size() > 1 ? mask.substr(1) : std::string());
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() >= ext.size() && Lower(name.substr(name.size() - ext.size())) == ext)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QLabel* HeaderPanel(const char* text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(24);
    return l;
}

} // namespace

std::string ExportTypeExtension(const std::string& typeText)
{
    return std::string(ListTextExtension(typeText));
}

std::string ExportTargetName(const std::string& typed, const std::string& typeText)
{
    if (typed.size() >= 4 && typed[typed.size() - 4] == '.')
        return typed;
    return typed + ExportTypeExtension(typeText);
}

std::string NextUserTemplateNumber(const std::string& scriptsFolder, const std::string& ext)
{
    for (int n = 0;; ++n) {
        std::string number = std::to_string(n);
        if (number.size() < 4)
            number = std::string(4 - number.size(), '0') + number;
        std::error_code ec;
        if (!fs::exists(scriptsFolder + "/Uscript" + number + ext, ec))
            return number;
    }
}

// ---- TPropertyFrame ----------------------------------------------------------

TPropertyFrame::TPropertyFrame(QWidget* parent) : QFrame(parent)
{
    if (parent) {
        auto* lay = parent->layout();
        if (!lay) {
            lay = new QVBoxLayout(parent);
            lay->setContentsMargins(0, 0, 0, 0);
        }
        lay->addWidget(this);
    }
    hide();
}

// ---- TRecallFrame ------------------------------------------------------------

TRecallFrame::TRecallFrame(const TRecallEnvironment& env, QWidget* parent) : QWidget(parent), env_(env)
{
    Guarded("RecallFrame.Create", [&] {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto page = [&](QFrame*& panel, QLabel*& label, const char* caption) {
            panel = new QFrame(this);
            panel->setFrameStyle(QFrame::NoFrame);
            outer->addWidget(panel);
            auto* grid = new QGridLayout(panel);
            label = new QLabel(caption, panel);
            QFont f = label->font();
            f.setBold(true);
            f.setPointSize(f.pointSize() + 3);
            label->setFont(f);
            grid->addWidget(label, 0, 0, 1, 2);
            return grid;
        };
        auto templatePage = [&](QFrame*& panel, QLabel*& label, const char* caption, QListWidget*& names,
                                QListWidget*& descriptions, QListWidget*& files) {
            QGridLayout* g = page(panel, label, caption);
            g->addWidget(HeaderPanel("Setup name", panel), 1, 0);
            g->addWidget(HeaderPanel("Description", panel), 1, 1);
            names = new QListWidget(panel);
            descriptions = new QListWidget(panel);
            files = new QListWidget(panel);
            files->hide();
            g->addWidget(names, 2, 0);
            g->addWidget(descriptions, 2, 1);
            g->setColumnStretch(0, 1);
            g->setColumnStretch(1, 2);
        };
        templatePage(FlexProPanel, FlexproLabel, "Postprocessing in Flexpro", NamesListBox, DescriptionsListBox,
                     FpsFileListBox);
        templatePage(ExcelPanel, MSExcelLabel, "Postprocessing in MS Excel", ExcelNamesListBox, ExcelDesListBox,
                     ExcelFileListBox);

        QGridLayout* g = page(FileExportPanel, FileExportLabel, "Export to different file formats");
        g->addWidget(HeaderPanel("Export file name", FileExportPanel), 1, 0);
        FileNameEdit = new QLineEdit(FileExportPanel);
        g->addWidget(FileNameEdit, 2, 0);
        g->addWidget(HeaderPanel("Export file type", FileExportPanel), 3, 0);
        FileTypeListBox = new QListWidget(FileExportPanel);
        for (const TExportFileType& t : kExportFileTypes)
            FileTypeListBox->addItem(t.Text);
        g->addWidget(FileTypeListBox, 4, 0, 3, 1, Qt::AlignTop);
        FileTypeListBox->setFixedHeight(FileTypeListBox->sizeHintForRow(0) * int(kExportFileTypes.size()) + 6);
        g->addWidget(HeaderPanel("File directory", FileExportPanel), 1, 1);
        // The folder the files go to, as a path that may be typed; its list
        // offers the root, the one "drive" of this platform.
        FileExportDriveList = new QComboBox(FileExportPanel);
        FileExportDriveList->setEditable(true);
        FileExportDriveList->setInsertPolicy(QComboBox::NoInsert);
        FileExportDriveList->addItem("/");
        g->addWidget(FileExportDriveList, 2, 1);
        FileExportDirectoryList = new QListWidget(FileExportPanel);
        g->addWidget(FileExportDirectoryList, 3, 1, 2, 1);
        g->addWidget(HeaderPanel("Existing files", FileExportPanel), 5, 1);
        FileExportFileList = new QListWidget(FileExportPanel);
        g->addWidget(FileExportFileList, 6, 1);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(1, 1);

        connect(NamesListBox, &QListWidget::itemClicked, this, [this] { NamesListBoxClick(); });
        connect(DescriptionsListBox, &QListWidget::itemClicked, this, [this] { DescriptionsListBoxClick(); });
        connect(ExcelNamesListBox, &QListWidget::itemClicked, this, [this] { ExcelNamesListBoxClick(); });
        connect(ExcelDesListBox, &QListWidget::itemClicked, this, [this] { ExcelDesListBoxClick(); });
        connect(NamesListBox, &QListWidget::itemDoubleClicked, this, [this] { NamesListBoxDblClick(); });
        connect(DescriptionsListBox, &QListWidget::itemDoubleClicked, this, [this] { NamesListBoxDblClick(); });
        connect(ExcelNamesListBox, &QListWidget::itemDoubleClicked, this, [this] { ExcelNamesListBoxDblClick(); });
        connect(ExcelDesListBox, &QListWidget::itemDoubleClicked, this, [this] { ExcelNamesListBoxDblClick(); });
        connect(FileTypeListBox, &QListWidget::itemClicked, this, [this] { FileTypeListBoxClick(); });
        connect(FileExportFileList, &QListWidget::itemClicked, this,
                [this] { RunUncaught([this] { FileExportFileListClick(); }); });
        connect(FileExportDirectoryList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            SetExportFolder(item->data(Qt::UserRole).toString().toStdString());
        });
        // A chosen item or a typed path (Enter) names the folder; a text that
        // is no folder turns red and the export folder stays.
        const auto chooseFolder = [this](const QString& text) {
            std::error_code ec;
            fs::path typed(Trim(text.toStdString()));
            if (typed.is_relative())
                typed = fs::path(exportFolder_) / typed;
            const bool isFolder = !text.trimmed().isEmpty() && fs::is_directory(typed, ec);
            QPalette p = FileExportDriveList->lineEdit()->palette();
            p.setColor(QPalette::Text, isFolder ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
            FileExportDriveList->lineEdit()->setPalette(p);
            if (isFolder)
                SetExportFolder(typed.string());
        };
        connect(FileExportDriveList->lineEdit(), &QLineEdit::returnPressed, this,
                [this, chooseFolder] { chooseFolder(FileExportDriveList->currentText()); });
        connect(FileExportDriveList, &QComboBox::activated, this,
                [this, chooseFolder](int i) { chooseFolder(FileExportDriveList->itemText(i)); });
        // Under every page: why the last export failed (empty after one
        // that went well).
        ExportStatusLabel = Named(new QLabel(this), "ExportStatusLabel");
        ExportStatusLabel->setWordWrap(true);
        ExportStatusLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
        ExportStatusLabel->hide();
        outer->addWidget(ExportStatusLabel);
        FileTypeListBox->setCurrentRow(0);
        SetExportFolder(env_.DataFolder.empty() ? env_.ProgramFolder : env_.DataFolder);
        ShowScreen(TRecallScreen::None);
    });
}

std::string TRecallFrame::ScriptsFolder() const { return env_.ProgramFolder + "/Scripts"; }

void TRecallFrame::ShowScreen(TRecallScreen page)
{
    FlexProPanel->hide();
    ExcelPanel->hide();
    FileExportPanel->hide();
    if (page == TRecallScreen::FlexPro)
        FlexProPanel->show();
    else if (page == TRecallScreen::Excel)
        ExcelPanel->show();
    else if (page == TRecallScreen::FileExport)
        FileExportPanel->show();
}

void TRecallFrame::fillTemplates(QListWidget* files, const char* mask, const char* section, QListWidget* names,
                                 QListWidget* descriptions)
{
    files->clear();
    for (const std::string& f : ListFiles(ScriptsFolder(), mask)) {
        files->addItem(Q(f));
        const TIniFile ini(ScriptsFolder() + "/" + f);
        names->addItem(Q(ini.ReadString(section, "Name", "")));
        descriptions->addItem(Q(ini.ReadString(section, "Description", "")));
    }
}

void TRecallFrame::SetDisplay()
{
    Guarded("RecallFrame.SetDisplay", [&] {
        NamesListBox->clear();
        DescriptionsListBox->clear();
        ExcelNamesListBox->clear();
        ExcelDesListBox->clear();
        fillTemplates(FpsFileListBox, "*.fps", "FlexPro", NamesListBox, DescriptionsListBox);
        if (NamesListBox->count() > 0) {
            NamesListBox->setCurrentRow(0);
            NamesListBoxClick();
        }
        fillTemplates(ExcelFileListBox, "*.xps", "Excel", ExcelNamesListBox, ExcelDesListBox);
        if (ExcelNamesListBox->count() > 0) {
            ExcelNamesListBox->setCurrentRow(0);
            ExcelNamesListBoxClick();
        }
    });
}

void TRecallFrame::syncSelection(QListWidget* from, QListWidget* partner, QListWidget* files)
{
    const int i = from->currentRow();
    partner->setCurrentRow(i);
    files->setCurrentRow(i);
}

void TRecallFrame::NamesListBoxClick()
{
    Guarded("RecallFrame.NamesListBoxClick", [&] { syncSelection(NamesListBox, DescriptionsListBox, FpsFileListBox); });
}

void TRecallFrame::DescriptionsListBoxClick()
{
    Guarded("RecallFrame.DescriptionsListBoxClick",
            [&] { syncSelection(DescriptionsListBox, NamesListBox, FpsFileListBox); });
}

void TRecallFrame::ExcelNamesListBoxClick()
{
    Guarded("RecallFrame.ExcelNamesListBoxClick",
            [&] { syncSelection(ExcelNamesListBox, ExcelDesListBox, ExcelFileListBox); });
}

void TRecallFrame::ExcelDesListBoxClick()
{
    Guarded("RecallFrame.ExcelDesListBoxClick",
            [&] { syncSelection(ExcelDesListBox, ExcelNamesListBox, ExcelFileListBox); });
}

std::string TRecallFrame::selectedFile(QListWidget* files) const
{
    QListWidgetItem* item = files->currentItem();
    return item ? item->text().toStdString() : std::string();
}

bool TRecallFrame::templateSelected(QListWidget* files) const
{
    const std::string f = selectedFile(files);
    return !f.empty() && FileExists(ScriptsFolder() + "/" + f);
}

void TRecallFrame::runSelectedTemplate(const char* logName, QListWidget* files, TExportKind mode,
                                       const char* missingKey)
{
    Guarded(logName, [&] {
        if (templateSelected(files))
            ExportData(mode, false);
        else
            fail(missingKey);
    });
}

void TRecallFrame::NamesListBoxDblClick()
{
    runSelectedTemplate("RecallFrame.ProcessButtonClick", FpsFileListBox, TExportKind::FlexPro,
                        "RecallFlexproScriptError");
}

void TRecallFrame::ExcelNamesListBoxDblClick()
{
    runSelectedTemplate("RecallFrame.ExcelNamesListBoxDblClick", ExcelFileListBox, TExportKind::Excel,
                        "RecallExcelScriptError");
}

void TRecallFrame::warn(const std::string& key)
{
    const std::string text = MsgStrings().GetMsg(key);
    if (env_.ShowWarning)
        env_.ShowWarning(text);
    else
        QMessageBox::warning(this, QString(), Q(text));
}

void TRecallFrame::fail(const std::string& key)
{
    showError(MsgStrings().GetMsg(key));
}

void TRecallFrame::showError(const std::string& text)
{
    if (env_.ShowError)
        env_.ShowError(text);
    else
        QMessageBox::critical(this, QString(), Q(text));
}

bool TRecallFrame::ExcelTemplateReady() const
{
    if (!templateSelected(ExcelFileListBox))
        return false;
    std::string db = TIniFile(ScriptsFolder() + "/" + selectedFile(ExcelFileListBox)).ReadString("Excel", "DatabaseName", "");
    std::replace(db.begin(), db.end(), '\\', '/');
    return !db.empty() && FileExists(env_.ProgramFolder + "/" + db);
}

bool TRecallFrame::ask(const std::string& key)
{
    const std::string text = MsgStrings().GetMsg(key);
    if (env_.AskYesNo)
        return env_.AskYesNo(text);
    return QMessageBox::warning(this, QString(), Q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TRecallFrame::exportFailed(const std::string& why)
{
    if (LastExportError.empty())
        LastExportError = why.empty() ? std::string("nothing was exported") : why;
}

TExportJob TRecallFrame::templateJob(QListWidget* files, bool edit) const
{
    TExportJob job;
    job.Data = env_.Data;
    job.TemplateFile = ScriptsFolder() + "/" + selectedFile(files);
    job.TemplateRun = true;
    job.EditTemplate = edit;
    return job;
}

bool TRecallFrame::runExport(const TExportFileType& type, TExportJob job, float start, float stop,
                             bool placeWindow)
{
    if (env_.AnalysedFileName)
        job.SourceFile = env_.AnalysedFileName();
    std::unique_ptr<TExportRun> run = type.Make(job);
    if (!run->Available()) {
        const char* key = type.Options.LibraryMissing;
        if (key)
            warn(key);
        exportFailed(key ? MsgStrings().GetMsg(key) : std::string(type.Text) + " cannot run here");
        return false;
    }
    const bool done = run->Run(start, stop);
    if (!done)
        exportFailed(run->ErrorText);
    if (placeWindow && type.Options.WindowCaption && env_.PlaceWindow) {
        setUpdatesEnabled(false);
        env_.PlaceWindow(type.Options.WindowCaption, run->OutputWindow,
                         env_.MainWindowGeometry ? env_.MainWindowGeometry() : QRect());
        setUpdatesEnabled(true);
    }
    return done;
}

void TRecallFrame::clearOutcome()
{
    LastExportError.clear();
    ExportStatusLabel->hide();
    ExportStatusLabel->clear();
}

void TRecallFrame::showOutcome(bool done)
{
    if (!done && !LastExportError.empty()) {
        ExportStatusLabel->setText(Q("Export failed: " + LastExportError));
        ExportStatusLabel->show();
    }
}

bool TRecallFrame::ExportData(TExportKind mode, bool edit)
{
    bool result = true;
    clearOutcome();
    TReportWatch watch;
    Guarded("RecallFrame.ExportData", [&] {
        if (mode < TExportKind::FlexPro || mode > TExportKind::Clipboard)
            return;
        if (!env_.Data)
            throw Exception("No data set to export");
        RangeStart = -env_.Data->MaxPreTrigTime();
        RangeEnd = env_.Data->MaxPostTrigTime();
        QCoreApplication::processEvents();
        switch (mode) {
        case TExportKind::FlexPro:
            result = runExport(kExportFileTypes[exFlexPro], templateJob(FpsFileListBox, edit), RangeStart, RangeEnd,
                               true);
            break;
        case TExportKind::Excel:
            result = runExport(kExportFileTypes[exExcel], templateJob(ExcelFileListBox, edit), RangeStart, RangeEnd);
            break;
        case TExportKind::File: {
            const std::string typed = FileNameEdit->text().toStdString();
            if (typed.empty()) {
                warn("RecallNameIsEmpty");
                return;
            }
            const TExportFileType* type = FindExportFileType(FileTypeListBox->currentRow());
            if (!type)
                throw Exception("No export file type selected");
            TargetFile = exportFolder_ + "/" + ExportTargetName(typed, type->Text);
            result = ExportFile(type->Index, false);
            RefreshFileList();
            break;
        }
        case TExportKind::Clipboard: {
            TExportJob job;
            job.Data = env_.Data;
            result = runExport(kClipboardExport, job, RangeStart, RangeEnd);
            break;
        }
        }
    });
    // The frame's own failure (reported above) is a failed export too.
    if (watch.Reported() && result) {
        exportFailed(watch.First());
        result = false;
    }
    showOutcome(result);
    return result;
}

bool TRecallFrame::ExportFile(int fileType, bool noQuestion)
{
    LastExportError.clear();
    const TExportFileType* type = FindExportFileType(fileType);
    if (!type)
        throw ERangeError("Unknown export file type " + std::to_string(fileType));
    std::error_code ec;
    if (fs::exists(TargetFile, ec)) {
        if (!noQuestion && !ask("RecallFileExists"))
            return false;
        fs::remove(TargetFile, ec);
        if (ec)
            throw EWriteError("Cannot delete " + TargetFile + ": " + ec.message());
    }
    TExportJob job;
    job.Data = env_.Data;
    job.TargetFile = TargetFile;
    if (type->Options.NeedsTemplate) {
        // Without a template nothing runs.
        if (FpsFileListBox->count() == 0)
            return false;
        job.TemplateFile = ScriptsFolder() + "/" + FpsFileListBox->item(0)->text().toStdString();
    }
    return runExport(*type, job, RangeStart, RangeEnd);
}

void TRecallFrame::FileTypeListBoxClick()
{
    const TExportFileType* type = FindExportFileType(FileTypeListBox->currentRow());
    if (!type)
        return;
    fileMask_ = type->Mask();
    RefreshFileList();
}

void TRecallFrame::FileExportFileListClick()
{
    QListWidgetItem* item = FileExportFileList->currentItem();
    if (!item)
        return;
    const std::string name = fs::path(item->text().toStdString()).filename().string();
    if (name.size() < 4)
        return;
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem != "*")
        FileNameEdit->setText(Q(stem));
}

void TRecallFrame::SetExportFolder(const std::string& folder)
{
    // One spelling of the folder: no "." or "..", no separator at the end.
    fs::path path = fs::path(folder).lexically_normal();
    if (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    exportFolder_ = path.string();
    FileExportDriveList->setEditText(Q(exportFolder_));
    FileExportDriveList->setToolTip(Q(exportFolder_));
    FileExportDirectoryList->setToolTip(Q(exportFolder_));
    FileExportDirectoryList->clear();
    // The way down from the root to the folder, then the folder's own
    // folders one step further in; a double click on any goes there.
    const QStyle* style = FileExportDirectoryList->style();
    const auto add = [&](const std::string& text, const fs::path& target, int depth, bool open) {
        auto* item = new QListWidgetItem(style->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon),
                                         QString(depth * 2, ' ') + Q(text), FileExportDirectoryList);
        item->setData(Qt::UserRole, Q(target.string()));
        return item;
    };
    fs::path upTo;
    int depth = 0;
    QListWidgetItem* current = nullptr;
    for (const fs::path& part : path) {
        upTo /= part;
        current = add(part.string(), upTo, depth++, true);
    }
    if (current) {
        QFont bold = current->font();
        bold.setBold(true);
        current->setFont(bold);
    }
    std::vector<std::string> dirs;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            dirs.push_back(it->path().filename().string());
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& d : dirs)
        add(d, path / d, depth, false);
    if (current)
        FileExportDirectoryList->setCurrentItem(current);
    RefreshFileList();
}

void TRecallFrame::RefreshFileList()
{
    FileExportFileList->clear();
    for (const std::string& f : ListFiles(exportFolder_, fileMask_))
        FileExportFileList->addItem(Q(f));
}

void TRecallFrame::ReadDefaultExport(const std::string& settingsFile)
{
    const TIniFile ini(settingsFile);
    SelectDefaultExport(ini.ReadInteger("General", "DefaultExport", 0));
}

bool TRecallFrame::FileTypeCanRun(const TExportFileType& type) const
{
    return ExportCanRun(type) && (!type.Options.NeedsTemplate || FpsFileListBox->count() > 0);
}

void TRecallFrame::SelectDefaultExport(int32_t stored)
{
    // The stored choice is kept in the settings; only the list starts
    // elsewhere while that export cannot run here.
    int32_t row = stored;
    const TExportFileType* type = FindExportFileType(stored);
    if (!type || !FileTypeCanRun(*type)) {
        row = type ? stored : 0;
        for (const TExportFileType& t : kExportFileTypes)
            if (FileTypeCanRun(t)) {
                row = t.Index;
                break;
            }
    }
    FileTypeListBox->setCurrentRow(row);
    FileTypeListBoxClick();
}

TExportKind TRecallFrame::FirstExportMode() const
{
    if (FlexProAvailable() && templateSelected(FpsFileListBox))
        return TExportKind::FlexPro;
    if (ExcelAvailable() && ExcelTemplateReady())
        return TExportKind::Excel;
    return TExportKind::File;
}

bool TRecallFrame::ExportDataClick(TExportKind mode, const std::string& settingsFile)
{
    TIniFile ini(settingsFile);
    ini.WriteInteger("General", "DefaultExport", FileTypeListBox->currentRow());
    return ExportData(mode, false);
}

bool TRecallFrame::CreateTempLate(TExportKind mode, const std::string& name, const std::string& description,
                                  const std::string& outputScript)
{
    bool made = false;
    clearOutcome();
    Guarded("RecallFrame.CreateTempLate", [&] {
        QCoreApplication::processEvents();
        if (RunsTemplate(mode)) {
            if (!env_.Data)
                throw Exception("No data set to export");
            const bool fp = mode == TExportKind::FlexPro;
            const char* ext = fp ? ".fps" : ".xps";
            const char* dbExt = fp ? ".fpd" : ".xlt";
            const char* section = fp ? "FlexPro" : "Excel";
            const std::string number = NextUserTemplateNumber(ScriptsFolder(), ext);
            const std::string candidate = ScriptsFolder() + "/Uscript" + number + ext;
            {
                TIniFile ini(candidate);
                // The FlexPro template's section is written as "Flexpro";
                // readers match sections without regard to case.
                const char* writeSection = fp ? "Flexpro" : "Excel";
                ini.WriteString(writeSection, "Name", name);
                ini.WriteString(writeSection, "Description", description);
                ini.WriteString(writeSection, "DatabaseName", std::string("Scripts/Uscript") + number + dbExt);
                if (fp)
                    ini.WriteString(writeSection, "Folder", "Data");
                ini.WriteString(writeSection, "OutputScript", outputScript);
            }
            const std::string selected = selectedFile(fp ? FpsFileListBox : ExcelFileListBox);
            const std::string database = ScriptsFolder() + "/Uscript" + number + dbExt;
            // The selected template's database is copied for the new one. With
            // nothing to copy (none selected, or its database gone) the edit
            // run below reports the database missing; a copy that fails ends
            // here, or the new template would run on whatever file has its
            // database's name.
            if (!selected.empty()) {
                const TIniFile source(ScriptsFolder() + "/" + selected);
                const std::string db = source.ReadString(section, "DatabaseName", "");
                std::string from = db;
                std::replace(from.begin(), from.end(), '\\', '/');
                std::error_code ec;
                if (!db.empty() && fs::is_regular_file(env_.ProgramFolder + "/" + from, ec)) {
                    fs::copy_file(env_.ProgramFolder + "/" + from, database, fs::copy_options::overwrite_existing, ec);
                    if (ec)
                        throw EWriteError("Cannot copy template database " + db + ": " + ec.message());
                }
            }
            // The new template's first run fills it (edit mode).
            TExportJob job;
            job.Data = env_.Data;
            job.TemplateFile = candidate;
            job.TemplateRun = true;
            job.EditTemplate = true;
            made = runExport(kExportFileTypes[fp ? exFlexPro : exExcel], job, -env_.Data->MaxPreTrigTime(),
                             env_.Data->MaxPostTrigTime());
            showOutcome(made);
        }
        SetDisplay();
    });
    return made;
}

void TRecallFrame::DelateTempLate(TExportKind mode)
{
    Guarded("RecallFrame.DelateTempLate", [&] {
        if (!RunsTemplate(mode))
            return;
        const std::string f = selectedFile(mode == TExportKind::FlexPro ? FpsFileListBox : ExcelFileListBox);
        if (f.empty())
            return;
        const std::string file = ScriptsFolder() + "/" + f;
        const char* section = mode == TExportKind::FlexPro ? "FlexPro" : "Excel";
        std::string db = TIniFile(file).ReadString(section, "DatabaseName", "");
        std::replace(db.begin(), db.end(), '\\', '/');
        std::error_code ec;
        if (!db.empty())
            fs::remove(env_.ProgramFolder + "/" + db, ec);
        fs::remove(file, ec);
        SetDisplay();
    });
}

} // namespace kv
