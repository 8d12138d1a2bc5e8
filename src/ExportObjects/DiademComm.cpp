#include "ExportObjects/DiademComm.h"

#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kv {

TDiademComm::TDiademComm() : Clock([] { return Now(); }) {}

std::string TDiademComm::BlockFileName(const std::string& folder) const
{
    return ChangeFileExtToNone(ExportFileName) + "_" + folder + ".blk";
}

void TDiademComm::StartExport(TGData* data)
{
    Guarded("DiademComm.StartExport", [&] {
        DataSet = data;
        HeaderFile.Create(ExportFileName);
        HeaderFile.WriteLine("DIAEXTENDED {@:ENGLISH");
        HeaderFile.WriteLine("");
        HeaderFile.WriteLine("#BEGINGLOBALHEADER");
        HeaderFile.WriteLine("  1,WINDOWS");
        HeaderFile.WriteLine("  2,@R:200");
        if (data != nullptr) {
            HeaderFile.WriteLine("102,File name: " + DataFileName(*data));
            HeaderFile.WriteLine("102,Start date/time: " + DateToStr(data->StartTime) + " " +
                                 TimeToStr(data->StartTime));
        } else {
            HeaderFile.WriteLine("102,File name: ");
            HeaderFile.WriteLine("102,Start date/time: ");
        }
        HeaderFile.WriteLine("102,Sample rate: " + std::to_string(SampleRate) + " Hz");
        TStoreTriggers t;
        if (data != nullptr)
            t = ChooseStoreTriggers(*data);
        HeaderFile.WriteLine(t.Dynamic ? "102,StoreType: dynamic" : "102,StoreType: static");
        if (t.StartTrigger != nullptr)
            HeaderFile.WriteLine("102,Start trigger used: " + t.StartTrigger->TriggerDescription());
        if (t.StopTrigger != nullptr)
            HeaderFile.WriteLine("102,Stop trigger used: " + t.StopTrigger->TriggerDescription());
        HeaderFile.WriteLine("103,Marlowin");
        const TDateTime now = Clock();
        HeaderFile.WriteLine("104," + DateToStr(now));
        HeaderFile.WriteLine("105," + TimeToStr(now));
        HeaderFile.WriteLine("110,#dd.mm.yyyy hh:nn:ss");
        HeaderFile.WriteLine("#ENDGLOBALHEADER");
    });
}

void TDiademComm::PrepareExport(int32_t) {}

void TDiademComm::StartDataFolder(const std::string& name)
{
    Guarded("DiademComm.StartDataFolder", [&] {
        FolderName = name;
        ChannelNumber = 0;
        BlockFile.Create(BlockFileName(name));
    });
}

void TDiademComm::StartXField(const std::string& name, const std::string& unit)
{
    Guarded("DiademComm.StartXField", [&] {
        // The increment always with a point; only this text is affected.
        std::string delta = ExportGeneral(XDelta, 7, 0);
        std::replace(delta.begin(), delta.end(), DecimalSeparator(), '.');
        HeaderFile.WriteLine("");
        HeaderFile.WriteLine("#BEGINCHANNELHEADER");
        HeaderFile.WriteLine("200," + name);
        HeaderFile.WriteLine("201," + FolderName);
        HeaderFile.WriteLine("202," + unit);
        HeaderFile.WriteLine("210,IMPLICIT");
        HeaderFile.WriteLine("220," + std::to_string(SampleCount));
        HeaderFile.WriteLine("240,0");
        HeaderFile.WriteLine("241," + delta);
        HeaderFile.WriteLine("253,increasing");
        HeaderFile.WriteLine("260,Numeric");
        HeaderFile.WriteLine("#ENDCHANNELHEADER");
    });
}

void TDiademComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("DiademComm.StartDataField", [&] {
        ++ChannelNumber;
        HeaderFile.WriteLine("");
        HeaderFile.WriteLine("#BEGINCHANNELHEADER");
        HeaderFile.WriteLine("200," + name);
        HeaderFile.WriteLine("201," + FolderName);
        HeaderFile.WriteLine("202," + unit);
        HeaderFile.WriteLine("210,EXPLICIT");
        HeaderFile.WriteLine("211," + BlockFileName(FolderName));
        HeaderFile.WriteLine("213,BLOCK");
        HeaderFile.WriteLine("214,REAL32");
        HeaderFile.WriteLine("220," + std::to_string(SampleCount));
        HeaderFile.WriteLine("221," + std::to_string(ChannelNumber));
        HeaderFile.WriteLine("253,not calculated");
        HeaderFile.WriteLine("260,Numeric");
        HeaderFile.WriteLine("#ENDCHANNELHEADER");
    });
}

void TDiademComm::EndHeader() {}

void TDiademComm::StartValue(double) {}

void TDiademComm::WriteValue(float value)
{
    Guarded("DiademComm.WriteValue", [&] {
        static_assert(std::endian::native == std::endian::little);
        BlockFile.Write(&value, 4);
    });
}

void TDiademComm::EndValue() {}

void TDiademComm::EndDataBlock() {}

void TDiademComm::EndDataFolder()
{
    Guarded("DiademComm.EndDataFolder", [&] { BlockFile.Close(); });
}

void TDiademComm::EndExport()
{
    Guarded("DiademComm.EndExport", [&] { HeaderFile.Close(); });
}

} // namespace kv
