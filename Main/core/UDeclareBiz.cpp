/*
 * Frames card commands into blocks and exchanges them with the reader through TUSBCard, or with
 * the simulator in debug mode. It also prepares the working files a declaration uploads.
 * BuildBlock frames an APDU, and SendBlock sends it and keeps LastBlock so the next frame can
 * alternate its PCB; SendApdu joins the two and lets the window repaint. Templates are copied into
 * the temporary folder under GUID names, the finished scripts are zipped into a ".dat" package,
 * and the card's taxpayer ID and number are read back from marked rows of a card script that has
 * been run.
 */
#include "UDeclareBiz.h"

#include "Simulator.h"
#include "UGlobal.h"
#include "USBCard.h"
#include "UVirtualTable.h"
#include "UdsAppLogger.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsHexUtils.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <cstdio>

namespace {

std::string Hex2(size_t value) {
    char text[8];
    // Only the low byte is kept: 0x105 becomes "05", so a length over 255 bytes wraps.
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value & 0xFF));
    return text;
}

// The file name with its extension (from the last "." of the name on) replaced, or appended.
std::string ChangeExtension(const std::string& file, const std::string& extension) {
    size_t slash = file.rfind('/');
    size_t dot = file.rfind('.');
    // Example: "tmp/a.vtd" becomes "tmp/a.zip", while "tmp.d/a" has its only dot before the slash
    // and becomes "tmp.d/a.zip".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return file + extension;
    return file.substr(0, dot) + extension;
}

std::string TempFolder() {
    return Global->PathInfo->GetTempFolder();
}

// The answer of the first row marked with the item, trimmed blanks ignored; false without such a row.
bool ItemAnswer(const std::string& cardFile, const std::string& item, std::string& answer) {
    TVirtualTable table;
    table.LoadFromFile(cardFile);
    int marker = table.FieldIndex("ErrorCMD");
    int response = table.FieldIndex("CMDResponse");
    // A script without either column has no answers to offer.
    if (marker < 0 || response < 0)
        return false;
    for (table.First(); !table.Eof(); table.Next())
        if (TdsStrUtils::Trim(table.Field(marker).AsString()) == item) {
            answer = table.Field(response).AsString();
            return true;
        }
    return false;
}

// Zips the two scripts under the ".zip" name and renames the archive to ".dat". An old package of that
// name goes first, so a failed packing can never hand a stale package to the upload.
std::string PackScripts(const std::string& zipFile, const std::string& cardFile,
                        const std::string& diskFile) {
    std::string datFile = ChangeExtension(zipFile, ".dat");
    TdsIOUtils::DeleteFileForced(datFile);
    // The ".dat" name is returned even when zipping or renaming fails; the delete above keeps an
    // older package from standing under it.
    if (TdsIOUtils::ZipFiles({cardFile, diskFile}, zipFile))
        TdsIOUtils::MoveFileTo(zipFile, datFile);
    return datFile;
}

} // namespace

std::string TDeclareBiz::BuildBlock(const std::string& apdu) const {
    std::string data = TdsHexUtils::RemoveBlanks(apdu);
    std::string pcb = "00";
    // The PCB is "00" with no previous block, or when the previous block's data was "AA".
    // Otherwise it flips the previous PCB, which is characters 3 and 4 of LastBlock: "1200..."
    // gives "40", and any other value gives "00".
    if (!LastBlock.empty() && TUSBCard::GetBlockData(LastBlock) != "AA")
        pcb = LastBlock.substr(2, 2) == "00" ? "40" : "00";
    // Example: "00 84 00 00 08" has 5 data bytes, so the text is "12" + PCB + "05" + "0084000008",
    // followed by its XorCheck.
    std::string text = "12" + pcb + Hex2(data.size() / 2) + data;
    return text + TdsHexUtils::XorCheck(text);
}

bool TDeclareBiz::SendBlock(const std::string& block, std::string& data, std::string& response) {
    data.clear();
    response.clear();
    if (Global && Global->IsDebugMode()) {
        // The simulator answers only the data. The response is framed locally, and LastBlock does
        // not move in debug mode.
        data = GetSimulator()->GetCardResponse(TUSBCard::GetBlockData(block));
        response = BuildBlock(data);
        return true;
    }
    std::string request = TdsHexUtils::RemoveBlanks(block);
    std::string message;
    bool opened = false;
    bool sent = TUSBCard::Exchange(request, response, message, opened);
    // Set on every real exchange, so a successful open clears an earlier unavailability.
    ReaderUnavailable = !opened;
    if (sent) {
        // Only blocks that actually went out advance the PCB alternation.
        LastBlock = request;
        if (Global && Global->AppLogger)
            Global->AppLogger->Log(
                TdsStrUtils::Format("Request:  %s\r\nResponse: %s",
                                    {TdsHexUtils::SpaceHex(request), TdsHexUtils::SpaceHex(response)}),
                true);
        // An empty message means the card accepted the command.
        if (message.empty()) {
            data = TUSBCard::GetBlockData(response);
            return true;
        }
        // The swallowed error returns true with data still empty from the clear above.
        if (IgnoreNextError) {
            IgnoreNextError = false;
            return true;
        }
        TdsFailure::Note(fcDevice);
        TdsDialogs::ShowError(message);
        return false;
    }
    // The reader or the card did not answer (a message or not).
    TdsFailure::Note(fcDevice);
    if (!message.empty())
        TdsDialogs::ShowError(message);
    return false;
}

bool TDeclareBiz::SendApdu(const std::string& apdu, std::string& data, std::string& response) {
    bool ok = SendBlock(BuildBlock(apdu), data, response);
    // A script runs row by row on the user-interface thread: the window repaints between rows.
    TdsApplication::ProcessMessages();
    return ok;
}

// ---- Working files ----

void TDeclareBiz::ClearTempFolders() {
    TdsIOUtils::ClearFolder(Global->PathInfo->GetTempFolder());
    TdsIOUtils::ClearFolder(Global->PathInfo->GetTaxpayerTempFolder());
}

std::string TDeclareBiz::PrepareDeclareCardFile() {
    ClearTempFolders();
    // The GUID makes each working copy unique, even though the folders were just emptied.
    std::string file =
        TempFolder() + "KDR_Card_" + Global->TaxpayerID + TdsStrUtils::NewGuidText(false) + ".vtd";
    TdsIOUtils::CopyFileTo(Global->PathInfo->GetResFolder() + "BS_Card.vtd", file);
    return file;
}

std::string TDeclareBiz::PrepareDeclareDiskFile(const std::string& step) {
    std::string source = Global->PathInfo->GetResFolder() + "BS_Disk_" + step + ".vtd";
    if (!TdsIOUtils::FileExists(source))
        throw EdsError(TdsStrUtils::Format("报税盘脚本模板文件“%s”不存在，无法进行常规报税！", {source}));
    std::string file = TempFolder() + "KDR_Disk_" + step + "_" + Global->TaxpayerID +
                       TdsStrUtils::NewGuidText(false) + ".vtd";
    if (!TdsIOUtils::CopyFileTo(source, file))
        throw EdsError(TdsStrUtils::Format("无法复制报税盘脚本模板文件“%s”！", {source}));
    return file;
}

std::string TDeclareBiz::PackDeclareFiles(const std::string& /*stepCode*/, const std::string& cardFile,
                                          const std::string& diskFile) {
    return PackScripts(TempFolder() + "KDR" + Global->TaxpayerID + TdsStrUtils::NewGuidText(false) + ".zip",
                       cardFile, diskFile);
}

std::string TDeclareBiz::PackUnlockFiles(const std::string& /*stepCode*/, const std::string& cardFile,
                                         const std::string& diskFile) {
    std::string name = TdsIOUtils::ExtractName(cardFile);
    // For a name made by PrepareDeclareCardFile, dropping the nine characters of "KDR_Card_"
    // leaves the taxpayer and GUID part. A name of nine characters or fewer gives "KDR.dat".
    std::string tail = name.size() > 9 ? name.substr(9) : "";
    return PackScripts(TdsIOUtils::ExtractFolder(cardFile) + ChangeExtension("KDR" + tail, ".zip"), cardFile,
                       diskFile);
}

std::string TDeclareBiz::ReadCardTaxpayerID(const std::string& cardFile) {
    if (Global->IsDebugMode())
        return Global->TaxpayerID;
    std::string answer;
    // An answer of four characters or fewer yields "". A shorter remainder is cut at the answer's
    // end rather than raising.
    if (!ItemAnswer(cardFile, "{ID}", answer) || answer.size() <= 4)
        return "";
    return answer.substr(4, Global->TaxpayerID.size());
}

std::string TDeclareBiz::ReadCardNumber(const std::string& cardFile) {
    std::string answer;
    // An answer of 33 to 45 characters yields fewer than 14 characters.
    if (!ItemAnswer(cardFile, "{IC}", answer) || answer.size() <= 32)
        return "";
    return answer.substr(32, 14);
}
