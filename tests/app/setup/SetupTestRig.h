/*
 * Keeps one small setup in memory and moves it through the setup container for tests. Streams()
 * ties each part to callbacks that write, check and apply it, and Save, Load and State all go
 * through that list, so State() is a byte-for-byte picture of what a saved file would carry. SetA
 * and SetB give the same fields different values: a test saves one state, switches to the other,
 * loads, and compares State() with the text it kept. The order of the list is also the order in
 * which the parts are stored and applied.
 */
#pragma once
// A small setup of every part a setup file holds (data set, trigger, a
// display-frame record, general settings, math list) over the real
// streams, and what they hold written out for comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "app/setup/SetupFiles.h"
#include "modules/records/DaqModules.h"
#include "platform/Exception.h"
#include "recall/FileNameData.h"
#include "support/Files.h"

namespace setuptest {

using namespace kv;
namespace fs = std::filesystem;

inline std::string Bytes(TMemoryStream64& m) { return {reinterpret_cast<const char*>(m.Memory()), size_t(m.Size())}; }

using kvtest::ReadAll;

// The math list's block as its owner writes it.
inline void WriteMathList(TStream64& s, const TMathList& list)
{
    WriteSectionStart(s, "MsrMth");
    s.WriteValue<int32_t>(1);
    s.WriteValue<int32_t>(int32_t(list.size()));
    // The kind byte stands ahead of each item, outside the item's own data, so a reader knows what
    // follows before it loads it.
    for (const auto& item : list) {
        s.WriteValue<uint8_t>(item->ItemType);
        item->SaveToStream(s);
    }
    WriteSectionEnd(s, "MsrMth");
}

class SetupRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test programs that run side by side out of each
        // other's folders. Remains of an earlier run under the same name are removed first.
        Dir = fs::temp_directory_path() /
              ("kv_setupfiles_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Data.Pool = &Pool;
        auto* g = new TScopeChannelGroup;
        for (int i = 0; i < 4; ++i) g->Add(new TChannelData);
        Data.AddGroup(g);
        Data.Channels.ReserveBuffers(Pool);
        Data.UpdateUsedChannels(false);
        Math.push_back(std::make_unique<TScopeMathCalc>());
        Math.push_back(std::make_unique<TScopeFormulaCalc>());
    }
    void TearDown() override { fs::remove_all(Dir); }

    // A setup with values that differ from the defaults in every part.
    void SetA()
    {
        for (int i = 0; i < 4; ++i) {
            Data.Channels[i]->Name = "Motor " + std::to_string(i);
            // Channel 2 is the only unused one, while SetB uses all four, so a lost Used flag
            // shows in the comparison.
            Data.Channels[i]->Used = i != 2;
        }
        static_cast<TScopeChannelGroup*>(Data.Groups[0])->PreTrigTime = 120.0f;
        Trigger.Source = 2;
        Trigger.Mode = 3;
        Trigger.Level1 = 1.5f;
        Trigger.Direction = 1;
        AutoRearm = 1;
        Naming.MultiFile = true;
        Naming.UseDate = true;
        Naming.StartName = "Run";
        Frame = "frame A";
        Math[0]->Name = "Peak";
    }
    void SetB()
    {
        for (int i = 0; i < 4; ++i) {
            Data.Channels[i]->Name = "other";
            Data.Channels[i]->Used = 1;
        }
        static_cast<TScopeChannelGroup*>(Data.Groups[0])->PreTrigTime = 500.0f;
        Trigger.Source = 0;
        Trigger.Mode = 1;
        Trigger.Level1 = 0.0f;
        Trigger.Direction = 0;
        AutoRearm = 0;
        Naming.MultiFile = false;
        Naming.UseDate = false;
        Naming.StartName = "DATA";
        Frame = "frame B";
        Math[0]->Name = "Other";
    }

    // Built anew on each call. The frame and math callbacks hold this, so a returned list must not
    // outlive the fixture.
    std::vector<TSetupStream> Streams()
    {
        std::vector<TSetupStream> v{ChannelSetupStream(Data), TriggerStream(Trigger)};
        TSetupStream frame;
        frame.Name = "D_SCOPE";
        frame.Write = [this](TStream64& s) {
            WriteSectionStart(s, "DSco01");
            WriteStringToStream64(s, Frame);
            WriteSectionEnd(s, "DSco01");
        };
        // Reads into a local text and leaves Frame alone, so a damaged record is refused while the
        // setup is still untouched.
        frame.Check = [](TStream64& s) {
            std::string t;
            if (!FindSectionStart(s, "DSco01")) throw EReadError("Frame record missing");
            ReadStringFromStream64(s, t);
            if (!FindSectionEnd(s, "DSco01")) throw EReadError("Frame record truncated");
        };
        frame.Apply = [this](TStream64& s) {
            FindSectionStart(s, "DSco01");
            ReadStringFromStream64(s, Frame);
            // The error comes after Frame was overwritten, so a load that fails here leaves a
            // half-applied setup to be put back.
            if (FailFrameApply) throw EReadError("frame apply failed");
        };
        v.push_back(frame);
        v.push_back(SettingsStream(AutoRearm, Naming));
        TSetupStream math;
        math.Name = "MEASMATH";
        math.Write = [this](TStream64& s) { WriteMathList(s, Math); };
        math.Check = CheckMsrMth;
        // Reads past version and count and loads the first item only, which is enough because SetA
        // and SetB change no other math item.
        math.Apply = [this](TStream64& s) {
            FindSectionStart(s, "MsrMth");
            int32_t version = 0, n = 0;
            s.ReadValue(version);
            s.ReadValue(n);
            uint8_t kind = 0;
            s.ReadValue(kind);
            Math[0]->LoadFromStream(s);
        };
        v.push_back(math);
        return v;
    }

    // Everything the streams hold, as their writers put it.
    std::string State()
    {
        std::string all;
        for (const TSetupStream& s : Streams()) {
            TMemoryStream64 m;
            s.Write(m);
            all += s.Name + ":" + Bytes(m);
        }
        return all;
    }

    std::string Save(const std::string& name = "Motor.KVs")
    {
        const std::string path = (Dir / name).string();
        WriteSetupContainer(path, Streams());
        return path;
    }
    // The callback counts the loads that got past their checks; a refused load leaves
    // BeforeApplyRuns as it was.
    void Load(const std::string& path) { ReadSetupContainer(path, Streams(), [this] { ++BeforeApplyRuns; }); }

    fs::path Dir;
    TBufferManager Pool{4000, 10, 10};
    TScopeData Data;
    TTrigger Trigger;
    uint8_t AutoRearm = 0;
    TFileNameData Naming;
    std::string Frame;
    TMathList Math;
    bool FailFrameApply = false;
    int BeforeApplyRuns = 0;
};

} // namespace setuptest
