#pragma once
// A recording stand-in for FlexPro's automation objects: calls are logged as
// lines, each signal keeps the sizes of its writes and its values, and the
// access helper can refuse a database as "older version" a number of times
// (a conversion through the application may cure it).
#include <memory>
#include <string>
#include <vector>

#include "ExportObjects/FlexProAutomation.h"
#include "platform/Exception.h"

namespace commtest {

struct FakeFlexProWorld {
    struct Signal {
        kv::TFlexProSignalArgs Args;
        std::vector<size_t> Writes;
        std::vector<float> Values;
        bool Flushed = false;
    };
    std::vector<std::string> Log;
    std::vector<std::shared_ptr<Signal>> Signals;
    int OldVersionRefusals = 0;    // GetDatabaseAccess raises while above 0
    bool ConversionCures = true;   // Databases.Open clears the refusals
    int HelpersCreated = 0;
    bool KeepValues = true;

    kv::TFlexProFactory Factory();
};

class FakeFlexProSignal : public kv::TFlexProSignal {
public:
    FakeFlexProSignal(FakeFlexProWorld& w, std::shared_ptr<FakeFlexProWorld::Signal> s) : world(w), sig(std::move(s)) {}
    void Write(std::vector<float>& chunk, kv::TFlexProNoValue&) override
    {
        sig->Writes.push_back(chunk.size());
        if (world.KeepValues)
            sig->Values.insert(sig->Values.end(), chunk.begin(), chunk.end());
    }
    void Flush() override
    {
        sig->Flushed = true;
        world.Log.push_back("Flush " + sig->Args.ObjectName);
    }
    FakeFlexProWorld& world;
    std::shared_ptr<FakeFlexProWorld::Signal> sig;
};

class FakeFlexProDatabase : public kv::TFlexProDatabase {
public:
    explicit FakeFlexProDatabase(FakeFlexProWorld& w) : world(w) {}
    void CreateFormula(kv::TFlexProFormula& f) override
    {
        world.Log.push_back("CreateFormula " + f.Name + " = " + f.Value + " [" + f.Unit + "] " + f.Folder + " " +
                            f.Creator + " " + std::to_string(f.Arg1) + std::to_string(f.Arg2) +
                            std::to_string(f.Arg3));
    }
    void CreateFolder(std::string& name, const std::string& parent, const std::string& comment,
                      bool overwrite) override
    {
        world.Log.push_back("CreateFolder " + name + " " + parent + " \"" + comment + "\" " +
                            (overwrite ? "true" : "false"));
    }
    std::shared_ptr<kv::TFlexProSignal> CreateSignal(kv::TFlexProSignalArgs& a) override
    {
        world.Log.push_back("CreateSignal " + a.ObjectName + " " + a.FolderPath + " " + a.FieldName + " [" +
                            a.FieldUnit + "] over " + a.XName + " [" + a.XUnit + "] " + a.DataKind + " " +
                            a.XKind + " " + a.Creator);
        auto s = std::make_shared<FakeFlexProWorld::Signal>();
        s->Args = a;
        world.Signals.push_back(s);
        return std::make_shared<FakeFlexProSignal>(world, s);
    }
    FakeFlexProWorld& world;
};

class FakeAccessHelper : public kv::TFlexProAccessHelper {
public:
    explicit FakeAccessHelper(FakeFlexProWorld& w) : world(w) {}
    std::shared_ptr<kv::TFlexProDatabase> GetDatabaseAccess(std::string& fileName, const std::string& text,
                                                            bool flag) override
    {
        world.Log.push_back("GetDatabaseAccess " + fileName + " \"" + text + "\" " + (flag ? "true" : "false"));
        if (world.OldVersionRefusals > 0) {
            --world.OldVersionRefusals;
            throw kv::Exception("older version");
        }
        return std::make_shared<FakeFlexProDatabase>(world);
    }
    FakeFlexProWorld& world;
};

class FakeFlexProApp : public kv::TFlexProApplication {
public:
    explicit FakeFlexProApp(FakeFlexProWorld& w) : world(w) {}
    void SetFileOpenDirectory(const std::string& f) override { world.Log.push_back("FileOpenDirectory := " + f); }
    void SetDisplayAlerts(bool on) override
    {
        world.Log.push_back(std::string("DisplayAlerts := ") + (on ? "true" : "false"));
    }
    void OpenDatabase(std::string& fileName, int32_t option) override
    {
        world.Log.push_back("Databases.Open " + fileName + " " + std::to_string(option));
        if (world.ConversionCures)
            world.OldVersionRefusals = 0;
    }
    void Quit(int32_t option) override { world.Log.push_back("Quit " + std::to_string(option)); }
    FakeFlexProWorld& world;
};

inline kv::TFlexProFactory FakeFlexProWorld::Factory()
{
    kv::TFlexProFactory f;
    f.CreateAccessHelper = [this]() -> std::shared_ptr<kv::TFlexProAccessHelper> {
        ++HelpersCreated;
        return std::make_shared<FakeAccessHelper>(*this);
    };
    f.CreateApplication = [this]() -> std::shared_ptr<kv::TFlexProApplication> {
        Log.push_back("create Flexpro.Application");
        return std::make_shared<FakeFlexProApp>(*this);
    };
    return f;
}

} // namespace commtest
