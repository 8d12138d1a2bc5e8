#pragma once
// The channel setup form as the main window opens it: the bus master on the
// simulated rack, the simulated card with its data set, and a form whose
// dialogs a test answers. The card sees a constant input that a test sets
// (in card volts), read anew for every block, so that a module's range can
// act on it; it counts its restarts. The clock is the test's, and the form's
// waits move it instead of sleeping.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/DaqRig.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/bus/BusFixture.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/forms/SimAmplifiers.h"
#include "support/TestSupport.h"

namespace kvtest {

// The simulated card with a constant input instead of its test signals.
class ConstantCard : public kv::TScopeTestDaq {
public:
    std::function<double()> Level = [] { return 0.0; };   // card volts
    bool Constant = true;   // false: the card's own test signals
    int Initiates = 0;
    int Clears = 0;
    int Fetches = 0;
    float LastTest = -1.0f;   // the test output last set

    void Initiate() override
    {
        ++Initiates;
        kv::TScopeTestDaq::Initiate();
        Apply();
    }
    void Clear() override
    {
        ++Clears;
        kv::TScopeTestDaq::Clear();
    }
    void UpdateTest(float volts) override { LastTest = volts; }
    void GetMonitorData() override
    {
        ++Fetches;
        Apply();
        kv::TScopeTestDaq::GetMonitorData();
    }

    // The constant input in place of the sine and its random term.
    void MakeSamples(int k, int32_t j0, int32_t count, double div, int32_t split, int32_t low, int32_t high,
                     int16_t* out) override
    {
        if (!Constant) {
            kv::TScopeTestDaq::MakeSamples(k, j0, count, div, split, low, high, out);
            return;
        }
        for (int32_t j = 0; j < count; ++j)
            out[j] = static_cast<int16_t>(std::clamp(counts_ + (j0 + j < split ? low : high), -32768.0, 32767.0));
    }

private:
    void Apply()
    {
        if (Constant)
            counts_ = std::round(Level() / 10.0 * 65535.0);
    }
    double counts_ = 0.0;
};

struct CardRig {
    CardRig() : pool(800000, 5000, 5000)
    {
        current = &data;
        kv::BindDataGlobals({&current, nullptr, nullptr, {}});
        data.Pool = &pool;
        data.BlockSize = 1000;
        daq.DataSet = &data;
        daq.GetDeviceType();
        pool.ResetBuffers();
        data.Channels.ReserveBuffers(pool);
        for (kv::TChannelData* c : data.Channels)
            c->Used = 0;
        data.Channels[0]->Used = 1;
        data.UpdateUsedChannels(false);
        // As the driver selection leaves them.
        for (int i = 0; i < data.Channels.Count(); ++i) {
            data.Channels[i]->Index = static_cast<int16_t>(i);
            data.Channels[i]->FullScale = 65536;
            data.Channels[i]->GetModule()->ChannelNumber = i;
        }
        daq.Initiate();
        daq.Initiates = 0;
    }
    ~CardRig()
    {
        daq.Clear();
        kv::BindDataGlobals({});
    }
    kv::TChannelData* Channel(int i) const { return data.Channels[i]; }

    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
    ConstantCard daq;
};

// Answers the form's dialogs from queues and keeps what they asked.
struct DialogHook {
    std::deque<int> answers;
    std::deque<std::string> inputs;
    std::vector<std::string> asked;
    std::vector<std::string> prompts;

    void Install(kv::TChannelSetupLogic& L)
    {
        L.Dialogs.MessageBox = [this](kv::TChannelSetupDialogs::TKind, const std::string& text, const std::string&) {
            asked.push_back(text);
            if (answers.empty())
                return static_cast<int>(kv::TChannelSetupDialogs::mrOk);
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        L.Dialogs.InputBox = [this](const std::string& caption, const std::string&, const std::string& def) {
            prompts.push_back(caption + "|" + def);
            if (inputs.empty())
                return def;
            std::string s = inputs.front();
            inputs.pop_front();
            return s;
        };
        L.Dialogs.ChooseColor = [](kv::TColor& c) {
            c = 0x00FF00;
            return true;
        };
    }
};

class SetupFormTest : public BusFixture {
protected:
    void SetUp() override
    {
        WidgetApp();
        kv::SetDecimalSeparator('.');
        BusFixture::SetUp();
        rig = std::make_unique<CardRig>();
        amps = std::make_unique<SimAmplifiers>(rack);
        form = std::make_unique<kv::TChannelSetupForm>();
        kv::TChannelSetupLogic& L = form->Logic();
        dialogs.Install(L);
        L.View.Sleep = [this](int ms) { clock.AddMs(ms); };
        bus.DriverSource = [d = &rig->daq]() -> kv::TCommonDaq* { return d; };
        form->SetModules(&bus);
        form->SetDriverSource([d = &rig->daq]() -> kv::TCommonDaq* { return d; });
    }
    void TearDown() override
    {
        if (form && form->isVisible())
            form->hide();
        form.reset();
        amps.reset();
        rig.reset();
        BusFixture::TearDown();
    }

    // Opens the form for channel i as the main window does (not modal, so
    // the test can work it).
    void Open(int i, const kv::TChannelSetupEnvironment& env = {})
    {
        form->SetChannel(rig->Channel(i));
        form->SetEnvironment(env);
        form->Initiate();
        form->show();
    }
    // One tick of the live value after 100 ms: one new block.
    void Tick(int n = 1)
    {
        for (int k = 0; k < n; ++k) {
            clock.AddMs(100);
            form->DaqTimerTick();
        }
    }
    template <class T> T* W(const char* name) { return dynamic_cast<T*>(form->Control(name)); }

    // A choice from a list, as the user makes it: the list opened, the entry
    // highlighted and taken with Enter.
    void Choose(const char* name, int index)
    {
        auto* box = W<QComboBox>(name);
        ASSERT_NE(box, nullptr) << name;
        ASSERT_LT(index, box->count()) << name;
        box->showPopup();
        QAbstractItemView* view = box->view();
        view->setCurrentIndex(view->model()->index(index, box->modelColumn(), view->rootIndex()));
        QTest::keyClick(view, Qt::Key_Return);
        if (view->isVisible())
            box->hidePopup();
    }
    // Types into an edit or the edit field of a combo box, then presses a key.
    void Type(const char* name, const std::string& text, Qt::Key end = Qt::Key_unknown, bool clear = true)
    {
        QWidget* w = form->Control(name);
        ASSERT_NE(w, nullptr) << name;
        QLineEdit* le = dynamic_cast<QLineEdit*>(w);
        if (auto* box = dynamic_cast<QComboBox*>(w))
            le = box->lineEdit();
        ASSERT_NE(le, nullptr) << name;
        if (clear) {
            le->setFocus();
            le->selectAll();
            QTest::keyClick(le, Qt::Key_Backspace);
        }
        QTest::keyClicks(le, QString::fromStdString(text));
        if (end != Qt::Key_unknown)
            QTest::keyClick(le, end);
    }
    void Click(const char* name)
    {
        QWidget* w = form->Control(name);
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // The commands of the rack log after position from.
    std::vector<std::string> LogFrom(size_t from)
    {
        std::vector<std::string> log = rack.Log();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
    }
    // Settings commands ("##" AA RR FF ...) in a log.
    static std::vector<std::string> Settings(const std::vector<std::string>& log)
    {
        std::vector<std::string> s;
        auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
        for (const std::string& c : log)
            if (c.size() >= 8 && c.rfind("##", 0) == 0 && hex(c[4]) && hex(c[5]) && hex(c[6]) && hex(c[7]))
                s.push_back(c);
        return s;
    }

    ManualClock clock;
    std::unique_ptr<CardRig> rig;
    std::unique_ptr<SimAmplifiers> amps;
    std::unique_ptr<kv::TChannelSetupForm> form;
    DialogHook dialogs;
};

} // namespace kvtest
