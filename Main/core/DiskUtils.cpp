/*
 * Runs a tax-disk script held in a TVirtualTable. ReadDisk opens the disk (except in debug mode),
 * loads the script file and hands it to RunRows. RunRows walks the rows in order, resolves
 * placeholders, sends each command through SendRow and writes each answer back into its row. The
 * disk type from command 7d and the invoice count from "{GET_INV_COUNT}" are carried forward
 * through the rows, so placeholders are only accepted after the 7d row. A row with an empty
 * request marks the invoice template, which ReadInvoices expands, and invoiceRowsChanged_ tells
 * ReadDisk whether a failed run must still save the file.
 */
#include "DiskUtils.h"

#include "UGlobal.h"
#include "USBDisk.h"
#include "UVirtualTable.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsHexUtils.h"
#include "UdsIniFile.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"

#include <cstdio>

namespace {

constexpr const char* kOpenFailed = "打开报税盘失败，请检查设备连接是否正确！";

// One row's command; the script runs on the user-interface thread, so the window repaints between rows.
bool SendRow(const std::string& command, const std::string& param, const std::string& direction,
             std::string& answer) {
    // The direction value is passed through unchanged from the script row to the device call.
    bool ok = TUSBDisk::SendCommand(command, param, direction, answer);
    // Runs after the send whether it succeeded or failed, so the window also repaints before a
    // failure is reported.
    TdsApplication::ProcessMessages();
    return ok;
}

bool InDebugMode() {
    // With no Global object the run is never in debug mode, so the physical disk is opened.
    return Global != nullptr && Global->IsDebugMode();
}

// Drops only the space character, so "fc ff cc bc  53 e1 6a" becomes "fcffccbc53e16a" for the
// comparisons and digit counts below.
std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

std::string Column(TVirtualTable& table, const char* name) {
    return table.FieldByName(name).AsString();
}

void SetColumn(TVirtualTable& table, const char* name, const std::string& value) {
    // Edits the current record in place and posts it at once; the cursor does not move.
    table.Edit();
    table.FieldByName(name).SetAsString(value);
    table.Post();
}

// One resolved template row, kept so that the template can be sent again for each invoice after
// its rows have been deleted.
struct TTemplateRow {
    std::string Request;
    std::string Param;
    std::string Direction;
};

// A placeholder can only be resolved once command 7d has given the disk type.
void RequireDiskType(const std::string& diskType, const std::string& text) {
    // Without a disk type, ReplaceCommand and ReplaceParam return placeholders unchanged, so this
    // check keeps a literal "{...}" from being sent to the disk.
    if (diskType.empty() && !text.empty() && text[0] == '{')
        throw EdsError(TdsStrUtils::Format("报税盘脚本有误：“%s”出现在读取盘类型的指令（%s）之前！",
                                           {text, TDiskUtils::kDiskTypeCommand}));
}

} // namespace

TDiskUtils& GetDiskUtils() {
    // A function-local static, built on the first call and shared by every later caller.
    static TDiskUtils utils;
    return utils;
}

std::string TDiskUtils::IndexToHex(int index) {
    char text[9];
    // The cast makes negative indexes wrap instead of failing: -1 gives "FFFFFFFF".
    auto v = static_cast<uint32_t>(index);
    // Low byte first: 258 (0x102) gives "02010000". The buffer holds eight digits and the
    // terminating zero.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                  (v >> 24) & 0xFF);
    return text;
}

std::string TDiskUtils::ReplaceCommand(const std::string& diskType, const std::string& text) {
    if (diskType.empty())
        return text;
    // Only the exact text "D3 D4" selects the first command set; any other non-empty type uses the
    // second.
    bool d3d4 = diskType == kDiskTypeD3D4;
    if (text == "{VERIFY}")
        return d3d4 ? "fc ff cc bc  53 e1 7a" : "fc ff cc bc  53 e1 82";
    if (text == "{GET_INV_COUNT}")
        return d3d4 ? "fc ff cc bc  53 e1 79" : "fc ff cc bc  53 e1 83";
    // On "D3 D4" disks the invoice read uses the same command as the count, 79.
    if (text == "{GET_INV}")
        return d3d4 ? "fc ff cc bc  53 e1 79" : "fc ff cc bc  53 e1 84";
    return text;
}

std::string TDiskUtils::VerifyParam(const std::string& diskType) const {
    bool d3d4 = diskType == kDiskTypeD3D4;
    const char* key = d3d4 ? "VerifyParam4" : "VerifyParam2";
    size_t digits = d3d4 ? 8 : 4;
    std::string file = IniFileName;
    // With no file set here and no Global object, the empty name is passed to TdsIniFile as it
    // stands.
    if (file.empty() && Global != nullptr)
        file = Global->PathInfo->GetIniFile();
    // Spaces are removed before checking, so "12 34" counts as four digits.
    std::string value = WithoutSpaces(TdsIniFile(file).ReadString("Disk", key, ""));
    // Never send a made-up value: the disk may count wrong verifications.
    if (value.size() != digits || !TdsHexUtils::IsHexText(value))
        throw EdsError(
            TdsStrUtils::Format("报税盘校验值未配置或有误：请在“%s”的[Disk]节中设置%s（%s位十六进制数）！",
                                {file, key, std::to_string(digits)}));
    return value;
}

std::string TDiskUtils::ReplaceParam(const std::string& diskType, const std::string& text) const {
    // An unknown disk type leaves "{VERIFY_PARAM}" unchanged. RunRows and ReadInvoices reject that
    // case earlier through RequireDiskType.
    if (diskType.empty())
        return text;
    if (text == "{VERIFY_PARAM}")
        return VerifyParam(diskType);
    return text;
}

int TDiskUtils::GetInvoiceCount(const std::string& answer) {
    // Takes the text between the second and third newline. For "A\nB\n12\n" the result is 12.
    // "A\nB\n12" has no third newline and gives 0, and so does an empty third line.
    std::string text = TUSBDisk::HexToStr(answer);
    size_t first = text.find('\n');
    if (first == std::string::npos)
        return 0;
    size_t second = text.find('\n', first + 1);
    if (second == std::string::npos)
        return 0;
    size_t third = text.find('\n', second + 1);
    if (third == std::string::npos)
        return 0;
    std::string line = text.substr(second + 1, third - second - 1);
    if (line.empty())
        return 0;
    long long count = 0;
    // The upper bound keeps the value within int before the cast.
    if (!TdsStrUtils::TryStrToInt(line, count) || count < 0 || count > 0x7FFFFFFF)
        throw EdsError(TdsStrUtils::Format("报税盘返回的发票数量“%s”不是有效的数字！", {line}));
    return static_cast<int>(count);
}

bool TDiskUtils::ReadInvoices(const std::string& diskType, int count, TVirtualTable& table) {
    // The cursor is on the marker row: RunRows calls this when it reaches a row with an empty
    // request.
    int marker = table.RecNo();
    // The marker, four template rows, one row passed over, the final command.
    if (table.RecordCount() - marker < 6)
        throw EdsError("报税盘脚本有误：发票模板之后缺少所需的行（四行模板、一行间隔、一行结束指令）！");
    TTemplateRow rows[4];
    // The "{CUR_INV_INDEX}" parameter is exempt from the check and left unresolved, because each
    // invoice fills it with its own index.
    for (auto& row : rows) {
        table.Next();
        std::string request = Column(table, "CMDRequest");
        std::string param = Column(table, "Param");
        RequireDiskType(diskType, request);
        if (param != "{CUR_INV_INDEX}")
            RequireDiskType(diskType, param);
        row = {ReplaceCommand(diskType, request), ReplaceParam(diskType, param), Column(table, "Direction")};
    }
    // The first Next skips the row after the template; the second lands on the final command.
    table.Next();
    table.Next();
    std::string finalCommand = Column(table, "CMDRequest");

    // From here on the file is saved with the rows done, whatever the outcome.
    invoiceRowsChanged_ = true;
    // Deletes from the marker up to and including the first row whose request equals the final
    // command, so the whole template block is replaced.
    table.SetRecNo(marker);
    while (!table.IsEmpty() && !table.Eof()) {
        bool last = Column(table, "CMDRequest") == finalCommand;
        table.Delete();
        if (last)
            break;
    }

    // "D3 D4" disks number invoices from 1 to count; other disks from 0 to count - 1. A count of 3
    // gives indexes 1, 2, 3 or 0, 1, 2, and a count of 0 sends no invoice rows.
    bool d3d4 = diskType == kDiskTypeD3D4;
    int first = d3d4 ? 1 : 0;
    int last = d3d4 ? count : count - 1;
    for (int index = first; index <= last; ++index) {
        for (const auto& row : rows) {
            std::string param = row.Param == "{CUR_INV_INDEX}" ? IndexToHex(index) : row.Param;
            std::string answer;
            // A row is appended only after its command succeeds. On failure the rows already
            // appended stay, and ReadDisk saves them because of invoiceRowsChanged_.
            if (!SendRow(row.Request, param, row.Direction, answer))
                return false;
            table.Append();
            table.FieldByName("CMDRequest").SetAsString(row.Request);
            table.FieldByName("Param").SetAsString(param);
            table.FieldByName("CMDResponse").SetAsString(answer);
            table.FieldByName("Direction").SetAsString(row.Direction);
            table.Post();
        }
    }
    // The final row is appended before it is sent. If the send fails, the saved file keeps the
    // final row with its request and no answer.
    table.Append();
    table.FieldByName("CMDRequest").SetAsString(finalCommand);
    table.Post();
    std::string answer;
    if (!SendRow(finalCommand, "", "0", answer))
        return false;
    table.Edit();
    table.FieldByName("CMDResponse").SetAsString(answer);
    table.FieldByName("Direction").SetAsString("0");
    table.Post();
    return true;
}

bool TDiskUtils::RunRows(TVirtualTable& table) {
    std::string diskType;
    int count = 0;
    // diskType and count start empty and 0. They change only when the 7d row and the
    // "{GET_INV_COUNT}" row are reached, so rows before those see the defaults.
    table.First();
    while (!table.Eof()) {
        std::string request = Column(table, "CMDRequest");
        std::string param = Column(table, "Param");
        std::string direction = Column(table, "Direction");
        // ReadInvoices handles the rest of the table, so the loop below stops at the first empty
        // request.
        if (request.empty())
            return ReadInvoices(diskType, count, table);
        // The flags are taken before replacement. Only cells that held a placeholder are
        // overwritten with the resolved text; literal cells keep their spacing.
        bool requestPlaceholder = request[0] == '{';
        bool paramPlaceholder = !param.empty() && param[0] == '{';
        bool countRow = request == "{GET_INV_COUNT}";
        RequireDiskType(diskType, request);
        RequireDiskType(diskType, param);
        request = ReplaceCommand(diskType, request);
        param = ReplaceParam(diskType, param);
        if (requestPlaceholder)
            SetColumn(table, "CMDRequest", request);
        if (paramPlaceholder)
            SetColumn(table, "Param", param);
        std::string answer;
        if (!SendRow(request, param, direction, answer))
            return false;
        // Command 6a gives the disk's taxpayer identifier: the answer's text from position 3 on,
        // cut to the length of Global's TaxpayerID. With no Global object it is not cut.
        if (TdsStrUtils::SameText(WithoutSpaces(request), "FCFFCCBC53E16A")) {
            size_t length = Global != nullptr ? Global->TaxpayerID.size() : std::string::npos;
            DiskTaxpayerID = TdsStrUtils::CopyFrom(TUSBDisk::HexToStr(answer), 3).substr(0, length);
        }
        // The comparison uses the request exactly as written, including its double space, so a
        // differently spaced 7d row does not set the disk type.
        if (request == kDiskTypeCommand)
            diskType = answer;
        if (countRow)
            count = GetInvoiceCount(answer);
        SetColumn(table, "CMDResponse", answer);
        table.Next();
    }
    return true;
}

bool TDiskUtils::ReadDisk(const std::string& fileName) {
    // Both flags are reset per call, so a previous run's result does not carry over.
    FailureShown = false;
    bool debug = InDebugMode();
    // In debug mode the disk is neither opened nor closed.
    if (!debug && !TUSBDisk::OpenDisk()) {
        TdsFailure::Note(fcDevice);
        TdsDialogs::ShowError(kOpenFailed);
        FailureShown = true;
        // The disk could not be opened: the script file is not loaded or touched.
        return false;
    }
    bool result = false;
    bool saveTable = false;
    invoiceRowsChanged_ = false;
    TVirtualTable table;
    try {
        table.LoadFromFile(fileName);
        result = RunRows(table);
        // A failed command is noted as a device failure without a message, so FailureShown stays
        // false.
        if (!result)
            TdsFailure::Note(fcDevice);
        // A failed fixed row leaves the file as it was; once the invoice rows are under way it is saved.
        saveTable = result || invoiceRowsChanged_;
    } catch (const EdsError& error) {
        // A malformed script or bad answer raised by the helpers is shown to the user. The file is
        // saved only if the invoice rows had already been deleted.
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(error.what());
        FailureShown = true;
        result = false;
        saveTable = invoiceRowsChanged_;
    }
    // Saving has its own handler, so a failed save also shows its message and turns an otherwise
    // successful run into false.
    try {
        if (saveTable) {
            table.SaveToFile(fileName);
            TdsSysUtils::OutputDebugString(fileName);
        }
    } catch (const EdsError& error) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(error.what());
        FailureShown = true;
        result = false;
    }
    // Closed on every path that got past the open, whether the run succeeded, failed or raised
    // EdsError.
    if (!debug)
        TUSBDisk::CloseDisk();
    return result;
}
