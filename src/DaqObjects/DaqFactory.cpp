#include "DaqObjects/DaqFactory.h"

#include <algorithm>
#include <vector>

#include "DaqObjects/NIScopeDaq.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/SpectrumPage.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "Objects/DataUnit.h"

namespace kv {

namespace {

std::unique_ptr<TCommonDaq> MakeSimulated(const TDaqContext& Context)
{
    auto d = std::make_unique<TScopeTestDaq>();
    d->DataSet = Context.DataSet;
    d->ChannelCount = 0;
    d->GetDeviceType();
    return d;
}

std::unique_ptr<TCommonDaq> MakeNational(const TDaqContext& Context)
{
    std::unique_ptr<TNiDaqAll> d;
    try {
        d = std::make_unique<TNiDaqAll>();
    } catch (...) {
        // Silent: without its board library the type has no driver, and no message.
        return nullptr;
    }
    d->BoardNumber = 1;
    d->InputMode = 2;
    d->OnShowMessage = Context.ShowMessage;
    d->DataSet = Context.DataSet;
    d->GetDeviceType();
    return d;
}

// M2i cards when they are enabled and found, else the older cards.
std::unique_ptr<TCommonDaq> MakeSpectrum(const TDaqContext& Context)
{
    if (Context.M2iEnabled) {
        auto m = std::make_unique<TSpectrumM2iDaq>(Context.SettingsFileName);
        m->OnShowMessage = Context.ShowMessage;
        if (m->LibraryVersion > 0) {
            m->DataSet = Context.DataSet;
            m->GetDeviceType();
            if (m->Found) {
                // Card 0 is the master card until Initiate chooses one.
                m->MasterCard = m->M2iCard(0);
                return m;
            }
        }
    }
    // No card library, or it found no card: its channels are freed before
    // the older cards are asked.
    if (TGData* data = Context.DataSet) {
        data->Groups.Clear();
        data->UsedChannels.Clear();
        data->Channels.ClearAndFree();
    }
    auto d = std::make_unique<TSpectrumDaq>(Context.SettingsFileName);
    d->OnShowMessage = Context.ShowMessage;
    d->DataSet = Context.DataSet;
    d->GetDeviceType();
    if (d->Found) d->MasterCard = d->SpecCard(0);
    return d;
}

std::unique_ptr<TCommonDaq> MakeNetworkClient(const TDaqContext& Context)
{
    auto c = std::make_unique<TTcpIpDaq>(Context.LiveData);
    c->GetDeviceType();
    return c;
}

std::vector<TDaqKind>& Kinds()
{
    static std::vector<TDaqKind> kinds{
        {kDaqSimulated, true, MakeSimulated, IsDriverOf<TScopeTestDaq>, "No\nhardware", false, SimulatedHardwarePage},
        {kDaqNational, true, MakeNational, IsDriverOf<TNiDaqAll>, "National\nInstruments", false, NiHardwarePage},
        {kDaqSpectrum, true, MakeSpectrum, IsDriverOf<TSpectrumM2iDaq, TSpectrumDaq>, "Spectrum\n+", false,
         SpectrumHardwarePage},
        {kDaqNetwork, false, MakeNetworkClient, IsDriverOf<TTcpIpDaq>, "TCP/IP\nClient", true, NetworkHardwarePage},
    };
    return kinds;
}

} // namespace

std::span<const TDaqKind> DaqKinds() { return Kinds(); }

void RegisterDaqKind(const TDaqKind& Kind)
{
    UnregisterDaqKind(Kind.Type);
    Kinds().push_back(Kind);
}

void UnregisterDaqKind(int32_t Type)
{
    std::erase_if(Kinds(), [Type](const TDaqKind& k) { return k.Type == Type; });
}

const TDaqKind* FindDaqKind(int32_t Type)
{
    for (const TDaqKind& k : Kinds())
        if (k.Type == Type) return &k;
    return nullptr;
}

std::unique_ptr<TCommonDaq> MakeDaq(int32_t Type, const TDaqContext& Context)
{
    const TDaqKind* k = FindDaqKind(Type);
    return k ? k->Make(Context) : nullptr;
}

std::unique_ptr<TCommonDaq> SelectDaq(int32_t Type, const TDaqContext& Context)
{
    const TDaqKind* k = FindDaqKind(Type);
    return k && k->Selectable ? k->Make(Context) : nullptr;
}

} // namespace kv
