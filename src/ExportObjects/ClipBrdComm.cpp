#include "ExportObjects/ClipBrdComm.h"

#include <QClipboard>
#include <QGuiApplication>

#include "ExportObjects/TextFileComm.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace kv {

void PutTextOnClipboard(const std::string& text)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Exception("No clipboard available");
    // Plain ANSI text: what Windows-1252 cannot hold becomes "?".
    QGuiApplication::clipboard()->setText(QString::fromStdString(Cp1252ToUtf8(Utf8ToCp1252(text))));
}

TClipComm::TClipComm()
{
    SetClipboardText = PutTextOnClipboard;
}

void TClipComm::StartExport(TGData* data)
{
    Guarded("ClipComm.StartExport", [&] {
        const TStoreTypeLines st = StoreTypeLines(*data);
        ClipText = "Marlowin data file\r";
        ClipText += "FileName: " + SourceFileName + "\r";
        ClipText += "Start date/time:\t" + DateToStr(data->StartTime) + "\t" + TimeToStr(data->StartTime) + "\r";
        ClipText += "Sample rate: " + std::to_string(SampleRate) + " Hz\r";
        ClipText += "StoreType:\t" + st.StoreType + "\r";
        if (st.HasStart)
            ClipText += "Start trigger used:\t" + st.StartTrigger + "\r";
        if (st.HasStop)
            ClipText += "Stop trigger used:\t" + st.StopTrigger + "\r";
        ClipText += "\r";
        RateDigits = RateDigitsOf(SampleRate);
    });
}

void TClipComm::StartDataFolder(const std::string& name)
{
    Guarded("ClipComm.StartDataFolder", [&] {
        ClipText += name + "\t\r";
    });
}

void TClipComm::StartXField(const std::string& name, const std::string& unit)
{
    Guarded("ClipComm.StartXField", [&] {
        ClipText += name + " [" + unit + "]\t";
    });
}

void TClipComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("ClipComm.StartDataField", [&] {
        ClipText += name + " [" + unit + "]\t";
    });
}

void TClipComm::EndHeader()
{
    Guarded("ClipComm.EndHeader", [&] {
        ClipText += "\r";
    });
}

void TClipComm::StartValue(double x)
{
    Guarded("ClipComm.StartValue", [&] {
        AppendExportXText(RowText, x, RateDigits);
        RowText += '\t';
    });
}

void TClipComm::WriteValue(float value)
{
    Guarded("ClipComm.WriteValue", [&] {
        AppendExportValueText(RowText, value);
        RowText += '\t';
    });
}

void TClipComm::EndValue()
{
    Guarded("ClipComm.EndValue", [&] {
        // Taken out first, so that a failure does not grow the next row;
        // the row's buffer is used again for the next.
        row_.swap(RowText);
        RowText.clear();
        ClipText += row_;
        ClipText += '\r';
    });
}

void TClipComm::EndExport()
{
    Guarded("ClipComm.EndExport", [&] {
        if (!SetClipboardText)
            throw Exception("No clipboard available");
        SetClipboardText(ClipText);
    });
}

} // namespace kv
