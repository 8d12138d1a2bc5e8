#include "DaqObjects/ScopeDaq.h"

#include <algorithm>

#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

// ---- TScopeCard ------------------------------------------------------------

TScopeCard::TScopeCard(TScopeDaq* Owner) : TCommonCard(Owner), Driver(Owner) {}

void TScopeCard::GetCardName(std::string& Name) { Name.clear(); }

void TScopeCard::Initiate() { Progress.store(0); }

int32_t TScopeCard::GetCardState()
{
    std::lock_guard lock(StateLock);
    return State;
}

void TScopeCard::SetCardState(uint8_t S)
{
    std::lock_guard lock(StateLock);
    State = S;
}

// ---- TScopeDaq -------------------------------------------------------------

TScopeDaq::TScopeDaq() = default;

TScopeDaq::~TScopeDaq() = default;

void TScopeDaq::Initiate()
{
    TCommonDaq::Initiate();
    ActiveCards.clear();
}

void TScopeDaq::InitiateCards()
{
    EndThread();
    TScopeDaq::Initiate();
    OpenCards();
    for (int32_t i = 0; i < std::clamp<int32_t>(CardCount, 0, MaxCards); ++i) {
        TScopeCard* c = ScopeCard(i);
        if (!c) continue;
        c->Initiate();
        if (c->ActiveOnCard > 0) ActiveCards.push_back(c);
    }
    InitAcquisition();
    ReadBlock = 0;
    NewestBlock = 0;
}

void TScopeDaq::EndThread() {}
void TScopeDaq::OpenCards() {}
void TScopeDaq::InitAcquisition() {}

bool TScopeDaq::RecordingFinished() { return GetState() == csDone; }

bool TScopeDaq::CardShortOfItsRecord(std::string& Why) const
{
    for (TScopeCard* c : ActiveCards) {
        if (!c || c->Progress.load() >= 100) continue;
        Why = Format("Recording ended before its record was complete (card %d at %d %%)",
                     {int32_t(c->Index), int32_t(c->Progress.load())});
        return true;
    }
    return false;
}

TChannelGroup* TScopeDaq::CreateGroup(int32_t N)
{
    TChannelGroup* g = nullptr;
    Guarded("CommonDaq.CreateGroup", [&] {
        auto* group = new TScopeChannelGroup();
        AddChannelsTo(group, N);
        g = group;
    });
    return g;
}

TScopeCard* TScopeDaq::ScopeCard(int32_t I) const
{
    if (I < 0 || I >= MaxCards) return nullptr;
    return static_cast<TScopeCard*>(Cards[size_t(I)].get());
}

void TScopeDaq::SetCardRate(TScopeCard* /*Card*/)
{
    // No handler of its own: errors reach the caller.
    if (!DataSet) throw EDaqError("No data set for the card rates");
    const int32_t cards = std::clamp(int32_t(CardCount), int32_t(0), int32_t(MaxCards));
    // A request outside the card's range runs at the range's end (the card
    // has no rate beyond it), so the frame shows the adjusted rate.
    const auto inRange = [](const TScopeCard* c) {
        const int32_t req = c->Group->RequestedRate;
        const int32_t low = c->MinCardRate > 0 && req > 0 ? std::max(req, c->MinCardRate) : req;
        return c->MaxCardRate > 0 ? std::min(low, c->MaxCardRate) : low;
    };
    int32_t r = 0;
    for (int32_t i = 0; i < cards; ++i) {
        TScopeCard* c = ScopeCard(i);
        if (!c || !c->Group) continue;
        r = std::max(r, inRange(c));
    }
    DataSet->SampleRate = r;
    for (int32_t i = 0; i < cards; ++i) {
        TScopeCard* c = ScopeCard(i);
        if (!c || !c->Group) continue;
        const int32_t req = c->Group->RequestedRate;
        if (req <= 0) throw EDivByZero("Division by zero");
        // A group asking outside its card's range takes the range's end as
        // its request, and never runs faster than the card can: the
        // divider is never 0 and the group's rate R div divider stays within
        // MaxCardRate.
        const int32_t wanted = inRange(c);
        int32_t d = std::max(r / wanted, int32_t(1));
        if (c->MaxCardRate > 0) d = std::max(d, r / (c->MaxCardRate + 1) + 1);
        c->Group->SetDivider(d);
    }
}

int32_t TScopeDaq::GetCardRate(TScopeCard* Card)
{
    return Card ? Card->MaxCardRate : 0;
}

TScopeCard* TScopeDaq::GetCard(int32_t I)
{
    if (I < 0 || I >= int32_t(ActiveCards.size()))
        throw EListError(Format("List index out of bounds (%d)", {I}));
    return ActiveCards[size_t(I)];
}

TCardState TScopeDaq::GetState()
{
    try {
        if (ActiveCards.empty()) return csDone;
        int32_t s = csDone;
        for (TScopeCard* c : ActiveCards) s = std::min(s, c->GetCardState());
        return TCardState(s);
    } catch (...) {
        // Silent: a card whose state cannot be read counts as done.
        return csDone;
    }
}

} // namespace kv
