#pragma once
// Clipboard export: the text layout of the text exporter with a shorter
// header, a tab after every cell and a carriage return alone at each line
// end, collected in memory and put on the clipboard at the end.
#include <cstdint>
#include <functional>
#include <string>

#include "ExportObjects/CommObject.h"

namespace kv {

// Replaces the application clipboard's contents by the text as plain ANSI
// text; raises when the program has no clipboard (no GUI application).
void PutTextOnClipboard(const std::string& text);

class TClipComm : public TExportObject {
public:
    TClipComm();

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t) override {}
    void StartDataFolder(const std::string& name) override;
    void StartXField(const std::string& name, const std::string& unit) override;
    void StartDataField(const std::string& name, const std::string& unit) override;
    void EndHeader() override;
    void StartValue(double x) override;
    void WriteValue(float value) override;
    void EndValue() override;
    void EndDataBlock() override {}
    void EndDataFolder() override {}
    void EndExport() override;

    int32_t RateDigits = 1;
    std::string ClipText;
    std::string RowText;

    // Replaces the clipboard's contents by the text (default: the
    // application's QClipboard; raises when there is none).
    std::function<void(const std::string& text)> SetClipboardText;

private:
    std::string row_;   // the row being added
};

} // namespace kv
