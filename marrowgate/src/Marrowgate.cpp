// The exports: the library state, the short command sequences and the runs.
#include "Marrowgate.h"
#include "MgCore.h"

#include <cstdio>
#include <cstring>
#include <new>

// Cleared by StopReadUsbData from any thread and set back to 1 when each run export starts, so a
// stop ends only the run in progress. The transfer loops reread it before and after every
// transfer.
std::atomic<int32_t> RunFlag{0};
// Set by SetUsbCardDataType and read while a clear-card file is written. The value 10 or 20 picks
// the block of rows appended after the a4 answer row; any other value appends none.
int32_t DataType = 0;
// Holds the commands of the latest run; each run export clears and refills it before sending
// anything.
std::vector<TransferCommand> CommandList;

namespace {

// Set only by OperateUsbDevice, and RunExternUsbOrder refuses to send while it is 0. Another
// export closing the disk does not reset it, so a later single command gets past this check and
// fails in the transfer instead (-3).
int32_t DeviceOpened = 0;

// Reads one entry into answer; false on a failed or short transfer.
bool ReadEntry(uint8_t function, int length, std::vector<uint8_t>& answer) {
    // answer is resized and zero-filled to the requested length, so once this returns true a
    // caller may index it up to length - 1.
    TransferCommand entry = ReadCommand(function, length);
    answer.assign(static_cast<size_t>(length), 0);
    uint32_t transferred = 0;
    return TransferOne(entry, answer.data(), transferred) && transferred == static_cast<uint32_t>(length);
}

// A write counts only when every data byte went out; the caller passes no buffer because the bytes
// come from the entry's data text.
bool WriteEntry(uint8_t function, const std::vector<uint8_t>& data) {
    TransferCommand entry = WriteCommand(function, data);
    uint32_t transferred = 0;
    return TransferOne(entry, nullptr, transferred) && transferred == data.size();
}

// Steps 1 and 2 shared by GetTaxpayerID and GetCardID: open, and unlock a disk that answers 09 with EE EE.
int32_t OpenAndUnlock() {
    // DeviceOpen is the open step; the 09 answer then decides whether the unlock step is needed.
    if (!DeviceOpen())
        return -1;
    std::vector<uint8_t> answer;
    if (!ReadEntry(0x09, 2, answer))
        return -2;
    if (answer[0] == 0xEE && answer[1] == 0xEE) {
        std::vector<uint8_t> verify = ConfiguredVerifyValue();
        if (verify.empty())
            return MARROWGATE_NOT_CONFIGURED;
        // The aa answer overwrites answer and its bytes are not checked; the only requirement is
        // that both bytes arrive.
        if (!WriteEntry(0x40, verify) || !ReadEntry(0xaa, 2, answer))
            return -2;
    }
    return 1;
}

// The shape of the two identifier reads: close on every path, allocation failures count as -2.
template <typename TBody> int32_t IdentifierRun(char* buffer, TBody body) {
    // A null buffer returns 0 before the disk is touched.
    if (buffer == nullptr)
        return 0;
    int32_t result;
    try {
        result = OpenAndUnlock();
        if (result == 1)
            result = body() ? 1 : -2;
    } catch (const std::bad_alloc&) {
        result = -2;
    }
    // -1 means DeviceOpen failed, so there is nothing to close. Every other result, including the
    // not-configured code, closes the disk that OpenAndUnlock opened.
    if (result != -1)
        DeviceClose();
    return result;
}

const char kHexDigits[] = "0123456789abcdef";

} // namespace

extern "C" {

MARROWGATE_API int32_t MARROWGATE_STDCALL SetUsbCardDataType(int32_t dataType) {
    DataType = dataType;
    return dataType;
}

MARROWGATE_API int32_t MARROWGATE_STDCALL BSUsbDataToVtdXmlFile(const char* fileName) {
    // Setting the flag on entry means a StopReadUsbData issued while no run was active cannot end
    // this run.
    RunFlag.store(1);
    try {
        return WriteVtdFile(fileName, TVtdMode::Declaration);
    } catch (const std::bad_alloc&) {
        // An allocation failure can escape in the middle of a run, with the disk open and a
        // partial file on disk. Both are cleaned up here, as WriteVtdFile does on its own
        // failures.
        DeviceClose();
        if (fileName != nullptr)
            std::remove(fileName);
        return -2;
    }
}

MARROWGATE_API int32_t MARROWGATE_STDCALL QKUsbDataToVtdXmlFile(const char* fileName) {
    RunFlag.store(1);
    try {
        return WriteVtdFile(fileName, TVtdMode::ClearCard);
    } catch (const std::bad_alloc&) {
        DeviceClose();
        if (fileName != nullptr)
            std::remove(fileName);
        return -2;
    }
}

MARROWGATE_API void MARROWGATE_STDCALL StopReadUsbData(void) {
    RunFlag.store(0);
}

MARROWGATE_API int32_t MARROWGATE_STDCALL RunExternQkUsbOrder(void) {
    RunFlag.store(1);
    std::vector<uint8_t> block = ConfiguredClearOrderBlock();
    // Without the configured block nothing is sent: a block of zeros would reach the disk as a command.
    if (block.empty())
        return MARROWGATE_NOT_CONFIGURED;
    CommandList.clear();
    CommandList.push_back(WriteCommand(0xa7, block));
    if (!DeviceOpen())
        return -1;
    // The result stays -5 unless the flag is still set. A stop before this point sends nothing,
    // and a stop during the transfer overrides its outcome. Success needs all 49 bytes of the
    // block to be transferred.
    int32_t status = -5;
    if (RunFlag.load() != 0) {
        uint32_t transferred = 0;
        bool sent = TransferOne(CommandList.front(), nullptr, transferred);
        if (RunFlag.load() == 0)
            status = -5;
        else if (!sent || transferred != 49)
            status = -4;
        else
            status = 1;
    }
    DeviceClose();
    return status;
}

MARROWGATE_API int32_t MARROWGATE_STDCALL RunExternQkUsbStrOrder(const char* xmlText) {
    // The disk opens before the text is parsed, so an unusable text still opens and closes it,
    // then returns 0.
    if (!DeviceOpen())
        return -1;
    int32_t result = 1;
    try {
        std::vector<TOrderRow> rows;
        if (xmlText == nullptr || !ParseOrderXml(xmlText, rows)) {
            DeviceClose();
            return 0;
        }
        CommandList.clear();
        for (const TOrderRow& row : rows)
            CommandList.push_back({row.Write ? 1 : 0, row.Command, row.Write ? row.Data : "", row.Length});
        std::vector<uint8_t> answer;
        for (const TransferCommand& entry : CommandList) {
            // Each read's answer buffer is sized to its entry's Length. A write sends its Data
            // text and leaves the buffer unused.
            answer.assign(static_cast<size_t>(entry.Length), 0);
            uint32_t transferred = 0;
            if (!TransferOne(entry, answer.data(), transferred) ||
                transferred != static_cast<uint32_t>(entry.Length)) {
                result = -2;
                break;
            }
            // The status check: a read of aa whose answer holds any nonzero byte in its first two.
            std::vector<uint8_t> command;
            HexTextToBytes(entry.Command, command);
            // command.back() is the function byte, so only a 7-byte aa read with this exact 6-byte
            // prefix counts as a status read.
            if (entry.Direction == 0 && command.size() == 7 && command.back() == 0xaa &&
                std::memcmp(command.data(), "\xFC\xFF\xCC\xBC\x53\xE1", 6) == 0 && answer.size() >= 2 &&
                (answer[0] != 0 || answer[1] != 0)) {
                result = -4;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        result = -2;
    }
    DeviceClose();
    return result;
}

MARROWGATE_API int32_t MARROWGATE_STDCALL OperateUsbDevice(int32_t flag) {
    // Only the low byte is compared, so 0x101 opens just like 1. Any other low byte closes the
    // disk and returns 1.
    if ((flag & 0xFF) == 1) {
        // A repeated open keeps the existing session rather than reopening, so an unlocked disk
        // stays unlocked.
        if (DeviceOpened == 1)
            return 1;
        DeviceOpened = DeviceOpen() ? 1 : 0;
        return DeviceOpened;
    }
    DeviceOpened = 0;
    DeviceClose();
    return 1;
}

MARROWGATE_API int32_t MARROWGATE_STDCALL RunExternUsbOrder(const char* commandHex, const char* dataHex,
                                                            uint8_t* buffer, int32_t length, int32_t write) {
    if (DeviceOpened == 0)
        return -1;
    if (commandHex == nullptr || *commandHex == '\0')
        return 0;
    std::vector<uint8_t> bytes;
    // A command text with an unpaired digit, more than 255 bytes or no hex pairs at all is refused
    // with 0 before anything is sent.
    if (!HexTextToBytes(commandHex, bytes) || bytes.empty())
        return 0;
    TransferCommand entry;
    entry.Command = commandHex;
    uint32_t transferred = 0;
    if ((write & 0xFF) != 0) {
        std::vector<uint8_t> data;
        std::string dataText = dataHex != nullptr ? dataHex : "";
        if (!HexTextToBytes(dataText, data))
            return 0;
        entry.Direction = 1;
        entry.Data = dataText;
        // The write length is the data's byte count, and length and buffer are ignored. Empty data
        // gives Length 0, and that transfer fails with -3.
        entry.Length = static_cast<int>(data.size());
        return TransferOne(entry, nullptr, transferred) ? 1 : -3;
    }
    if (buffer == nullptr)
        return -2;
    entry.Direction = 0;
    entry.Length = length;
    if (!TransferOne(entry, buffer, transferred))
        return -3;
    // buffer must hold length bytes. A read that moves fewer bytes returns -4.
    return transferred == static_cast<uint32_t>(length) ? 1 : -4;
}

MARROWGATE_API int32_t MARROWGATE_STDCALL GetTaxpayerID(char* buffer) {
    return IdentifierRun(buffer, [buffer] {
        std::vector<uint8_t> answer;
        if (!ReadEntry(0x28, 17, answer))
            return false;
        // Fifteen hex digits are taken from the first eight answer bytes, high nibble first, so a
        // first byte of 11 gives "11". Byte 7 contributes only its high nibble, and buffer needs
        // 16 chars.
        for (int i = 0; i < 15; ++i)
            buffer[i] = kHexDigits[i % 2 == 0 ? answer[i / 2] >> 4 : answer[i / 2] & 15];
        buffer[15] = '\0';
        return true;
    });
}

MARROWGATE_API int32_t MARROWGATE_STDCALL GetCardID(char* buffer) {
    return IdentifierRun(buffer, [buffer] {
        std::vector<uint8_t> answer;
        // The three reads share answer, so afterwards it holds the 61-byte c9 answer. The 28 and
        // aa answers only have to arrive in full.
        if (!ReadEntry(0x28, 17, answer) || !ReadEntry(0xaa, 2, answer) || !ReadEntry(0xc9, 61, answer))
            return false;
        // Bytes 24 to 26 are copied as characters and bytes 27 to 29 are appended as six hex
        // digits. That makes 9 characters plus the terminator, so buffer needs 10.
        for (int i = 0; i < 3; ++i)
            buffer[i] = static_cast<char>(answer[24 + i]);
        for (int i = 0; i < 3; ++i) {
            buffer[3 + 2 * i] = kHexDigits[answer[27 + i] >> 4];
            buffer[4 + 2 * i] = kHexDigits[answer[27 + i] & 15];
        }
        buffer[9] = '\0';
        return true;
    });
}

} // extern "C"
