#pragma once
// One input channel: names and units, the scaling from raw card samples to
// physical values through the channel's amplifier module, the sample ring the
// drivers fill, and the two rings of block summaries (info and reduced) the
// graphs draw long spans from and the store engine writes to the data file.
//
// Threads: a card thread writes samples and advances DBPos while the main
// thread reads behind it, without a lock. The ring positions are atomics
// (release on write, acquire on read) and the samples and summary records
// are accessed through atomic_ref (relaxed), so a reader that a writer laps
// sees each sample old or new, never torn. Write samples with
// SetSampleValue / PutSamples (or an atomic_ref of your own), not through
// plain stores into RawBlock; PutSamples itself stores whole samples in a
// vectorised loop and publishes them with the position. CalcBlockInfo
// called on the writing thread itself (the card thread after a transfer)
// reads with plain, vectorised loads; called from any other thread it reads
// atomically. GetRawWordBytes copies 16-bit runs plainly (see the .cpp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/Streams.h"

namespace kv {

class TVoskModule;
class TGData;
class TChannelGroup;
class TChannelData;

// A channel's sample data types, as its record stores them.
enum : uint8_t {
    dtByte = 1,       // unsigned 8-bit
    dtSmallInt = 2,   // signed 16-bit: what the cards deliver
    dtWord = 3,       // unsigned 16-bit
    dtInteger = 4,    // signed 32-bit
    dtSingle = 5,     // 32-bit float
};
// The bytes of one sample of a data type; 0 for a number that is none.
int32_t BytesOfType(uint8_t type);

// The settings chain in front of a channel's card input.
class TInputChain {
public:
    explicit TInputChain(TChannelData* owner) : Owner(owner) {}
    virtual ~TInputChain() = default;
    TInputChain(const TInputChain&) = delete;
    TInputChain& operator=(const TInputChain&) = delete;

    virtual void ReadSettings(TStream64& /*s*/) {}
    virtual void WriteSettings(TStream64& /*s*/) {}

    TChannelData* Owner;
    int32_t Kind = 0;
};

// The chain of an amplifier module: owns the channel's TVoskModule.
class TVQModuleChain : public TInputChain {
public:
    explicit TVQModuleChain(TChannelData* owner);
    ~TVQModuleChain() override;

    // Both report their errors ("ModuleChain.ReadSettings",
    // "VQModuleChain.WriteSettings"); the Record forms raise them.
    // Reports and returns.
    void ReadSettings(TStream64& s) override;
    // Reports and returns.
    void WriteSettings(TStream64& s) override;
    // Section "InpCha" (its markers as length-prefixed texts), int32 1 and
    // the module block. A start marker without its end raises EReadError.
    void ReadRecord(TStream64& s);
    void WriteRecord(TStream64& s);

    std::unique_ptr<TVoskModule> Module;
};

// One reduced record in the making: the minimum, maximum, mean and RMS of
// a group of info records, summed in the group's order (the reduced ring's
// arithmetic, wherever a reduced record is made).
struct TReducedSum {
    double Min = 0.0, Max = 0.0, Mean = 0.0, Squares = 0.0;
    int32_t Count = 0;
    // Squares are summed only withRms: Result uses them only then.
    void Add(const TReducedRecord& r, bool withRms)
    {
        const double mn = r.Min, mx = r.Max;
        if (Count == 0) {
            Min = mn;
            Max = mx;
        } else {
            Min = mn < Min ? mn : Min;
            Max = mx > Max ? mx : Max;
        }
        Mean += r.Mean;
        if (withRms)
            Squares += double(r.Rms) * r.Rms;
        ++Count;
    }
    TReducedRecord Result(bool withRms) const;
};

class TChannelData {
public:
    TChannelData();
    ~TChannelData();
    TChannelData(const TChannelData&) = delete;
    TChannelData& operator=(const TChannelData&) = delete;

    // ---- buffer and positions -----------------------------------------------
    // Attaches a pool buffer; the ring lengths follow from the buffer (a
    // buffer of an older size may come back after a pool reset). Positions
    // that no longer lie inside the rings are cleared.
    void ReserveMem(TBuffer* buffer);
    void Clear();
    // 1 byte, 2 int16, 3 word, 4 int32, 5 single; any other type raises
    // EConvertError. BytesPerSample follows; a ring that no longer fits its
    // buffer in the new sample size is shortened to fit.
    void SetDataType(uint8_t type);
    // Ring lengths for a part of the buffer (load engine). A length below 0
    // or beyond what the buffer holds raises ERangeError.
    void SetRingLength(int32_t n);
    void SetInfoCapacity(int32_t n);
    void SetReducedCapacity(int32_t n);

    // The writer's side: the sample at DBPos is written, then IncDBPos
    // publishes it.
    void IncDBPos();
    // Writes count samples in the channel's own type from src at DBPos on,
    // wrapping, and publishes them (one IncDBPos per sample).
    void PutSamples(const void* src, int32_t count);
    // Card words into a channel of any type: one run for a 16-bit channel,
    // else value by value, converted as SetSampleValue does.
    void PutWords(const int16_t* src, int32_t count);
    // Sample i in the channel's type; asserts 0 <= i < RingLength. Values
    // outside the type's range are clamped (rounded for integer types).
    void SetSampleValue(int32_t i, double value);
    // Sample i converted from the channel's own type. Asserts
    // 0 <= i < RingLength; a data type outside 1..5 raises "Wrong parameter".
    float GetSampleValue(int32_t i) const;
    // Sample i read in the channel's own type, rounded and clamped to int16.
    int16_t GetRawWord(int32_t i) const;
    // GetRawWord of samples from .. from+count-1 (within the ring, no wrap)
    // into out, one type test for the run.
    void GetRawWords(int32_t from, int32_t count, int16_t* out) const;
    // The same as little-endian bytes, two per sample, into memory of any
    // alignment (a reply frame being built).
    void GetRawWordBytes(int32_t from, int32_t count, char* out) const;

    // Summary record i of the info or reduced ring (a copy; index checked by
    // assertion against the array).
    TReducedRecord GetInfoRecord(int32_t i) const;
    TReducedRecord GetReducedRecord(int32_t i) const;
    void SetInfoRecord(int32_t i, const TReducedRecord& r);

    // ---- conversions --------------------------------------------------------
    float RawToValue(double x) const;
    float RawToAmplitude(double x) const;
    float ValueToRaw(double v) const;
    float GetRangeLimit(int which) const;
    float GetInfoMeanVolts() const;
    float GetInfoMaxVolts() const;
    float GetInfoMinVolts() const;
    float GetLiveValue() const;

    // ---- ring indexes -------------------------------------------------------
    // i when 0 <= i < RingLength, else 0.
    int32_t WrapIndex(int32_t i) const;
    // Index of the sample / record k places before the newest (k <= 0),
    // folded into the ring for any k. An empty ring gives 0.
    int32_t RingIndex(int32_t k) const;
    int32_t InfoRingIndex(int32_t k) const;
    int32_t ReducedRingIndex(int32_t k) const;

    // ---- module -------------------------------------------------------------
    TVoskModule* GetModule() const;
    uint8_t HasModuleFlag() const;
    std::string GetModuleTypeName() const;
    std::string GetModuleShortText() const;
    void SetdefaultDaqUnit(int16_t type);
    void Update() {}

    // ---- block summaries ----------------------------------------------------
    // Summarises every complete block of new samples into the info ring (when
    // fromRaw) and every complete group of info records into the reduced
    // ring. Callers on different threads are serialised per channel.
    void CalcBlockInfo(bool fromRaw, bool withRms);
    void CalcAbsMinMax();

    // The summaries of a record loaded from a file, for the channels whose
    // records lie block after block in this order: leaves each channel's
    // info ring and reduced ring as appending its blocks' records one by
    // one to empty rings, each followed by CalcBlockInfo(false, false),
    // does, but takes each channel's lock once and needs only the records
    // the rings keep (the newest InfoCapacity, and those of the newest
    // ReducedCapacity groups of ReductionFactor). A taker takes the blocks
    // from where it starts, in order, any number at a time; takers of
    // different blocks may run side by side on different threads. End()
    // sets the ring positions and working values.
    class TInfoLoad {
    public:
        TInfoLoad(const std::vector<TChannelData*>& channels, int32_t blocks);
        // The first block whose records the rings keep (blocks when none).
        int32_t First() const { return first_; }
        // Where the blocks may be split between takers: at First() and at
        // multiples of this (0: not at all).
        int32_t Grain() const;
        // A taker of the blocks from b on (First() or a multiple of Grain()),
        // with sums of its own; this one takes them from First() on.
        TInfoLoad Taker(int32_t b) const;
        // The records of blocks b .. b + n - 1, one per channel each.
        void Take(const TReducedRecord* records, int32_t b, int32_t n);
        // Called for every taker once they are all done.
        void End();

    private:
        struct TPlan {
            TChannelData* ch = nullptr;
            int32_t cap = 0;           // info ring
            int32_t rcap = 0;          // reduced ring
            int32_t factor = 0;
            bool reduces = false;      // CalcBlockInfo would make reduced records
            int64_t groups = 0;        // reduced records of the whole record
            int64_t keptFrom = 0;      // the first block the info ring keeps
            int64_t reducedFrom = 0;   // the first block of the groups the reduced ring keeps
            int64_t group = 0;         // the group being summed
            TReducedSum sum;
            TReducedRecord last{};     // the newest reduced record of this taker
            bool made = false;         // this taker made one
        };
        void reduce(TPlan& p, const TReducedRecord& r);
        std::vector<TPlan> plans_;
        int32_t blocks_ = 0;
        int32_t first_ = 0;
        bool alike_ = true;   // every channel reduces the same blocks
    };

    // ---- record "Channl" (version 5) ----------------------------------------
    // Both report their errors ("ChannelData.WriteToStream",
    // "ChannelData.readFromStream"); a record that fails to read leaves the
    // channel as it was.
    void WriteToStream(TStream64& s);
    void readFromStream(TStream64& s);
    // The raising forms the data set's setup reader and writer use.
    void WriteRecord(TStream64& s);
    // Reads into this channel; raises EReadError for a truncated or invalid
    // record (the channel may then be partly read: use it on a fresh channel).
    // Returns the stream position of the record's module chain, -1 when it
    // carried none.
    int64_t ReadRecord(TStream64& s);
    // Copies the stored fields (all of the record but the chain).
    void AssignStored(const TChannelData& src);
    // Reads the module chain found at chainAt (a ReadRecord result) into this
    // channel's own module, keeping the stream position.
    void ReadChainAt(TStream64& s, int64_t chainAt);

    // ---- fields --------------------------------------------------------------
    std::string Name = "Channel";
    std::string Quantity = "U";
    std::string Unit = "V";
    int32_t Color = 65535;
    int32_t DefaultFullScale = 4096;
    std::atomic<int32_t> ValidCount{0};
    int32_t RingLength = 0;
    std::atomic<int32_t> DBPos{0};
    std::atomic<int32_t> InfoCount{0};
    std::atomic<int32_t> InfoWrite{0};
    int32_t InfoCapacity = 0;
    std::atomic<int32_t> ReducedCount{0};
    std::atomic<int32_t> ReducedWrite{0};
    int32_t ReducedCapacity = 0;
    float Scale = 1.0f;
    float Offset = 0.0f;
    int32_t BlockReadPos = 0;
    int32_t InfoReadPos = 0;
    uint8_t Used = 0;
    int32_t BytesPerSample = 2;
    uint8_t DataType = dtSmallInt;
    double DisplayLow = -9999.0;
    double DisplayHigh = -9999.0;
    TGData* DataSet = nullptr;
    TChannelGroup* Group = nullptr;
    TChannelID ID{2, {0, 0, 0, 0, 0}};
    int32_t UsedIndex = 0;
    TBuffer* Buffer = nullptr;
    // Samples written since the last Clear; the store engine tells from it
    // whether the ring was overrun.
    std::atomic<int64_t> SampleCounter{0};

    // Working values of the last summarised block (raw) and reduced group.
    float RawRms = 0.0f;
    float RawDeviation = 0.0f;
    float RawMean = 0.0f;
    float RawMax = 0.0f;
    float RawMin = 0.0f;
    float ReducedRms = 0.0f;
    float ReducedMean = 0.0f;
    float ReducedMin = 0.0f;
    float ReducedMax = 0.0f;
    // The last summary record in physical units, and its deviation.
    float Min = 0.0f;
    float Max = 0.0f;
    float Mean = 0.0f;
    float Rms = 0.0f;
    float Deviation = 0.0f;

    float AbsMin = 0.0f;
    float AbsMax = 0.0f;
    float ClearedValue1 = 0.0f;
    float ClearedValue2 = 0.0f;
    // The quantity and unit texts follow the module type.
    bool DefaultTexts = true;
    // The channel setup's two scaling points (9999.0: the second is not set).
    float FirstPointX = 0.0f;
    float SecondPointX = 9999.0f;
    int32_t FullScale = 4096;
    double RangeDivisor = 1.0;
    double RawZero = 0.0;
    std::unique_ptr<TVQModuleChain> Chain;
    int32_t Divider = 1;
    std::string Comment;

    // The names the module and channel setup code uses for the same fields.
    int32_t& FullScaleCount = FullScale;
    double& CardGain = RangeDivisor;
    double& CardOffset = RawZero;
    float& LastBlockMean = Mean;

    // Kept in memory for the channel setup; not part of the record.
    int16_t Index = 0;
    int16_t IntegrationMode = 0;    // 0 none, -1 single, -2 double
    float IntegratorGain = 1.0f;
    float HighPassCutoff = 0.0f;    // Hz, 0 none
    bool ACCoupling = false;
    bool ICPInput = false;

private:
    void clearPositions();
    void sumBlocks(int32_t blockSize, bool withRms);
    void reduceInfo(int32_t factor, bool withRms);
    double moduleAmpl() const;
    double moduleOffset() const;
    float valueOf(double x, double a, double m) const;
    float amplitudeOf(double x, double a) const;
    // The thread that last advanced DBPos: CalcBlockInfo on that thread reads
    // the samples without atomics.
    std::atomic<const void*> writer_{nullptr};
    // Serialises CalcBlockInfo and guards the working values.
    mutable std::mutex infoMutex_;
};

} // namespace kv
