#include "Objects/StringUnit.h"

#include <cstddef>

#include "platform/Exception.h"

namespace kv {

namespace {

struct MsgEntry {
    const char* Key;
    const char* Text;
};

// The order is part of the interface: callers take lists and some messages
// by position. Keys that occur twice keep both entries; the second is
// reachable by position only. Texts keep their blanks (they are joined with
// numbers and names).
const MsgEntry kMessages[] = {
    {"NoChannelSelected", "Please select at least one channel."},  // 0
    {"AnalyseMode", "Software is in Analyse mode. Setup can not be changed."},  // 1
    {"UnableToConnect", "Unable to connect"},  // 2
    {"UnableToTransferSetup", "Unable to transfer setup"},  // 3
    {"TrigTimeLowered", "Trigger time lowered"},  // 4
    {"Database", "Database"},  // 5
    {"Datafile", "Datafile"},  // 6
    {"Setup", "Setup"},  // 7
    {"CantStartServer", "Could not start server"},  // 8
    {"FileExistsOverwrite?", "File already exists. Do you want to overwrite it?"},  // 9
    {"RMXModulesReset", "RMX modules reset"},  // 10
    {"Arm", "Arm"},  // 11
    {"Store", "Store"},  // 12
    {"Pause", "Pause"},  // 13
    {"Trig", "Trig"},  // 14
    {"PrinterError", "Printer error or no printer is currently selected."},  // 15
    {"DataStored", "Data is being stored. Please stop the acquisition before exiting."},  // 16
    {"Address", "Address"},  // 17
    {"ModuleType", "Module type"},  // 18
    {"RmxDelay", "RMX delay"},  // 19
    {"RmxAveDelay", "RMX average delay"},  // 20
    {"RmxMaxDelay", "RMX max delay"},  // 21
    {"RmxNoResponses", "RMX no responses"},  // 22
    {"ChannelNameInSetup", "Channel"},  // 23
    {"ChannelUsed", "Used"},  // 24
    {"ChannelUnused", "Unused"},  // 25
    {"SampleRateAdjusted", "Sample rate adjusted"},  // 26
    {"DBConnect", "Database connect"},  // 27
    {"DBCreate", "Database create"},  // 28
    {"DBDisconnect", "Database disconnect"},  // 29
    {"CalcAveSpectrums", "Calculating averaged spectrums"},  // 30
    {"StoredSpectrums", "Stored spectrums"},  // 31
    {"TrigArmLevel", "Arm level"},  // 32
    {"TrigRearmLevel", "Rearm level"},  // 33
    {"TrigLevel1", "Level 1"},  // 34
    {"TrigLevel2", "Level 2"},  // 35
    {"TrigSlope", "Slope"},  // 36
    {"TrigRisingEdge", "Rising edge"},  // 37
    {"TrigFallingEdge", "Falling edge"},  // 38
    {"TrigDirection", "Direction"},  // 39
    {"TrigEnterRange", "Enter range"},  // 40
    {"TrigExitRange", "Exit range"},  // 41
    {"TrigSmoother", "Smoother"},  // 42
    {"TrigStepper", "Stepper"},  // 43
    {"TrigSpeed", "Speed"},  // 44
    {"TrigSlower", "Slower"},  // 45
    {"TrigFaster", "Faster"},  // 46
    {"MultipleDisplay", "Multiple display"},  // 47
    {"SingleDisplay", "Single display"},  // 48
    {"CannotDeleteLastDisplay", "Cannot delete last existing display."},  // 49
    {"ReallyDeleteDisplay", "Do you really want to delete display?"},  // 50
    {"StartTriggerSetup", "Start trigger setup"},  // 51
    {"StopTriggerSetup", "Stop trigger setup"},  // 52
    {"TriggerSetup", "Trigger setup"},  // 53
    {"StreamToDisk", "Stream to disk"},  // 54
    {"StopStreaming", "Stop streaming"},  // 55
    {"AveragesCount", "Averages count"},  // 56
    {"SubChannelNameInSetup", "Sub channel"},  // 57
    {"NoModule", "No module"},  // 58
    {"GoToChannelSetup", "Setup"},  // 59
    {"ZeroChannel", "Zero"},  // 60
    {"CommonDaq", "Common daq"},  // 61
    {"NoAD", "No A/D hardware"},  // 62
    {"OpeningFile", "Opening file ..."},  // 63
    {"CopyingStartString", "Copying data to"},  // 64
    {"CopyingToFile", "file"},  // 65
    {"ClosingFile", "Closing file ..."},  // 66
    {"MatlabLoadLibraryFailed", "Failed to load Matlab dll files"},  // 67
    {"MatlabFailed", "Failed to create Matlab file"},  // 68
    {"MatlabLoadFuncFailed", "Failed to load function from Matlab dll files"},  // 69
    {"VoiceEventLabel", "Voice event"},  // 70
    {"ErrorWhileExporing", "Error while exporting"},  // 71
    {"OpeningCliboard", "Opening clipboard"},  // 72
    {"CopyingCliboard", "Copying data to clipboard"},  // 73
    {"ClosingCliboard", "Ending export ..."},  // 74
    {"Yes", "Yes"},  // 75
    {"No", "No"},  // 76
    {"Reserved77", "Reserved"},  // 77
    {"Reserved78", "Reserved"},  // 78
    {"Reserved79", "Reserved"},  // 79
    {"CardNotFound", "Card not found."},  // 80
    {"Unknown1", "Unknown"},  // 81
    {"SetupInputValue", "Input value"},  // 82
    {"SetupScaledValue", "Scaled value"},  // 83
    {"FillRackSkip", "S&kip"},  // 84
    {"FillRackFinish", "&Finish"},  // 85
    {"FillRackInsertModule", "   To insert the module in channel "},  // 86
    {"UpperDaqButton", "- press the upper button of DAQ or RMX-P module"},  // 87
    {"InsertRmxModule", "- insert RMX module with addr. 0"},  // 88
    {"EnterAlgodue", "- enter Algodue serial number and press \"Set\" button"},  // 89
    {"ModuleQuestion", "What should be done with the module?"},  // 90
    {"FRFFramesChannel", "Channel"},  // 91
    {"FRFFramesName", "Name"},  // 92
    {"FRFFramesIndex", "Index"},  // 93
    {"FRFFramesDir", "Dir"},  // 94
    {"FRFFramesSign", "Sign"},  // 95
    {"ModuleParametersCaption", " Module parameters for"},  // 96
    {"ScanChannel", " Scanning channel"},  // 97
    {"ScanModStart", "Scan"},  // 98
    {"ScanModStop", "Stop"},  // 99
    {"ModuleResponseSpeed", "Speed:"},  // 100
    {"PrintFileName", "File name:"},  // 101
    {"PrintDate", "Date:"},  // 102
    {"PrintTime", "Time:"},  // 103
    {"PrintFastStoring", "Fast storing"},  // 104
    {"PrintSampleRate", "Sample rate"},  // 105
    {"PrintSlowStoring", "Slow storing"},  // 106
    {"PrintStorePeriod", "Store period"},  // 107
    {"PrintStartTrigUsed", "Start trigger used"},  // 108
    {"PrintStopTrigUsed", "Stop trigger used"},  // 109
    {"PrintFreeRun", "Free run"},  // 110
    {"PrintShortChannel", "Ch."},  // 111
    {"PrintShortSubChannel", "Sub."},  // 112
    {"PrintRangeFrom", "from"},  // 113
    {"PrintRangeTo", "to"},  // 114
    {"PrintJobTitle", "Marlowin print job"},  // 115
    {"PrintChNo", "Ch. no."},  // 116
    {"PrintChannelName", "Channel name"},  // 117
    {"PrintAmplifier", "Amplifier"},  // 118
    {"PrintScaledRange", "Scaled range"},  // 119
    {"RecallATIError", "Export is not possible. ADFDLL.dll library not found."},  // 120
    {"RecallMatlabError", "Export is not possible. LIBMAT.dll library not found."},  // 121
    {"RecallNameIsEmpty", "Please enter filename in \"Export file name\" field "},  // 122
    {"RecallFlexproScriptError", "FlexPro script not defined."},  // 123
    {"RecallExcelScriptError", "Excel script not defined."},  // 124
    {"RecallFileExists", "Selected file already exists. Do you want to overwrite the file? "},  // 125
    {"RecUnaveraged", "Unaveraged"},  // 126
    {"RecMiddleAveraged", "Middle averaged"},  // 127
    {"RecLongAveraged", "Long averaged"},  // 128
    {"ScopeFreeRun", "Free run"},  // 129
    {"ScopeAuto", "Auto"},  // 130
    {"ScopeNorm", "Norm"},  // 131
    {"ReallyDeleteTemplate", "Do you really want to delete template?"},  // 132
    {"SerialNumber", "Serial number"},  // 133
    {"CommSetup", "Comm setup"},  // 134
    {"HardwareSetup", "Hardware setup"},  // 135
    {"CTValue", "CT value"},  // 136
    {"VTValue", "VT value"},  // 137
    {"TestRampUp", "Ramp up"},  // 138
    {"TestRampStop", "Ramp stop"},  // 139
    {"ControllerDBStoring", "Database storing"},  // 140
    {"ControllerFileSize", "File size"},  // 141
    {"ControllerNotStoring", "Not storing"},  // 142
    {"ControllerElapsedTime", "Elapsed time"},  // 143
    {"ControllerMemoryUsed", "Memory used"},  // 144
    {"ControllerDataLost", "Data lost"},  // 145
    {"ControllerRefreshTime", "Refresh time"},  // 146
    {"DaqNonProgrammable", "Not programmable"},  // 147
    {"Range", "Range"},  // 148
    {"Filter", "Filter"},  // 149
    {"DaqICPInput", "ICP input"},  // 150
    {"DaqChargeInput", "Charge input"},  // 151
    {"DaqNoOverflow", "No overflow"},  // 152
    {"DaqInputOverflow", "Input overflow"},  // 153
    {"DaqCurrentSource", "current source"},  // 154
    {"DaqHighpassCutoff", "Highpass cuttoff freq."},  // 155
    {"DaqLocalMode", "in local mode"},  // 156
    {"DaqRemoteMode", "in remote mode"},  // 157
    {"Unassigned", "Unassigned"},  // 158
    {"EventStoringStarted", "storing started at"},  // 159
    {"EventStoringStopped", "storing stopped at"},  // 160
    {"EventDataTrigger", "data trigger event at"},  // 161
    {"EventKeyboard", "Keyboard event at"},  // 162
    {"EventNotice", "Text event at"},  // 163
    {"EventVoice", "Voice event at"},  // 164
    {"EventUnknown", "Unknown event at"},  // 165
    {"EventFast", "Fast"},  // 166
    {"EventSlow", "Slow"},  // 167
    {"EventRecordPosition", "Record position"},  // 168
    {"EventFilePosition", "File position"},  // 169
    {"EventVoiceLabel", "VOICE"},  // 170
    {"LoadReload", "Reload"},  // 171
    {"LoadNoAccess", "No access"},  // 172
    {"LoadDataFile", "Data file"},  // 173
    {"LoadDatabase", "Database"},  // 174
    {"LoadDataIsFor", "Data is for"},  // 175
    {"LoadDataIsBetween", "Data is between"},  // 176
    {"And", "and"},  // 177
    {"NoModuleFound", "No module found"},  // 178
    {"ModuleNoInput", "Module without input channels"},  // 179
    {"TrigSimpleEdge", "simple edge"},  // 180
    {"TrigFilteredEdge", "filtered edge"},  // 181
    {"TrigWindowEdge", "window mode"},  // 182
    {"TrigSlewEdge", "slew mode"},  // 183
    {"TrigPeriodEdge", "period mode"},  // 184
    {"TrigPulseEdge", "pulse mode"},  // 185
    {"TrigLabelOn", "on"},  // 186
    {"TrigLabelWith", "with"},  // 187
    {"TrigLabelPre", "pre"},  // 188
    {"TrigLabelPost", "post"},  // 189
    {"ChanSetupName", "Channel setup for channel"},  // 190
    {"SubChanSetupName", "Sub channel setup for channel"},  // 191
    {"AboutLoading", "Loading ..."},  // 192
    {"AboutDone", "Done"},  // 193
    {"Min", "Min"},  // 194
    {"Max", "Max"},  // 195
    {"ManualFileName", "Kestrovan_600e.pdf"},  // 196
    {"strStartPleaseWait", "Starting, please wait ..."},  // 197
    {"ShutterSpeed", "Shutter speed"},  // 198
    {"EndStore", "End store"},  // 199
    {"VideoStop", "Stop video"},  // 200
    {"VideoExport", "Video export"},  // 201
    {"VideoCompress", "Video compression"},  // 202
    {"ManualError", "Could not open document"},  // 203
    {"ExportError", "Export error"},  // 204
    {"ExcelSheetError", "Excel sheet error"},  // 205
    {"TemplateNotFound", "Template not found"},  // 206
    {"ExcelNotFound", "Excel not found"},  // 207
    {"ExportVideo", "Export video"},  // 208
    {"FlexproNotFound", "FlexPro not found"},  // 209
    {"Errors", "Errors"},  // 210
    {"SETD", "SETD"},  // 211
    {"Hex", "Hex"},  // 212
    {"Speed", "Speed"},  // 213
    {"MNotValid", "Not valid"},  // 214
    {"LowerEventTime", "Lower event time"},  // 215
    {"HigherEventTime", "Higher event time"},  // 216
    {"Bits", "bits"},  // 217
    {"NoCards", "No cards"},  // 218
    {"ServerNotStart", "Server did not start"},  // 219
    {"NotConnected", "Not connected"},  // 220
    {"Connect", "Connect"},  // 221
    {"Connecting", "Connecting ..."},  // 222
    {"CardName", "Card name"},  // 223
    {"AcqRunning", "Acq. running"},  // 224
    {"MaxChannels", "Max channels"},  // 225
    {"ConnectedTo", "Connected to "},  // 226
    {"Disconnect", "Disconnect"},  // 227
    {"ConnectFailed", "Connect failed"},  // 228
    {"MeasTransferSpeed", "Transfer speed measurement"},  // 229
    {"TransferSpeed", "Transfer speed"},  // 230
    {"NoAmplifier", "No amplifier"},  // 231
    {"SetRedValues", "Values in red must be set manually in the module!"},  // 232
    {"Ovl", "Ovl"},  // 233
    {"ConnectingTo", "Connecting to "},  // 234
    {"NoDatabase", "No database"},  // 235
    {"Cancel", "Cancel"},  // 236
    {"Page", "Page"},  // 237
    {"Channels", "Channels"},  // 238
    {"Events", "Events"},  // 239
    {"FileExists", "File exists"},  // 240
    {"DataHeader", "Data header"},  // 241
    {"FileName", "File name"},  // 242
    {"Comments", "Comments"},  // 243
    {"Rec", "Rec"},  // 244
    {"Pause", "Pause"},  // 245
    {"Stop", "Stop"},  // 246
    {"FileNameCreate", "Filename will be created"},  // 247
    {"FileNameExists", "File exists and will be overwritten."},  // 248
    {"Settings", "Settings"},  // 249
    {"ChooseName", "Choose name"},  // 250
    {"Autocreate", "Autocreate"},  // 251
    {"Name", "Name"},  // 252
    {"Size", "Size"},  // 253
    {"Modified", "Created"},  // 254
    {"Version", "Version"},  // 255
    {"SRate", "S. Rate (kS/sec)"},  // 256
    {"Channels1", "Channels"},  // 257
    {"Trigger", "Trigger"},  // 258
    {"Video", "Video"},  // 259
    {"Invalid", "Invalid"},  // 260
    {"FreeRun", "Free run"},  // 261
    {"NotFound", "Not found"},  // 262
    {"Input", "Input"},  // 263
    {"Selection", "Selection"},  // 264
    {"Info", "Info"},  // 265
    {"SoundEntry", "Sound entry"},  // 266
    {"GlobalHeaderInf", "Global header info"},  // 267
    {"CantDelEntry", "Can't delete directory entry."},  // 268
    {"CantDelFile", "Can't delete file name entry."},  // 269
    {"DirectoryList", "DirectoryList"},  // 270
    {"New", "New "},  // 271
    {"NewFolder", "New folder"},  // 272
    {"NewSubDir", "New sub dir"},  // 273
    {"DefineLevels", "Define Levels"},  // 274
    {"DeleteDirectory", "DELETE DIRECTORY?"},  // 275
    {"DeleteError", "DELETE ERROR"},  // 276
    {"UnableDeleteDir", "Unable to delete directory! Maybe there are read-only files in it!"},  // 277
    {"UnableRenDir", "Unable to rename folder"},  // 278
    {"RenDir", "Rename folder"},  // 279
    {"UnableCreateFilder", "Unable to create folder"},  // 280
    {"NoAction", "No action"},  // 281
    {"SetMainDataDir", "Set main data directory"},  // 282
    {"ChangeFolder", "Change folder"},  // 283
    {"Rename", "Rename"},  // 284
    {"SetDefault", "Set as default"},  // 285
    {"NewSub", "New Sub "},  // 286
    {"AllFilesDeleted", "All files within this directory will be deleted! Continue?"},  // 287
    {"RenameFolder", "RENAME FOLDER"},  // 288
    {"Delete", "Delete"},  // 289
    {"XyRecorder", "XY recorder"},  // 290
    {"ShowTime", "Show time"},  // 291
    {"ShownTime", "Shown time"},  // 292
    {"MaximumPeaks", "Maximum peaks"},  // 293
    {"Values", "Values"},  // 294
    {"ValuesZoomed", "Values zoomed"},  // 295
    {"Orbit", "Orbit"},  // 296
    {"Overview", "Overview"},  // 297
    {"Scope", "Scope"},  // 298
    {"Sample", "Sample"},  // 299
    {"Rec", "Rec"},  // 300
    {"Unknown", "Unknown"},  // 301
    {"NotImplemented", "Not implemented"},  // 302
    {"ConnectionCantConn", "Unable to connect"},  // 303
    {"ErrFourier", "Fourier error"},  // 304
    {"FftErr", "FFT error"},  // 305
    {"Ok", "Ok"},  // 306
    {"NotKnown", "Not known"},  // 307
    {"NotRespond", "Not responding"},  // 308
    {"Error", "Error"},  // 309
    {"Connected", "Connected"},  // 310
    {"DRMemNotAssigned", "Memory not assigned"},  // 311
    {"Auto", "Auto"},  // 312
    {"BufUsed", "Buffer used"},  // 313
    {"NoCamera", "No camera"},  // 314
    {"Stored", "Stored"},  // 315
    {"Storing", "Storing"},  // 316
    {"SimpleGraph", "Simple graph"},  // 317
    {"OrbitGraph", "Orbit graph"},  // 318
    {"PolyLineFalse", "Polyline false"},  // 319
    {"XAxis", "X axis"},  // 320
    {"YAxis", "Y axis"},  // 321
    {"UnableOpen", "Unable to open "},  // 322
    {"PortWrite", "Port write"},  // 323
    {"EndWriting", "End writing"},  // 324
    {"ParsingData", "Parsing data"},  // 325
    {"EndParseData", "End parse data"},  // 326
    {"PortRead", "Port read"},  // 327
    {"EndRead", "End read"},  // 328
    {"UnableTriiger", "Unable to trigger"},  // 329
    {"Frf", "FRF"},  // 330
    {"Fft", "FFT"},  // 331
    {"XYRec", "XY rec"},  // 332
    {"Recorder", "Recorder"},  // 333
    {"Octave", "Octave"},  // 334
    {"Setup", "Setup"},  // 335
    {"SetCh", "Set channel"},  // 336
    {"CantChangeSetUpTCPIP", "Cannot change the TCP/IP setup"},  // 337
    {"Chnl", "Chnl"},  // 338
    {"AdjustedTo", "adjusted to "},  // 339
    {"NameOfDisplay", "Name of display"},  // 340
    {"EnterNewName", "Enter new name"},  // 341
    {"NotSupportFileStru", "File structure not supported"},  // 342
    {"FileForLoadingCantAcces", "File for loading cannot be accessed"},  // 343
    {"Document", "Document "},  // 344
    {"DoesNoeExist", " does not exist"},  // 345
    {"CouldNotOpenDoc", "Could not open document "},  // 346
    {"PosLogValue", "Positive log value"},  // 347
    {"Title", "Title"},  // 348
    {"Slope", "Slope"},  // 349
    {"Rearm", "Rearm"},  // 350
    {"Level1", "Level 1"},  // 351
    {"Level2", "Level 2"},  // 352
    {"RisinEdge", "Rising edge"},  // 353
    {"FallingEdge", "Falling edge"},  // 354
    {"Direction", "Direction"},  // 355
    {"EnterRange", "Enter range"},  // 356
    {"ExitRange", "Exit range"},  // 357
    {"Smoother", "Smoother"},  // 358
    {"Stepper", "Stepper"},  // 359
    {"Slower", "Slower"},  // 360
    {"Faster", "Faster"},  // 361
    {"Multiple", "Multiple"},  // 362
    {"Single", "Single"},  // 363
    {"SearchingBasler", "Searching camera ..."},  // 364
    {"NoBasler", "No camera found"},  // 365
    {"DirectXSearch", "Searching video devices ..."},  // 366
    {"NoDirectX", "No video devices found"},  // 367
    {"UnknownCamera", "Unknown camera"},  // 368
    {"InputFileNotExists", "Input file does not exist"},  // 369
    {"FailedCreateAVI", "Failed to create AVI file"},  // 370
    {"FailedCreateAVI", "Failed to create AVI stream"},  // 371
    {"CompressorNotFound", "Compressor not found"},  // 372
    {"CantCreateCompressedStream", "Cannot create compressed stream"},  // 373
    {"CantSetStreamFormat", "Cannot set stream format"},  // 374
    {"DataFileNotExist", "Data file does not exist"},  // 375
    {"CantOpenAVI", "Cannot open AVI file"},  // 376
    {"FrameIndex", "Frame index"},  // 377
    {"DecompressorNotFindOrInit", "Decompressor not found or not initialised"},  // 378
    {"ErrLoadFrame", "Error loading frame"},  // 379
    {"strACCoupling", "AC coupling"},  // 380
    {"strNIDSAICPInput", "ICP input"},  // 381
    {"strNIDSA50Ohm", "50 Ohm input"},  // 382
    {"strSpecDiff", "Differential"},  // 383
    {"strIniWriteProtected", "Settings file is write protected."},  // 384
    {"strNewFileAfter", "New file after"},  // 385
    {"strStopAfter", "Stop after"},  // 386
    {"strDisplayName", "Display name"},  // 387
    {"strNewDisplayName", "New display name"},  // 388
    {"strCantLoadSetup", "Cannot load setup"},  // 389
    {"strAAFNotFound", "VYRP-AAF not found."},  // 390
    {"strAllSensorGroups", "All sensor groups"},  // 391
    {"strNoSensor", "No sensor"},  // 392
    {"strPressOk", "               Please press Ok to continue."},  // 393
    {"strPressUpperButton", "Then press upper button on VYRP-AAF again to configure it!"},  // 394
    {"strBrConfig", "Bridge config"},  // 395
    {"strFullBridge", "Full bridge"},  // 396
    {"strHalfBridge", "Half bridge"},  // 397
    {"strQuarterBridge", "Quarter bridge"},  // 398
    {"strBridgeVoltage", "Voltage"},  // 399
    {"strShort", "Short"},  // 400
    {"strShunt", "Shunt"},  // 401
    {"strOn", "on"},  // 402
    {"strOff", "off"},  // 403
    {"strDirectInt", "No integration"},  // 404
    {"strSingleInt", "Single integration"},  // 405
    {"strDoubleInt", "Double integration"},  // 406
    {"strDCCoupling", "DC coupling"},  // 407
    {"strSlowFilter", "Slow output filter"},  // 408
    {"strFastFilter", "Fast output filter"},  // 409
    {"strValOutOfRange", "Measurement value is out of range."},  // 410
    {"strShuntCalSmaller", "Shunt cal value is smaller than 10% of possible range."},  // 411
    {"strShuntCalOutOfRange", "Shunt cal measurement value is out of range."},  // 412
    {"strLoadingSetup", "Loading setup ..."},  // 413
    {"strEventPicture", "Event picture"},  // 414
    {"Reserved415", "Reserved"},  // 415
    {"Reserved416", "Reserved"},  // 416
    {"Reserved417", "Reserved"},  // 417
    {"strVideoDisabled", "Video disabled"},  // 418
    {"strCBufferUsed", "Buffer used"},  // 419
    {"strDaqOutputOffset", "Output offset"},  // 420
    {"strDaqExcVoltage", "ExcVoltage"},  // 421
    {"strDaqZeroOffset", "Bridge zero offset"},  // 422
    {"strBridgeShortOn", "Bridge short on"},  // 423
    {"strBridgeShuntOn", "Bridge shunt on"},  // 424
    {"strBridgeSensorZero", "Bridge sensor zero"},  // 425
    {"strChargeB_Reset", "Charge reset"},  // 426
    {"strFlexproConvertNotPossible", "The database cannot be accessed, as it was created with a different version of FlexPro and can not be automatically updated. Please update this database to the current installed Flexpro version manually."},  // 427
    {"strFlexproTryToConvert", "The database was created with a different version of FlexPro. Try to convert it?"},  // 428
    {"strBridgeExtVoltCorrNotPossible", "Excitation Voltage can not be corrected (max = 10V)."},  // 429
    {"strQuarterBridge3w", "Quarter 3wire"},  // 430
    {"strQuarterBridge4w", "Quarter 4wire"},  // 431
    {"strShuntOff", "Shunt off"},  // 432
    {"strShuntExt", "Shunt extern"},  // 433
    {"strShunt9V", "Shunt +9V"},  // 434
    {"strShuntType", "Shunt type"},  // 435
    {"strShunt1", "Shunt1"},  // 436
};

} // namespace

TMsgStrings::TMsgStrings()
{
    strings_.reserve(std::size(kMessages));
    for (const MsgEntry& e : kMessages)
        strings_.push_back(std::string(e.Key) + "=" + e.Text);
}

std::string TMsgStrings::GetMsg(const std::string& key) const
{
    const std::string prefix = key + "=";
    for (const std::string& s : strings_)
        if (s.compare(0, prefix.size(), prefix) == 0)
            return s.substr(prefix.size());
    return std::string();
}

std::string TMsgStrings::GetMsgByIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    const std::string& s = strings_[static_cast<size_t>(index)];
    const size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

TMsgStrings& MsgStrings()
{
    static TMsgStrings table;
    return table;
}

} // namespace kv
