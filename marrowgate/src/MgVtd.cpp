// VTD XML files: written as text, one row per command as it comes (the file grows, memory does not), and
// read back for the pending rows of a VTD text.
#include "MgCore.h"
#include "MgXml.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Written as the file's first three bytes, ahead of the header. The text that follows, remarks
// included, is UTF-8.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The schema declares the six row attributes. Every row line below sets five of them, and adds
// CMDResponse only when there is an answer.
const char kHeader[] =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
    "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset' "
    "xmlns:z='#RowsetSchema'>\n"
    "<s:Schema id='RowsetSchema'>\n"
    "  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n"
    "\t<s:AttributeType name='ExecStatusC' rs:number='1' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='2'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:AttributeType name='CMDRequest' rs:number='2' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='200'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:AttributeType name='CMDRemark' rs:number='3' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='100'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:AttributeType name='CMDResponse' rs:number='4' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='8000'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:AttributeType name='ExecStatusS' rs:number='5' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='2'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:AttributeType name='ErrorCMD' rs:number='6' rs:nullable='true' rs:writeunknown='true'>\n"
    "\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='20'/>\n"
    "\t</s:AttributeType>\n"
    "\t<s:extends type='rs:rowbase'/>\n"
    "  </s:ElementType>\n"
    "</s:Schema>\n";

const char kDataOpen[] = "  <rs:data>\n";
// Written after the run even when it failed, just before the file is closed and possibly removed.
const char kDataClose[] = "  </rs:data>\n</xml>\n";

// The row lines as the library writes them (the odd spacing is part of the file form).
const char kWriteRow[] =
    "    <z:row ExecStatusC='1' CMDRequest='%s' CMDRemark='备注不详'  ExecStatusS='0'  ErrorCMD='0' />";
// Has two placeholders: the command text first, then the answer text.
const char kReadRow[] = "    <z:row ExecStatusC='1' CMDRequest='%s' CMDRemark='指令不详' CMDResponse='%s' "
                        "ExecStatusS='0'   ErrorCMD='0'/>";
// Used in place of kReadRow when a read moved no bytes, so no empty CMDResponse attribute is
// written.
const char kReadRowEmpty[] =
    "    <z:row ExecStatusC='1' CMDRequest='%s' CMDRemark='指令不详'  ExecStatusS='0'  ErrorCMD='0'/>";

// One line of a clear-card block. Block rows get ExecStatusC='0', so ParseOrderXml treats them as
// pending when the file is run through RunExternQkUsbStrOrder.
struct TBlockRow {
    const char* Request;
    const char* Remark;
    const char* Response; // empty: no CMDResponse attribute
    const char* StatusS;
    const char* ErrorCmd;
};

// ParseOrderXml takes the rows with ErrorCMD 1 as writes. Their brace requests are not hex pairs,
// so a file holding them is refused until each is replaced by a real command and data.
const TBlockRow kClearCard10[] = {
    {"{ClearCard}", "fc ff cc bc 53 e1 a7", "", "0", "1"},
    {"fc ff cc bc 53 e1 aa", "指令不详", "00 00", "0", "0"},
    {"fc ff cc bc 53 e1 26", "指令不详", "a3 5c c5 3a", "0", "0"},
    {"fc ff cc bc 53 e1 aa", "指令不详", "00 00", "99", "0"},
};

// Has the same form as kClearCard10, but with two placeholder writes, each followed by an aa
// status read.
const TBlockRow kClearCard20[] = {
    {"{ClearCardA7}", "fc ff cc bc 53 e1 a7", "", "0", "1"},
    {"fc ff cc bc 53 e1 aa", "指令不详", "00 00", "0", "0"},
    {"{ClearCardC7}", "fc ff cc bc 53 e1 c7", "", "0", "1"},
    {"fc ff cc bc 53 e1 aa", "指令不详", "00 00", "0", "0"},
    {"fc ff cc bc 53 e1 26", "指令不详", "a3 5c c5 3a", "0", "0"},
    {"fc ff cc bc 53 e1 aa", "指令不详", "00 00", "99", "0"},
};

// The file being written; every write error is remembered, so a full disk is never reported as success.
class TVtdWriter {
public:
    // setvbuf runs before any other operation on the stream, as the C library requires.
    explicit TVtdWriter(FILE* file) : file_(file) {
        // A large buffer: rows go out in big writes however many there are.
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    // failed_ is sticky: one short write marks the whole file as failed, even if later writes
    // succeed.
    void Put(const char* text, size_t size) {
        if (std::fwrite(text, 1, size, file_) != size)
            failed_ = true;
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    // The row line with its placeholders filled (the texts are hex digits and spaces only).
    void Row(const char* format, const std::string& command, const std::string& answer = std::string()) {
        // format must hold at least one %s. A second %s is filled with answer; without one, answer
        // is ignored.
        line_.clear();
        const char* first = std::strstr(format, "%s");
        line_.append(format, static_cast<size_t>(first - format));
        line_ += command;
        const char* rest = first + 2;
        if (const char* second = std::strstr(rest, "%s")) {
            line_.append(rest, static_cast<size_t>(second - rest));
            line_ += answer;
            rest = second + 2;
        }
        line_ += rest;
        line_ += '\n';
        Put(line_);
    }
    void Block(const TBlockRow* rows, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const TBlockRow& r = rows[i];
            // Block lines are assembled directly, with single spaces between attributes, unlike
            // the fixed row formats.
            line_ = "    <z:row ExecStatusC='0' CMDRequest='";
            line_ += r.Request;
            line_ += "' CMDRemark='";
            line_ += r.Remark;
            line_ += '\'';
            // An empty Response leaves out the CMDResponse attribute entirely, which is what lets
            // a table read it back as null.
            if (*r.Response != '\0') {
                line_ += " CMDResponse='";
                line_ += r.Response;
                line_ += '\'';
            }
            line_ += " ExecStatusS='";
            line_ += r.StatusS;
            line_ += "' ErrorCMD='";
            line_ += r.ErrorCmd;
            line_ += "'/>\n";
            Put(line_);
        }
    }
    // Closes the file; false when anything failed to reach it.
    bool Close() {
        // fclose flushes the 64 KiB buffer, so a late write error is still caught. file_ is
        // nulled, so the writer must not be used afterwards.
        bool ok = std::fclose(file_) == 0 && !failed_;
        file_ = nullptr;
        return ok;
    }

private:
    FILE* file_;
    bool failed_ = false;
    std::string line_;
};

// The run decides its special cases on the command's last byte, its function byte. A command text
// that yields no bytes gives 0.
uint8_t FunctionOf(const TransferCommand& entry) {
    std::vector<uint8_t> bytes;
    HexTextToBytes(entry.Command, bytes);
    return bytes.empty() ? 0 : bytes.back();
}

// A declaration run builds 15 entries; a clear-card run builds the first 5 plus a 317-byte a4
// read. The leading 09, 40 and aa entries are the unlock, and RunList skips the 40 and aa when the
// first 09 answer does not ask for them.
void BuildList(TVtdMode mode, const std::vector<uint8_t>& verify) {
    CommandList.clear();
    CommandList.push_back(ReadCommand(0x09, 2));
    CommandList.push_back(WriteCommand(0x40, verify));
    // The 40 entry's Length is fixed at 4, the size of the verification value.
    CommandList.back().Length = 4;
    CommandList.push_back(ReadCommand(0xaa, 2));
    CommandList.push_back(ReadCommand(0x28, 17));
    CommandList.push_back(ReadCommand(0xaa, 2));
    if (mode == TVtdMode::ClearCard) {
        CommandList.push_back(ReadCommand(0xa4, 317));
        return;
    }
    CommandList.push_back(ReadCommand(0xc9, 61));
    CommandList.push_back(ReadCommand(0x09, 2));
    CommandList.push_back(ReadCommand(0x28, 17));
    CommandList.push_back(ReadCommand(0xaa, 2));
    CommandList.push_back(ReadCommand(0xa4, 317));
    CommandList.push_back(ReadCommand(0x09, 2));
    CommandList.push_back(ReadCommand(0xc9, 61));
    CommandList.push_back(ReadCommand(0xa3, 9));
    CommandList.push_back(ReadCommand(0xa5, 2057));
}

// Returns 1 on success, -4 on a failed or short transfer, -5 on a stop, -6 on an all-ones a3
// count, or the not-configured code.
int RunList(TVtdWriter& writer, TVtdMode mode, bool verifyConfigured) {
    int result = 1;
    uint32_t repeat = 1;
    bool first09 = true;
    // skip counts entries still to pass over, and repeat is how many times the next entry is sent.
    size_t skip = 0;
    std::vector<uint8_t> buffer;
    for (const TransferCommand& entry : CommandList) {
        if (RunFlag.load() == 0)
            return -5;
        if (skip > 0) {
            --skip;
            continue;
        }
        uint8_t function = FunctionOf(entry);
        std::vector<uint8_t> command;
        HexTextToBytes(entry.Command, command);
        std::string commandText = BytesToHexText(command.data(), command.size());
        // Reached only for a 40 write that is not skipped, so an unlocked disk runs to the end
        // without any verification value.
        if (entry.Direction != 0 && function == 0x40 && !verifyConfigured)
            return MARROWGATE_NOT_CONFIGURED;
        buffer.assign(static_cast<size_t>(entry.Length), 0);
        // repeat applies to one entry only and is reset to 1 before the loop, so it never carries
        // past the entry after a3.
        uint32_t times = repeat;
        repeat = 1;
        // A repeat of 0 sends the entry no times and writes no row. A repeat of 3 sends three
        // transfers and writes three rows.
        for (uint32_t n = 0; n < times; ++n) {
            if (RunFlag.load() == 0)
                return -5;
            uint32_t transferred = 0;
            bool sent = TransferOne(entry, buffer.data(), transferred);
            // Checked again after the transfer, so a stop during a long transfer discards that
            // transfer's result.
            if (RunFlag.load() == 0)
                return -5;
            if (!sent || transferred != static_cast<uint32_t>(entry.Length))
                return -4;
            if (entry.Direction != 0) {
                writer.Row(kWriteRow, commandText);
            } else {
                std::string answer = BytesToHexText(buffer.data(), transferred);
                // Only the first 09 answer decides. Anything but EE EE skips the next two entries,
                // the 40 write and its aa read; later 09 reads never skip.
                if (function == 0x09 && first09 && transferred >= 2) {
                    first09 = false;
                    if (!(buffer[0] == 0xEE && buffer[1] == 0xEE))
                        skip = 2;
                }
                writer.Row(answer.empty() ? kReadRowEmpty : kReadRow, commandText, answer);
            }
            // In clear-card mode the a4 answer row is followed by the block for DataType, and the
            // loop then leaves. a4 is the last entry, so the run ends there.
            if (mode == TVtdMode::ClearCard && function == 0xa4) {
                if (DataType == 10)
                    writer.Block(kClearCard10, std::size(kClearCard10));
                else if (DataType == 20)
                    writer.Block(kClearCard20, std::size(kClearCard20));
                break;
            }
        }
        if (function == 0xa3 && entry.Direction == 0) {
            // Bytes 4 to 7 of the 9-byte a3 answer, least significant first, become the repeat
            // count for the next entry. For example, 03 00 00 00 gives 3.
            repeat = static_cast<uint32_t>(buffer[4]) | static_cast<uint32_t>(buffer[5]) << 8 |
                     static_cast<uint32_t>(buffer[6]) << 16 | static_cast<uint32_t>(buffer[7]) << 24;
            // In declaration mode an all-ones count ends the run with -6 before any a5 is sent.
            // The clear-card list has no a3 entry.
            if (repeat == 0xFFFFFFFFu && mode == TVtdMode::Declaration)
                return -6;
        }
    }
    return result;
}

// Strips spaces, tabs and line breaks, so "fc ff" and "fcff" become the same text.
std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

// Empty text passes this check. An empty CMDResponse is caught later, by the write check or by a
// read of zero bytes.
bool AllHexPairs(const std::string& text) {
    if (text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

int WriteVtdFile(const char* fileName, TVtdMode mode) {
    // A null name returns 0 before the configuration or the device is touched.
    if (fileName == nullptr)
        return 0;
    std::vector<uint8_t> verify = ConfiguredVerifyValue();
    bool verifyConfigured = !verify.empty();
    if (!verifyConfigured)
        verify.assign(4, 0); // never sent: the run stops at the 40 entry
    BuildList(mode, verify);
    // The device opens before the file, so a missing disk leaves no file behind. A file that
    // cannot be created closes the disk and returns -2.
    if (!DeviceOpen())
        return -1;
    FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        DeviceClose();
        return -2;
    }
    TVtdWriter writer(file);
    writer.Put(kByteOrderMark, 3);
    writer.Put(kHeader);
    writer.Put(kDataOpen);
    int result = RunList(writer, mode, verifyConfigured);
    // The disk closes as soon as the run ends, before the closing tags are written.
    DeviceClose();
    writer.Put(kDataClose);
    // A write or close failure turns only a successful run into -2; an earlier failure code is
    // kept.
    if (!writer.Close() && result == 1)
        result = -2;
    // Any result other than 1 removes the file, so a failed or stopped run leaves no partial file.
    if (result != 1)
        std::remove(fileName);
    return result;
}

bool ParseOrderXml(const std::string& text, std::vector<TOrderRow>& rows) {
    rows.clear();
    // The text stays UTF-8: only status flags and hex texts are read from it.
    size_t first = text.find_first_not_of(" \t\r\n");
    // Empty or whitespace-only text is unusable.
    if (first == std::string::npos)
        return false;
    size_t last = text.find_last_not_of(" \t\r\n");
    std::unique_ptr<TXmlElement> root = ParseXml(text.substr(first, last - first + 1));
    if (root == nullptr)
        return false;
    const TXmlElement* data = root->Child("rs:data");
    if (data == nullptr)
        return false;
    for (const auto& child : data->Children) {
        if (child->Name != "z:row")
            continue;
        std::string status;
        // Only rows whose ExecStatusC is exactly "0" are pending. Rows already run, or without the
        // attribute, are skipped.
        if (!child->Attribute("ExecStatusC", status) || status != "0")
            continue;
        std::string request, response, errorCmd;
        child->Attribute("CMDRequest", request);
        child->Attribute("CMDResponse", response);
        child->Attribute("ErrorCMD", errorCmd);
        std::string command = WithoutSpaces(request);
        // A request longer than 14 digits must have exactly 62, and the command is then the 14
        // digits after the first 30. A 20-digit request makes the whole text unusable.
        if (command.size() > 14) {
            if (command.size() != 62)
                return false;
            command = command.substr(30, 14);
        }
        TOrderRow row;
        // Any ErrorCMD other than "0", including a missing attribute, marks the row as a write.
        row.Write = errorCmd != "0";
        row.Command = command;
        row.Data = WithoutSpaces(response);
        // A row that cannot become a command (a placeholder still in braces, a lone digit) makes the text
        // unusable before anything is sent.
        if (row.Command.empty() || !AllHexPairs(row.Command) || !AllHexPairs(row.Data) ||
            !RowLength(row.Data.size(), row.Length))
            return false;
        // Data to send goes through the hex conversion, which holds 255 bytes; a placeholder row still
        // has none. A read only takes its size from the expected answer: one without any fails when its
        // turn comes, as a transfer of no bytes does.
        if (row.Write && (row.Data.empty() || row.Length > 255))
            return false;
        rows.push_back(std::move(row));
    }
    // A text with no pending rows returns false, which RunExternQkUsbStrOrder reports as 0.
    return !rows.empty();
}
