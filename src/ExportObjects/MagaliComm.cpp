#include "ExportObjects/MagaliComm.h"

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <bit>

namespace kv {
namespace {

const char* const kDefaults[] = {
    "#MAG/fileCNF/rev04.00.00/fmtWA", "", "*NODE: HTS_BINAIRE", "*ATOM: VOIES", "*BEGIN_DEFAULT:",
    "*IDENT:", "*UNITE_X:", "*UNITE_Y:", "*X min: 0", "*X max: 0", "*Y min: 0", "*Y max: 0",
    "*type1: 0", "*type2: 0", "*TypeCVY: 0", "*B0: 0.0", "*B1: 1.0", "*B2: 0.0", "*B3: 0.0",
    "*B4: 0.0", "*B5: 0.0", "*B6: 0.0", "*CAPTEUR:", "*ACQUISE: 1", "*NUM: 1", "*FILENAME:",
    "*PREMIER_BLOC: 0", "*BLOC_R: 1024", "*BLOC_U: 1024", "*POS_FIRST_TRAME: 0", "*LONG_TRAME: 2",
    "*NB_TRAMES: 0", "*Format: 0x10000004L", "*POS_MOT: 0", "*NB_OCTETS: 2", "*NB_BIT: 0",
    "*INV_OCT: 0", "*INV_BIT: 0", "*POSITION_LSB: 0", "*ABSCISSE: 1", "*PERIODE_ECH: 1.0",
    "*VOIE_ABS: 0", "*BaseY: 4", "*A0: 0.0", "*A1: 1.0", "*C0: 0.0", "*C1: 1.0", "*B7: 0.0",
    "*B8: 0.0", "*END_DEFAULT:",
};

const std::string kQuote = "\"";

} // namespace

std::string TMagaliCommExport::BinFileName(const std::string& folder) const
{
    const std::string base = ChangeFileExtToNone(ExportFileName);
    return FolderCount == 1 ? base + ".bin" : base + "_" + folder + ".bin";
}

std::string TMagaliCommExport::ChangeCommaToDot(const std::string& text) const
{
    std::string s = text;
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

std::string TMagaliCommExport::PeriodText(int32_t sampleRate) const
{
    if (sampleRate <= 0)
        throw EZeroDivide("Floating point division by zero");
    // The period in extended precision, as 1/3 must give 18 threes.
    std::string s = FloatToStrF(1.0L / static_cast<long double>(sampleRate), TFloatFormat::ffFixed, 18, 18);
    while (s.size() >= 2 && s.back() == '0')
        s.pop_back();
    return ChangeCommaToDot(s);
}

TChannelGroup* TMagaliCommExport::FolderGroup() const
{
    if (DataSet == nullptr || FolderName.size() <= 4 || FolderName.compare(0, 4, "Data") != 0)
        return nullptr;
    int32_t g = 0;
    if (!TryStrToInt(FolderName.substr(4), g) || g < 0 || g >= DataSet->Groups.Count())
        return nullptr;
    return DataSet->Groups.GetGroup(g);
}

void TMagaliCommExport::StartExport(TGData* data)
{
    Guarded("MagaliComm.StartExport", [&] {
        DataSet = data;
        CnfFile.Create(ExportFileName);
        for (const char* line : kDefaults)
            CnfFile.WriteLine(line);
    });
}

void TMagaliCommExport::PrepareExport(int32_t groupCount) { FolderCount = groupCount; }

void TMagaliCommExport::StartDataFolder(const std::string& name)
{
    Guarded("MagaliComm.StartDataFolder", [&] {
        FolderName = name;
        ElementIndex = 0;
        BufferIndex = 0;
        BufferCount = 0;
        BinFile.Create(BinFileName(name));
    });
}

void TMagaliCommExport::StartXField(const std::string&, const std::string&) {}

void TMagaliCommExport::StartDataField(const std::string&, const std::string& unit)
{
    Guarded("MagaliComm.StartDataField", [&] {
        const int32_t k = ElementIndex;
        // Element names and the frame come from the folder's own channel
        // group, so that each data file is described by what it holds; the
        // list of used channels serves when the folder names no group.
        std::string ident;
        int32_t frameFields = 0;
        int32_t rate = DataSet != nullptr ? DataSet->SampleRate : 0;
        if (TChannelGroup* g = FolderGroup(); g != nullptr && k < g->StoredChannels.Count()) {
            ident = g->StoredChannels.GetChannel(k)->Name;
            frameFields = g->StoredChannels.Count();
            rate = g->GetSampleRate();
        } else if (DataSet != nullptr) {
            ident = DataSet->UsedChannels.GetChannel(k)->Name;
            frameFields = DataSet->UsedChannels.Count();
        } else {
            throw EListError("List index out of bounds (" + std::to_string(k) + ")");
        }
        const std::string period = PeriodText(rate);
        CnfFile.WriteLine("*ELEMENT:");
        CnfFile.WriteLine("*IDENT: " + kQuote + ident + kQuote);
        CnfFile.WriteLine("*UNITE_X: " + kQuote + "s" + kQuote);
        CnfFile.WriteLine("*UNITE_Y: " + kQuote + unit + kQuote);
        CnfFile.WriteLine("*TypeCVY: 0x10000001");
        CnfFile.WriteLine("*NUM: " + std::to_string(k));
        CnfFile.WriteLine("*FILENAME: " + kQuote + BinFileName(FolderName) + kQuote);
        CnfFile.WriteLine("*LONG_TRAME: " + std::to_string(4 * int64_t(frameFields)));
        CnfFile.WriteLine("*FORMAT: 268435504");
        CnfFile.WriteLine("*POS_MOT: " + std::to_string(4 * int64_t(k)));
        CnfFile.WriteLine("*NB_OCTETS: 4");
        CnfFile.WriteLine("*PERIODE_ECH: " + period);
        CnfFile.WriteLine("*FIN:");
        ElementIndex = k + 1;
    });
}

void TMagaliCommExport::EndHeader()
{
    // Not guarded: a write error here ends the export.
    CnfFile.WriteLine("*NULL");
}

void TMagaliCommExport::StartValue(double) {}

void TMagaliCommExport::FlushValues()
{
    static_assert(std::endian::native == std::endian::little);
    const int32_t n = BufferCount;
    BufferIndex = 0;
    BufferCount = 0;
    BinFile.Write(ValueBuffer.data(), size_t(n) * 4);
}

void TMagaliCommExport::WriteValue(float value)
{
    Guarded("MagaliComm.WriteValue", [&] {
        ValueBuffer[size_t(BufferIndex)] = value;
        ++BufferCount;
        if (BufferIndex >= 1023)
            FlushValues();
        else
            ++BufferIndex;
    });
}

void TMagaliCommExport::EndValue() {}

void TMagaliCommExport::EndDataBlock()
{
    // Not guarded: a write error here ends the export.
    if (BufferCount > 0) {
        FlushValues();
    } else {
        BufferIndex = 0;
        BufferCount = 0;
    }
}

void TMagaliCommExport::EndDataFolder()
{
    Guarded("MagaliComm.EndDataFolder", [&] { BinFile.Close(); });
}

void TMagaliCommExport::EndExport()
{
    Guarded("MagaliComm.EndExport", [&] { CnfFile.Close(); });
}

} // namespace kv
