#pragma once
// What the FlexPro exporter uses of FlexPro's automation objects
// ("FlexPro.ProjectDatabaseAccessHelper" and, to convert an older database,
// "Flexpro.Application"): exactly these members. The fixed arguments of a
// call are the defaults of its argument record. This platform has no
// FlexPro: the backend reports the objects missing; tests drive a fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// The null value passed as the second argument of every Write.
struct TFlexProNoValue {};

class TFlexProSignal {
public:
    virtual ~TFlexProSignal() = default;
    // Appends the values to the signal.
    virtual void Write(std::vector<float>& chunk, TFlexProNoValue& noValue) = 0;
    virtual void Flush() = 0;
};

// CreateFormula(name, "\", true, four empty texts, unit, five empty texts,
// "Marlowin", 0, 1, 2, value).
struct TFlexProFormula {
    std::string Name;
    std::string Folder = "\\";
    bool Overwrite = true;
    std::string Texts1[4];
    std::string Unit;
    std::string Texts2[5];
    std::string Creator = "Marlowin";
    int32_t Arg1 = 0, Arg2 = 1, Arg3 = 2;
    std::string Value;
};

// CreateSignal(object name, folder path, true, "Data", field name, X name,
// "Samples", field unit, X unit, four empty texts, "Marlowin", "", 3, 3,
// 11, 0, 0, true, X start, X step).
struct TFlexProSignalArgs {
    std::string ObjectName;
    std::string FolderPath;
    bool Overwrite = true;
    std::string DataKind = "Data";
    std::string FieldName;
    std::string XName;
    std::string XKind = "Samples";
    std::string FieldUnit;
    std::string XUnit;
    std::string Texts[4];
    std::string Creator = "Marlowin";
    std::string Text5;
    int32_t Arg1 = 3, Arg2 = 3, Arg3 = 11, Arg4 = 0, Arg5 = 0;
    bool Flag = true;
    double XStart = 0.0;   // ms
    double XStep = 0.0;    // ms
};

class TFlexProDatabase {
public:
    virtual ~TFlexProDatabase() = default;
    virtual void CreateFormula(TFlexProFormula& f) = 0;
    // CreateFolder(name, "\", "", true).
    virtual void CreateFolder(std::string& name, const std::string& parent, const std::string& comment,
                              bool overwrite) = 0;
    virtual std::shared_ptr<TFlexProSignal> CreateSignal(TFlexProSignalArgs& a) = 0;
};

class TFlexProAccessHelper {
public:
    virtual ~TFlexProAccessHelper() = default;
    // GetDatabaseAccess(file name, "", true); raises on a database of an
    // older FlexPro version.
    virtual std::shared_ptr<TFlexProDatabase> GetDatabaseAccess(std::string& fileName, const std::string& text,
                                                                bool flag) = 0;
};

class TFlexProApplication {
public:
    virtual ~TFlexProApplication() = default;
    virtual void SetFileOpenDirectory(const std::string& folder) = 0;
    virtual void SetDisplayAlerts(bool on) = 0;
    // Databases.Open(file name, option).
    virtual void OpenDatabase(std::string& fileName, int32_t option) = 0;
    virtual void Quit(int32_t option) = 0;
};

struct TFlexProFactory {
    std::function<std::shared_ptr<TFlexProAccessHelper>()> CreateAccessHelper;
    std::function<std::shared_ptr<TFlexProApplication>()> CreateApplication;
    // FlexPro is there to be reached (false for this platform's backend).
    bool Present = true;
};

// This platform's backend: both creations raise, there is no FlexPro.
TFlexProFactory PlatformFlexProFactory();
void BindFlexProFactory(const TFlexProFactory& factory);
const TFlexProFactory& FlexProFactory();
// Whether FlexPro can be reached here at all, without reaching it.
bool FlexProAvailable();

} // namespace kv
