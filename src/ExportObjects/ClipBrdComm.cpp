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
    try {
        SetClipboardText = PutTextOnClipboard;
    } catch (...) {
        ReportCurrentException("ClipComm.Create");
    }
}

void TClipComm::StartExport(TGData* data)
{
    try {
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
    } catch (...) {
        ReportCurrentException("ClipComm.StartExport");
    }
}

void TClipComm::StartDataFolder(const std::string& name)
{
    try {
        ClipText += name + "\t\r";
    } catch (...) {
        ReportCurrentException("ClipComm.StartDataFolder");
    }
}

void TClipComm::StartXField(const std::string& name, const std::string& unit)
{
    try {
        ClipText += name + " [" + unit + "]\t";
    } catch (...) {
        ReportCurrentException("ClipComm.StartXField");
    }
}

void TClipComm::StartDataField(const std::string& name, const std::string& unit)
{
    try {
        ClipText += name + " [" + unit + "]\t";
    } catch (...) {
        ReportCurrentException("ClipComm.StartDataField");
    }
}

void TClipComm::EndHeader()
{
    try {
        ClipText += "\r";
    } catch (...) {
        ReportCurrentException("ClipComm.EndHeader");
    }
}

void TClipComm::StartValue(double x)
{
    try {
        RowText += ExportXText(x, RateDigits) + "\t";
    } catch (...) {
        ReportCurrentException("ClipComm.StartValue");
    }
}

void TClipComm::WriteValue(float value)
{
    try {
        RowText += ExportValueText(value) + "\t";
    } catch (...) {
        ReportCurrentException("ClipComm.WriteValue");
    }
}

void TClipComm::EndValue()
{
    try {
        RowText += "\r";
        ClipText += RowText;
        RowText.clear();
    } catch (...) {
        RowText.clear();
        ReportCurrentException("ClipComm.EndValue");
    }
}

void TClipComm::EndExport()
{
    try {
        if (!SetClipboardText)
            throw Exception("No clipboard available");
        SetClipboardText(ClipText);
    } catch (...) {
        ReportCurrentException("ClipComm.EndExport");
    }
}

} // namespace kv
