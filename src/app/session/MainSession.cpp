#include "app/session/MainSession.h"

#include <filesystem>

#include "Objects/Streams.h"
#include "app/settings/MainSettings.h"
#include "app/settings/ProgramPlaces.h"
#include "platform/FolderFiles.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

TMainSession::TMainSession() = default;
TMainSession::~TMainSession() = default;

void TMainSession::SetDataSets(TScopeData* live, TScopeData* analysed)
{
    live_ = live;
    analysed_ = analysed;
    Data = live;
}

void TMainSession::SelectDataSet(bool live)
{
    Data = live ? live_ : analysed_;
    emit DataSetChanged();
}

void TMainSession::SetMainMode(TMainMode mode)
{
    if (mode == MainMode) return;
    MainMode = mode;
    emit ModeChanged();
}

void TMainSession::SetMeasurePage(int32_t page)
{
    if (page == MeasurePage) return;
    MeasurePage = page;
    emit PageChanged(TMainMode::Measure);
}

void TMainSession::SetAnalysePage(int32_t page)
{
    if (page == AnalysePage) return;
    AnalysePage = page;
    emit PageChanged(TMainMode::Analyse);
}

void TMainSession::TakeCommandLine()
{
    IniFileName = ProgramFolder + "/Setup.ini";
    SiblingIniFileName = ProgramFolder + "/Setup6.ini";
    const TCommandLine cl = ParseCommandLine(StartArgs);
    if (!cl.SettingsFile.empty()) IniFileName = cl.SettingsFile;
    StartSetupName = cl.StartSetup;
    CommandLinePort = cl.RemotePort;
    for (const std::string& p : cl.Problems) StartNotes.push_back(p);
}

std::string TMainSession::SettingsFileProblem() const
{
    if (!FileExists(IniFileName)) return {};
    const std::string why = kv::SettingsFileProblem(TIniFile(IniFileName).Contents());
    if (why.empty()) return {};
    return Format("Settings file %s cannot be read as settings (%s); the defaults are used", {IniFileName, why});
}

void TMainSession::MakeProgramFolders() const
{
    for (const char* sub : {"/Data", "/Setups", "/Scripts", "/Backgrounds"}) {
        std::error_code ec;
        fs::create_directory(ProgramFolder + sub, ec);
    }
}

std::string TMainSession::TakeDataFolder(const std::string& setting)
{
    std::string folder = setting;
    for (char& c : folder)
        if (c == '\\') c = '/';
    std::string problem;
    if (!DirectoryExists(folder)) {
        folder = ProgramFolder + "/Data";
    } else if (const std::string why = FolderCannotHoldFiles(folder); !why.empty()) {
        // As a missing folder: the program folder's, but said.
        problem = Format("%s: [General] DataDir = \"%s\" cannot hold files (%s); %s is used",
                         {IniFileName, CutText(folder, kMaxQuotedValue), why, ProgramFolder + "/Data"});
        folder = ProgramFolder + "/Data";
    }
    SetDataFolder(folder);
    return problem;
}

void TMainSession::SetDataFolder(const std::string& folder)
{
    DataDir = folder;
    if (DataDir.empty() || DataDir.back() != '/') DataDir += "/";
}

int32_t TMainSession::ModePage() const
{
    if (MainMode == TMainMode::Measure) return MeasurePage;
    if (MainMode == TMainMode::Analyse) return AnalysePage;
    return 0;
}

bool TMainSession::PageButtonDown(int32_t buttonTag) const
{
    const int32_t page = ModePage();
    const int32_t own = buttonTag == 1 && MainMode == TMainMode::Analyse ? 12 : buttonTag;
    return page != 0 && page == own;
}

} // namespace kv
