// Crafted "MsrMth" blocks (every cut and single-byte change of a good one)
// are read or refused, never read out of bounds; run under the sanitizers.
#include <gtest/gtest.h>

#include "Objects/Streams.h"
#include "app/commands/CommandsTestUtil.h"
#include "app/commands/MathListUnit.h"
#include "platform/Exception.h"

using namespace kv;

// Feeds the block reader every prefix of a good block and three replacement values for each of its
// bytes. All attempts share one model, so each starts from the list the one before it left.
TEST(MsrMthCrafted, EveryCutAndEveryChangedByteIsReadOrRefused)
{
    kvtest::DataSetRig rig(3);
    TMathList list;
    int32_t counter = 0;
    TMathListModel model(list, counter);
    model.ResetMathList();
    static_cast<TScopeMathCalc*>(list[0].get())->SetChannel(rig.data.Channels[2]);
    static_cast<TScopeFormulaCalc*>(model.AddItem(2))->Formula = "'AI 2 Frequency'*2";
    TMemoryStream64 good;
    model.WriteMsrMth(good);
    const std::vector<uint8_t> bytes(good.Memory(), good.Memory() + good.Size());
    const auto attempt = [&](const std::vector<uint8_t>& b) {
        TMemoryStream64 s;
        // An empty vector may have no data pointer, so nothing is written for the cut of length
        // zero.
        if (!b.empty())
            s.WriteBuffer(b.data(), int32_t(b.size()));
        s.SetPosition(0);
        try {
            model.ReadMsrMth(&s, &rig.data);
        } catch (const Exception&) {
        }
        // Read or refused, the list must keep at least one item.
        ASSERT_FALSE(list.empty());
    };
    for (size_t n = 0; n <= bytes.size(); ++n)
        attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
    for (size_t i = 0; i < bytes.size(); ++i)
        for (uint8_t v : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
            std::vector<uint8_t> b = bytes;
            b[i] = v;
            attempt(b);
        }
}
