#pragma once
// Stream family with 64-bit positions and sizes, on which every binary record
// of the program is written and read, and the section-record helpers.
#include <cstdint>
#include <string>

namespace kv {

class TStream64 {
public:
    virtual ~TStream64() = default;
    virtual void SetSize(int64_t /*newSize*/) {}
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // origin 0 from the beginning, 1 from the current position, 2 from the end
    virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;

    int64_t GetPosition() { return Seek(0, 1); }
    void SetPosition(int64_t p) { Seek(p, 0); }
    int64_t GetSize();
    // Bytes between the position and the end (0 when past the end).
    int64_t Remaining();
    // Raises EWriteError "Stream write error" when fewer bytes are written
    // (a file stream adds its file and the system's reason).
    void WriteBuffer(const void* buffer, int32_t count);
    // Raises EReadError "Stream read error" when fewer bytes are read.
    void ReadBuffer(void* buffer, int32_t count);

    template <class T> void WriteValue(const T& v) { WriteBuffer(&v, sizeof(T)); }
    // Leaves v as it was when the stream ends early (record readers rely on it).
    template <class T> int32_t ReadValue(T& v) { return Read(&v, sizeof(T)); }

protected:
    virtual std::string WriteErrorText() const { return "Stream write error"; }
};

class THandleStream64 : public TStream64 {
public:
    explicit THandleStream64(int handle) : Handle(handle) {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;
    // Raises EStreamError with the OS error text on failure.
    void SetSize(int64_t newSize) override;
    // Flushes the OS buffers of the file (fdatasync).
    void Flush();
    int Handle;

protected:
    std::string WriteErrorText() const override;
    int writeErrno_ = 0;   // the reason of the last short write
};

enum : uint16_t {
    fmCreate = 0xFFFF,
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
};

class TFileStream64 : public THandleStream64 {
public:
    // fmCreate creates (an existing file is emptied), raising EFCreateError
    // "Cannot create file %s: <the system's reason>"; other modes open an
    // existing file, raising EFOpenError "Cannot open file %s" (with the
    // reason when the system gave one). Exclusive and deny-write sharing are
    // honoured with advisory locks against other Kestrovan processes.
    TFileStream64(const std::string& fileName, uint16_t mode);
    // Takes over an open descriptor (a file made by its folder's descriptor);
    // fileName is the name errors give.
    TFileStream64(int handle, const std::string& fileName);
    ~TFileStream64() override;
    TFileStream64(const TFileStream64&) = delete;
    TFileStream64& operator=(const TFileStream64&) = delete;
    const std::string& FileName() const { return fileName_; }

protected:
    std::string WriteErrorText() const override;

private:
    std::string fileName_;
};

class TCustomMemoryStream64 : public TStream64 {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, uint16_t origin) override;
    void SaveToStream(TStream64& s);
    void SaveToFile(const std::string& name);
    const uint8_t* Memory() const { return memory_; }
    uint8_t* Memory() { return memory_; }
    int32_t Size() const { return size_; }
    int32_t Position() const { return position_; }

protected:
    void SetPointer(uint8_t* p, int32_t size) { memory_ = p; size_ = size; }
    uint8_t* memory_ = nullptr;
    int32_t size_ = 0;
    int32_t position_ = 0;
};

class TMemoryStream64 : public TCustomMemoryStream64 {
public:
    TMemoryStream64() = default;
    ~TMemoryStream64() override;
    TMemoryStream64(const TMemoryStream64&) = delete;
    TMemoryStream64& operator=(const TMemoryStream64&) = delete;

    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int64_t newSize) override;
    void SetCapacity(int32_t n);
    int32_t Capacity() const { return capacity_; }
    void Clear();
    // Seeks s to 0, sizes itself to s and reads all of s.
    void LoadFromStream(TStream64& s);
    void LoadFromFile(const std::string& name);

protected:
    // Rounds up to a multiple of 8192; 0 frees; raises EStreamError "Memory error".
    virtual uint8_t* Realloc(int32_t& newCapacity);

private:
    int32_t capacity_ = 0;
};

// ---- section records -------------------------------------------------------
constexpr uint8_t kSectionStart = 0x86;
constexpr uint8_t kSectionEnd = 0x87;

// Searches forward from the position for the marker 0x86/0x87 + six-letter
// name; after a hit the stream stands just behind the marker. A mismatch
// resumes the scan at the byte after the marker byte, so a marker that follows
// a stray marker byte is still found.
bool FindSectionStart(TStream64& s, const std::string& name);
bool FindSectionEnd(TStream64& s, const std::string& name);
// Writes the 7-byte marker.
void WriteSectionStart(TStream64& s, const std::string& name);
void WriteSectionEnd(TStream64& s, const std::string& name);

// Longest text a record may carry; longer lengths read from a stream are
// refused as corrupt.
constexpr int32_t kMaxRecordText = 1 << 20;

// int32 length + Windows-1252 characters.
void WriteStringToStream64(TStream64& s, const std::string& text);
// Reads the int32 length and the characters. A length <= 0 gives "". A
// length larger than what the stream still holds or than kMaxRecordText
// raises EReadError "Invalid text length %d in stream".
void ReadStringFromStream64(TStream64& s, std::string& text);
std::string ReadStringFromStream64(TStream64& s);
// Count characters without a length (markers, fixed tags).
void WriteCharsToStream64(TStream64& s, const std::string& text, int32_t count);
void ReadCharsFromStream64(TStream64& s, std::string& text, int32_t count);

// Channel identifier: a count N and five 16-bit values V0..V4; the stream
// form is the count byte and V1..VN.
struct TChannelID {
    uint16_t Count = 0;
    uint16_t V[5] = {0, 0, 0, 0, 0};
    bool operator==(const TChannelID&) const = default;
};
// Both do nothing for a null stream. The reader refuses a count above 4 with
// EReadError "Invalid channel ID count %d in stream".
void WriteWordsToStream64(TStream64* s, const TChannelID& id);
void ReadWordsFromStream64(TStream64* s, TChannelID& id);

} // namespace kv
