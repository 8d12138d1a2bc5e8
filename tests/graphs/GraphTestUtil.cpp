#include "graphs/GraphTestUtil.h"

#include <cstring>

namespace kv::test {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_graphs";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
}

TestOwner::TestOwner() : trigger(nullptr)
{
    EnsureApp();
}

TestOwner::~TestOwner() = default;

TScopeChannelGroup* TestOwner::AddGroup(float pre, float post)
{
    auto* g = new TScopeChannelGroup();
    g->PreTrigTime = pre;
    g->PostTrigTime = post;
    data.AddGroup(g);   // the data set takes it
    return g;
}

TChannelData* TestOwner::AddChannel(TScopeChannelGroup* g, int32_t ringLength, int32_t infoCapacity,
                                    int32_t reducedCapacity, uint8_t dataType)
{
    static constexpr int kBytes[6] = {0, 1, 2, 2, 4, 4};
    auto b = std::make_unique<TBuffer>(ringLength * kBytes[dataType], infoCapacity, reducedCapacity);
    b->Reservemem();
    auto* ch = new TChannelData();
    ch->SetDataType(dataType);
    ch->ReserveMem(b.get());
    ch->DataSet = &data;
    ch->Group = g;
    ch->ID.Count = 2;
    ch->ID.V[1] = static_cast<uint16_t>(data.Channels.Count());
    ch->Name = "AI " + std::to_string(data.Channels.Count());
    ch->Used = 1;
    data.Channels.Add(ch);   // the data set owns its channels
    g->Add(ch);
    data.UpdateUsedChannels(false);
    buffers.push_back(std::move(b));
    return ch;
}

void FillRaw(TChannelData* ch, const std::vector<double>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * size_t(ch->BytesPerSample));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double s = samples[i];
        uint8_t* p = bytes.data() + i * size_t(ch->BytesPerSample);
        switch (ch->DataType) {
        case 1: { uint8_t v = uint8_t(s); std::memcpy(p, &v, 1); break; }
        case 2: { int16_t v = int16_t(s); std::memcpy(p, &v, 2); break; }
        case 3: { uint16_t v = uint16_t(s); std::memcpy(p, &v, 2); break; }
        case 4: { int32_t v = int32_t(s); std::memcpy(p, &v, 4); break; }
        default: { float v = float(s); std::memcpy(p, &v, 4); break; }
        }
    }
    ch->PutSamples(bytes.data(), static_cast<int32_t>(samples.size()));
}

void FillSummaries(TChannelData* ch, int level, const std::vector<TReducedRecord>& recs)
{
    auto& ring = level == 1 ? ch->Buffer->Info : ch->Buffer->Reduced;
    const int32_t cap = level == 1 ? ch->InfoCapacity : ch->ReducedCapacity;
    int32_t write = 0, count = 0;
    for (const auto& r : recs) {
        ring[size_t(write)] = r;
        ++write;
        if (count < cap)
            count = write;
        if (write == cap)
            write = 0;
    }
    (level == 1 ? ch->InfoWrite : ch->ReducedWrite).store(write);
    (level == 1 ? ch->InfoCount : ch->ReducedCount).store(count);
}

std::filesystem::path ArtifactPath(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / "kv_graph_artifacts";
    std::filesystem::create_directories(dir);
    return dir / name;
}

} // namespace kv::test
