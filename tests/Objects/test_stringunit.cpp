// Message table: positions, keys and texts as the rest of the program relies
// on them. The tables below are kept apart from the table in the source, so
// a slipped entry shows up here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "Objects/StringUnit.h"
#include "platform/Exception.h"

namespace kv {
namespace {

struct PosKey {
    int Pos;
    const char* Key;
};

struct PosText {
    int Pos;
    const char* Text;
};

// Every listed position with its key (the unlisted positions are free).
const PosKey kKeys[] = {
    {0, "NoChannelSelected"}, {1, "AnalyseMode"}, {2, "UnableToConnect"},
    {3, "UnableToTransferSetup"}, {4, "TrigTimeLowered"}, {5, "Database"}, {6, "Datafile"},
    {7, "Setup"}, {8, "CantStartServer"}, {9, "FileExistsOverwrite?"}, {10, "RMXModulesReset"},
    {11, "Arm"}, {12, "Store"}, {13, "Pause"}, {14, "Trig"}, {15, "PrinterError"},
    {16, "DataStored"}, {17, "Address"}, {18, "ModuleType"}, {19, "RmxDelay"}, {20, "RmxAveDelay"},
    {21, "RmxMaxDelay"}, {22, "RmxNoResponses"}, {23, "ChannelNameInSetup"}, {24, "ChannelUsed"},
    {25, "ChannelUnused"}, {26, "SampleRateAdjusted"}, {27, "DBConnect"}, {28, "DBCreate"},
    {29, "DBDisconnect"}, {30, "CalcAveSpectrums"}, {31, "StoredSpectrums"}, {32, "TrigArmLevel"},
    {33, "TrigRearmLevel"}, {34, "TrigLevel1"}, {35, "TrigLevel2"}, {36, "TrigSlope"},
    {37, "TrigRisingEdge"}, {38, "TrigFallingEdge"}, {39, "TrigDirection"}, {40, "TrigEnterRange"},
    {41, "TrigExitRange"}, {42, "TrigSmoother"}, {43, "TrigStepper"}, {44, "TrigSpeed"},
    {45, "TrigSlower"}, {46, "TrigFaster"}, {47, "MultipleDisplay"}, {48, "SingleDisplay"},
    {49, "CannotDeleteLastDisplay"}, {50, "ReallyDeleteDisplay"}, {51, "StartTriggerSetup"},
    {52, "StopTriggerSetup"}, {53, "TriggerSetup"}, {54, "StreamToDisk"}, {55, "StopStreaming"},
    {56, "AveragesCount"}, {57, "SubChannelNameInSetup"}, {58, "NoModule"},
    {59, "GoToChannelSetup"}, {60, "ZeroChannel"}, {61, "CommonDaq"}, {62, "NoAD"},
    {63, "OpeningFile"}, {64, "CopyingStartString"}, {65, "CopyingToFile"}, {66, "ClosingFile"},
    {67, "MatlabLoadLibraryFailed"}, {68, "MatlabFailed"}, {69, "MatlabLoadFuncFailed"},
    {70, "VoiceEventLabel"}, {71, "ErrorWhileExporing"}, {72, "OpeningCliboard"},
    {73, "CopyingCliboard"}, {74, "ClosingCliboard"}, {75, "Yes"}, {76, "No"}, {80, "CardNotFound"},
    {81, "Unknown1"}, {82, "SetupInputValue"}, {83, "SetupScaledValue"}, {84, "FillRackSkip"},
    {85, "FillRackFinish"}, {86, "FillRackInsertModule"}, {87, "UpperDaqButton"},
    {88, "InsertRmxModule"}, {89, "EnterAlgodue"}, {90, "ModuleQuestion"}, {91, "FRFFramesChannel"},
    {92, "FRFFramesName"}, {93, "FRFFramesIndex"}, {94, "FRFFramesDir"}, {95, "FRFFramesSign"},
    {96, "ModuleParametersCaption"}, {97, "ScanChannel"}, {98, "ScanModStart"}, {99, "ScanModStop"},
    {100, "ModuleResponseSpeed"}, {101, "PrintFileName"}, {102, "PrintDate"}, {103, "PrintTime"},
    {104, "PrintFastStoring"}, {105, "PrintSampleRate"}, {106, "PrintSlowStoring"},
    {107, "PrintStorePeriod"}, {108, "PrintStartTrigUsed"}, {109, "PrintStopTrigUsed"},
    {110, "PrintFreeRun"}, {111, "PrintShortChannel"}, {112, "PrintShortSubChannel"},
    {113, "PrintRangeFrom"}, {114, "PrintRangeTo"}, {115, "PrintJobTitle"}, {116, "PrintChNo"},
    {117, "PrintChannelName"}, {118, "PrintAmplifier"}, {119, "PrintScaledRange"},
    {120, "RecallATIError"}, {121, "RecallMatlabError"}, {122, "RecallNameIsEmpty"},
    {123, "RecallFlexproScriptError"}, {124, "RecallExcelScriptError"}, {125, "RecallFileExists"},
    {126, "RecUnaveraged"}, {127, "RecMiddleAveraged"}, {128, "RecLongAveraged"},
    {129, "ScopeFreeRun"}, {130, "ScopeAuto"}, {131, "ScopeNorm"}, {132, "ReallyDeleteTemplate"},
    {133, "SerialNumber"}, {134, "CommSetup"}, {135, "HardwareSetup"}, {136, "CTValue"},
    {137, "VTValue"}, {138, "TestRampUp"}, {139, "TestRampStop"}, {140, "ControllerDBStoring"},
    {141, "ControllerFileSize"}, {142, "ControllerNotStoring"}, {143, "ControllerElapsedTime"},
    {144, "ControllerMemoryUsed"}, {145, "ControllerDataLost"}, {146, "ControllerRefreshTime"},
    {147, "DaqNonProgrammable"}, {148, "Range"}, {149, "Filter"}, {150, "DaqICPInput"},
    {151, "DaqChargeInput"}, {152, "DaqNoOverflow"}, {153, "DaqInputOverflow"},
    {154, "DaqCurrentSource"}, {155, "DaqHighpassCutoff"}, {156, "DaqLocalMode"},
    {157, "DaqRemoteMode"}, {158, "Unassigned"}, {159, "EventStoringStarted"},
    {160, "EventStoringStopped"}, {161, "EventDataTrigger"}, {162, "EventKeyboard"},
    {163, "EventNotice"}, {164, "EventVoice"}, {165, "EventUnknown"}, {166, "EventFast"},
    {167, "EventSlow"}, {168, "EventRecordPosition"}, {169, "EventFilePosition"},
    {170, "EventVoiceLabel"}, {171, "LoadReload"}, {172, "LoadNoAccess"}, {173, "LoadDataFile"},
    {174, "LoadDatabase"}, {175, "LoadDataIsFor"}, {176, "LoadDataIsBetween"}, {177, "And"},
    {178, "NoModuleFound"}, {179, "ModuleNoInput"}, {180, "TrigSimpleEdge"},
    {181, "TrigFilteredEdge"}, {182, "TrigWindowEdge"}, {183, "TrigSlewEdge"},
    {184, "TrigPeriodEdge"}, {185, "TrigPulseEdge"}, {186, "TrigLabelOn"}, {187, "TrigLabelWith"},
    {188, "TrigLabelPre"}, {189, "TrigLabelPost"}, {190, "ChanSetupName"},
    {191, "SubChanSetupName"}, {192, "AboutLoading"}, {193, "AboutDone"}, {194, "Min"},
    {195, "Max"}, {196, "ManualFileName"}, {197, "strStartPleaseWait"}, {198, "ShutterSpeed"},
    {199, "EndStore"}, {200, "VideoStop"}, {201, "VideoExport"}, {202, "VideoCompress"},
    {203, "ManualError"}, {204, "ExportError"}, {205, "ExcelSheetError"}, {206, "TemplateNotFound"},
    {207, "ExcelNotFound"}, {208, "ExportVideo"}, {209, "FlexproNotFound"}, {210, "Errors"},
    {211, "SETD"}, {212, "Hex"}, {213, "Speed"}, {214, "MNotValid"}, {215, "LowerEventTime"},
    {216, "HigherEventTime"}, {217, "Bits"}, {218, "NoCards"}, {219, "ServerNotStart"},
    {220, "NotConnected"}, {221, "Connect"}, {222, "Connecting"}, {223, "CardName"},
    {224, "AcqRunning"}, {225, "MaxChannels"}, {226, "ConnectedTo"}, {227, "Disconnect"},
    {228, "ConnectFailed"}, {229, "MeasTransferSpeed"}, {230, "TransferSpeed"},
    {231, "NoAmplifier"}, {232, "SetRedValues"}, {233, "Ovl"}, {234, "ConnectingTo"},
    {235, "NoDatabase"}, {236, "Cancel"}, {237, "Page"}, {238, "Channels"}, {239, "Events"},
    {240, "FileExists"}, {241, "DataHeader"}, {242, "FileName"}, {243, "Comments"}, {244, "Rec"},
    {245, "Pause"}, {246, "Stop"}, {247, "FileNameCreate"}, {248, "FileNameExists"},
    {249, "Settings"}, {250, "ChooseName"}, {251, "Autocreate"}, {252, "Name"}, {253, "Size"},
    {254, "Modified"}, {255, "Version"}, {256, "SRate"}, {257, "Channels1"}, {258, "Trigger"},
    {259, "Video"}, {260, "Invalid"}, {261, "FreeRun"}, {262, "NotFound"}, {263, "Input"},
    {264, "Selection"}, {265, "Info"}, {266, "SoundEntry"}, {267, "GlobalHeaderInf"},
    {268, "CantDelEntry"}, {269, "CantDelFile"}, {270, "DirectoryList"}, {271, "New"},
    {272, "NewFolder"}, {273, "NewSubDir"}, {274, "DefineLevels"}, {275, "DeleteDirectory"},
    {276, "DeleteError"}, {277, "UnableDeleteDir"}, {278, "UnableRenDir"}, {279, "RenDir"},
    {280, "UnableCreateFilder"}, {281, "NoAction"}, {282, "SetMainDataDir"}, {283, "ChangeFolder"},
    {284, "Rename"}, {285, "SetDefault"}, {286, "NewSub"}, {287, "AllFilesDeleted"},
    {288, "RenameFolder"}, {289, "Delete"}, {290, "XyRecorder"}, {291, "ShowTime"},
    {292, "ShownTime"}, {293, "MaximumPeaks"}, {294, "Values"}, {295, "ValuesZoomed"},
    {296, "Orbit"}, {297, "Overview"}, {298, "Scope"}, {299, "Sample"}, {300, "Rec"},
    {301, "Unknown"}, {302, "NotImplemented"}, {303, "ConnectionCantConn"}, {304, "ErrFourier"},
    {305, "FftErr"}, {306, "Ok"}, {307, "NotKnown"}, {308, "NotRespond"}, {309, "Error"},
    {310, "Connected"}, {311, "DRMemNotAssigned"}, {312, "Auto"}, {313, "BufUsed"},
    {314, "NoCamera"}, {315, "Stored"}, {316, "Storing"}, {317, "SimpleGraph"}, {318, "OrbitGraph"},
    {319, "PolyLineFalse"}, {320, "XAxis"}, {321, "YAxis"}, {322, "UnableOpen"}, {323, "PortWrite"},
    {324, "EndWriting"}, {325, "ParsingData"}, {326, "EndParseData"}, {327, "PortRead"},
    {328, "EndRead"}, {329, "UnableTriiger"}, {330, "Frf"}, {331, "Fft"}, {332, "XYRec"},
    {333, "Recorder"}, {334, "Octave"}, {335, "Setup"}, {336, "SetCh"},
    {337, "CantChangeSetUpTCPIP"}, {338, "Chnl"}, {339, "AdjustedTo"}, {340, "NameOfDisplay"},
    {341, "EnterNewName"}, {342, "NotSupportFileStru"}, {343, "FileForLoadingCantAcces"},
    {344, "Document"}, {345, "DoesNoeExist"}, {346, "CouldNotOpenDoc"}, {347, "PosLogValue"},
    {348, "Title"}, {349, "Slope"}, {350, "Rearm"}, {351, "Level1"}, {352, "Level2"},
    {353, "RisinEdge"}, {354, "FallingEdge"}, {355, "Direction"}, {356, "EnterRange"},
    {357, "ExitRange"}, {358, "Smoother"}, {359, "Stepper"}, {360, "Slower"}, {361, "Faster"},
    {362, "Multiple"}, {363, "Single"}, {364, "SearchingBasler"}, {365, "NoBasler"},
    {366, "DirectXSearch"}, {367, "NoDirectX"}, {368, "UnknownCamera"}, {369, "InputFileNotExists"},
    {370, "FailedCreateAVI"}, {371, "FailedCreateAVI"}, {372, "CompressorNotFound"},
    {373, "CantCreateCompressedStream"}, {374, "CantSetStreamFormat"}, {375, "DataFileNotExist"},
    {376, "CantOpenAVI"}, {377, "FrameIndex"}, {378, "DecompressorNotFindOrInit"},
    {379, "ErrLoadFrame"}, {380, "strACCoupling"}, {381, "strNIDSAICPInput"},
    {382, "strNIDSA50Ohm"}, {383, "strSpecDiff"}, {384, "strIniWriteProtected"},
    {385, "strNewFileAfter"}, {386, "strStopAfter"}, {387, "strDisplayName"},
    {388, "strNewDisplayName"}, {389, "strCantLoadSetup"}, {390, "strAAFNotFound"},
    {391, "strAllSensorGroups"}, {392, "strNoSensor"}, {393, "strPressOk"},
    {394, "strPressUpperButton"}, {395, "strBrConfig"}, {396, "strFullBridge"},
    {397, "strHalfBridge"}, {398, "strQuarterBridge"}, {399, "strBridgeVoltage"}, {400, "strShort"},
    {401, "strShunt"}, {402, "strOn"}, {403, "strOff"}, {404, "strDirectInt"},
    {405, "strSingleInt"}, {406, "strDoubleInt"}, {407, "strDCCoupling"}, {408, "strSlowFilter"},
    {409, "strFastFilter"}, {410, "strValOutOfRange"}, {411, "strShuntCalSmaller"},
    {412, "strShuntCalOutOfRange"}, {413, "strLoadingSetup"}, {414, "strEventPicture"},
    {418, "strVideoDisabled"}, {419, "strCBufferUsed"}, {420, "strDaqOutputOffset"},
    {421, "strDaqExcVoltage"}, {422, "strDaqZeroOffset"}, {423, "strBridgeShortOn"},
    {424, "strBridgeShuntOn"}, {425, "strBridgeSensorZero"}, {426, "strChargeB_Reset"},
    {427, "strFlexproConvertNotPossible"}, {428, "strFlexproTryToConvert"},
    {429, "strBridgeExtVoltCorrNotPossible"}, {430, "strQuarterBridge3w"},
    {431, "strQuarterBridge4w"}, {432, "strShuntOff"}, {433, "strShuntExt"}, {434, "strShunt9V"},
    {435, "strShuntType"}, {436, "strShunt1"},
};

// Every text the program relies on, exactly as stored.
const PosText kTexts[] = {
    {0, "Please select at least one channel."},
    {1, "Software is in Analyse mode. Setup can not be changed."},
    {6, "Datafile"},
    {8, "Could not start server"},
    {9, "File already exists. Do you want to overwrite it?"},
    {15, "Printer error or no printer is currently selected."},
    {16, "Data is being stored. Please stop the acquisition before exiting."},
    {17, "Address"},
    {18, "Module type"},
    {23, "Channel"},
    {24, "Used"},
    {25, "Unused"},
    {49, "Cannot delete last existing display."},
    {50, "Do you really want to delete display?"},
    {58, "No module"},
    {59, "Setup"},
    {60, "Zero"},
    {61, "Common daq"},
    {62, "No A/D hardware"},
    {63, "Opening file ..."},
    {64, "Copying data to"},
    {65, "file"},
    {66, "Closing file ..."},
    {67, "Failed to load Matlab dll files"},
    {68, "Failed to create Matlab file"},
    {69, "Failed to load function from Matlab dll files"},
    {72, "Opening clipboard"},
    {73, "Copying data to clipboard"},
    {74, "Ending export ..."},
    {80, "Card not found."},
    {82, "Input value"},
    {83, "Scaled value"},
    {84, "S&kip"},
    {85, "&Finish"},
    {86, "   To insert the module in channel "},
    {87, "- press the upper button of DAQ or RMX-P module"},
    {88, "- insert RMX module with addr. 0"},
    {89, "- enter Algodue serial number and press \"Set\" button"},
    {90, "What should be done with the module?"},
    {96, " Module parameters for"},
    {97, " Scanning channel"},
    {98, "Scan"},
    {99, "Stop"},
    {100, "Speed:"},
    {101, "File name:"},
    {102, "Date:"},
    {103, "Time:"},
    {105, "Sample rate"},
    {111, "Ch."},
    {112, "Sub."},
    {113, "from"},
    {114, "to"},
    {115, "Marlowin print job"},
    {116, "Ch. no."},
    {117, "Channel name"},
    {118, "Amplifier"},
    {119, "Scaled range"},
    {120, "Export is not possible. ADFDLL.dll library not found."},
    {121, "Export is not possible. LIBMAT.dll library not found."},
    {122, "Please enter filename in \"Export file name\" field "},
    {123, "FlexPro script not defined."},
    {124, "Excel script not defined."},
    {125, "Selected file already exists. Do you want to overwrite the file? "},
    {132, "Do you really want to delete template?"},
    {133, "Serial number"},
    {134, "Comm setup"},
    {135, "Hardware setup"},
    {136, "CT value"},
    {137, "VT value"},
    {147, "Not programmable"},
    {148, "Range"},
    {149, "Filter"},
    {150, "ICP input"},
    {151, "Charge input"},
    {152, "No overflow"},
    {153, "Input overflow"},
    {154, "current source"},
    {155, "Highpass cuttoff freq."},
    {156, "in local mode"},
    {157, "in remote mode"},
    {159, "storing started at"},
    {160, "storing stopped at"},
    {161, "data trigger event at"},
    {162, "Keyboard event at"},
    {163, "Text event at"},
    {164, "Voice event at"},
    {165, "Unknown event at"},
    {166, "Fast"},
    {167, "Slow"},
    {168, "Record position"},
    {169, "File position"},
    {170, "VOICE"},
    {178, "No module found"},
    {179, "Module without input channels"},
    {180, "simple edge"},
    {181, "filtered edge"},
    {182, "window mode"},
    {183, "slew mode"},
    {184, "period mode"},
    {185, "pulse mode"},
    {190, "Channel setup for channel"},
    {196, "Kestrovan_600e.pdf"},
    {203, "Could not open document"},
    {217, "bits"},
    {232, "Values in red must be set manually in the module!"},
    {233, "Ovl"},
    {241, "Data header"},
    {242, "File name"},
    {243, "Comments"},
    {244, "Rec"},
    {245, "Pause"},
    {246, "Stop"},
    {247, "Filename will be created"},
    {248, "File exists and will be overwritten."},
    {252, "Name"},
    {253, "Size"},
    {254, "Created"},
    {255, "Version"},
    {256, "S. Rate (kS/sec)"},
    {257, "Channels"},
    {258, "Trigger"},
    {260, "Invalid"},
    {263, "Input"},
    {264, "Selection"},
    {265, "Info"},
    {266, "Sound entry"},
    {268, "Can't delete directory entry."},
    {269, "Can't delete file name entry."},
    {270, "DirectoryList"},
    {271, "New "},
    {272, "New folder"},
    {273, "New sub dir"},
    {274, "Define Levels"},
    {275, "DELETE DIRECTORY?"},
    {276, "DELETE ERROR"},
    {277, "Unable to delete directory! Maybe there are read-only files in it!"},
    {278, "Unable to rename folder"},
    {281, "No action"},
    {282, "Set main data directory"},
    {283, "Change folder"},
    {284, "Rename"},
    {285, "Set as default"},
    {286, "New Sub "},
    {287, "All files within this directory will be deleted! Continue?"},
    {288, "RENAME FOLDER"},
    {289, "Delete"},
    {301, "Unknown"},
    {335, "Setup"},
    {344, "Document "},
    {345, " does not exist"},
    {346, "Could not open document "},
    {380, "AC coupling"},
    {393, "               Please press Ok to continue."},
    {394, "Then press upper button on VYRP-AAF again to configure it!"},
    {396, "Full bridge"},
    {397, "Half bridge"},
    {398, "Quarter bridge"},
    {399, "Voltage"},
    {400, "Short"},
    {401, "Shunt"},
    {402, "on"},
    {403, "off"},
    {404, "No integration"},
    {405, "Single integration"},
    {406, "Double integration"},
    {407, "DC coupling"},
    {408, "Slow output filter"},
    {409, "Fast output filter"},
    {410, "Measurement value is out of range."},
    {411, "Shunt cal value is smaller than 10% of possible range."},
    {412, "Shunt cal measurement value is out of range."},
    {420, "Output offset"},
    {421, "ExcVoltage"},
    {422, "Bridge zero offset"},
    {427, "The database cannot be accessed, as it was created with a different version of FlexPro and can not be automatically updated. Please update this database to the current installed Flexpro version manually."},
    {429, "Excitation Voltage can not be corrected (max = 10V)."},
    {432, "Shunt off"},
    {433, "Shunt extern"},
    {434, "Shunt +9V"},
    {435, "Shunt type"},
    {436, "Shunt1"},
    // Texts the module forms rely on.
    {395, "Bridge config"},
    {430, "Quarter 3wire"},
    {431, "Quarter 4wire"},
};

TEST(MsgStrings, HoldsAllEntriesInOrder)
{
    TMsgStrings t;
    ASSERT_EQ(t.Count(), 437);
    for (const PosKey& pk : kKeys) {
        SCOPED_TRACE(pk.Pos);
        const std::string prefix = std::string(pk.Key) + "=";
        EXPECT_EQ(t.Strings()[pk.Pos].substr(0, prefix.size()), prefix);
    }
    // Unlisted positions still hold a keyed entry with a text.
    for (int i = 0; i < t.Count(); ++i) {
        SCOPED_TRACE(i);
        const std::string& s = t.Strings()[i];
        const size_t eq = s.find('=');
        ASSERT_NE(eq, std::string::npos);
        EXPECT_GT(eq, 0u);
        EXPECT_FALSE(t.GetMsgByIndex(i).empty());
    }
}

TEST(MsgStrings, TextsByPositionAreExact)
{
    TMsgStrings t;
    for (const PosText& pt : kTexts) {
        SCOPED_TRACE(pt.Pos);
        EXPECT_EQ(t.GetMsgByIndex(pt.Pos), pt.Text);
    }
    EXPECT_EQ(t.GetMsgByIndex(180), "simple edge");
    EXPECT_EQ(t.GetMsgByIndex(86), "   To insert the module in channel ");
    EXPECT_EQ(t.GetMsgByIndex(345), " does not exist");
}

TEST(MsgStrings, GetMsgTakesTheFirstEntryOfAKey)
{
    TMsgStrings t;
    std::map<std::string, int> first;
    for (const PosKey& pk : kKeys)
        first.emplace(pk.Key, pk.Pos);   // keeps the lowest position
    for (const auto& [key, pos] : first) {
        SCOPED_TRACE(key);
        EXPECT_EQ(t.GetMsg(key), t.GetMsgByIndex(pos));
    }
    // The four keys stored twice: the first entry wins, the second is
    // reachable by position.
    const std::pair<int, int> twice[] = {{7, 335}, {13, 245}, {244, 300}, {370, 371}};
    for (const auto& [a, b] : twice) {
        const std::string& sa = t.Strings()[a];
        const std::string& sb = t.Strings()[b];
        EXPECT_EQ(sa.substr(0, sa.find('=')), sb.substr(0, sb.find('=')));
    }
    EXPECT_EQ(t.GetMsg("Setup"), t.GetMsgByIndex(7));
    EXPECT_EQ(t.GetMsgByIndex(335), "Setup");
    // "Channels1" does not answer for "Channels".
    EXPECT_EQ(t.GetMsg("Channels"), t.GetMsgByIndex(238));
}

TEST(MsgStrings, UnknownPrefixAndOtherCaseGiveEmpty)
{
    TMsgStrings t;
    for (const char* key : {"strRange", "strAAFSet", "strBridgeCorrFactorNotPossible",
                            "NoChannel", "Channel", "TrigSimple", "setup", "SETUP",
                            "nochannelselected", "", "=", "Setup=", " Setup"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(t.GetMsg(key), "");
    }
}

TEST(MsgStrings, IndexOutsideTableRaises)
{
    TMsgStrings t;
    for (int i : {-1, 437, 100000}) {
        try {
            t.GetMsgByIndex(i);
            ADD_FAILURE() << "no error for " << i;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(i) + ")");
        }
    }
}

TEST(MsgStrings, ProgramWideInstance)
{
    EXPECT_EQ(&MsgStrings(), &MsgStrings());
    EXPECT_EQ(MsgStrings().GetMsg("TrigSimpleEdge"), "simple edge");
}

} // namespace
} // namespace kv
