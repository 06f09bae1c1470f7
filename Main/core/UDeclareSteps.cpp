// The regular declaration of TDeclareBiz: the medium of the run, the 30-minute rule, and the three
// steps BS201..BS203 in which the server drives the card through card scripts the client executes,
// packs with a disk script and uploads.
#include "UDeclareBiz.h"

#include "DiskUtils.h"
#include "Simulator.h"
#include "UGlobal.h"
#include "UModalForms.h"
#include "UProgressFrame.h"
#include "UQelPlatform.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsAppLogger.h"
#include "UdsApplication.h"
#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsFailure.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <cstdlib>

namespace {

// Shown by RunDiskScript only when the disk layer has not already shown its own failure, so the
// user sees one box, not two.
constexpr const char* kDiskCommandFailed = "报税盘指令执行失败，请检查报税盘是否连接正确！";

// Fourteen zeros: written to all four medium globals when KDR_ICCards has no row, and used as the
// card number when the single row's number is blank.
const std::string kNoMedium(14, '0');

bool DebugMode() {
    return Global->IsDebugMode();
}

// Gives an empty text for a missing column as well as for a NULL value, so callers never have to
// test for null.
std::string Field(TVirtualTable& table, const char* name) {
    int index = table.FieldIndex(name);
    return index < 0 || table.Field(index).IsNull() ? std::string() : table.Field(index).AsString();
}

// Steps 1 to 14 of the run; the caller closes the card session whatever happens here.
bool DeclarationSteps(TDeclareBiz& biz, TProgressFrame& frame, std::string& acceptID) {
    // Step one: the card script and a "201" disk script run, then the taxpayer check, then the
    // BS201 upload, which sets acceptID for the later steps.
    frame.SetStep(1, false);
    std::string card = biz.PrepareDeclareCardFile();
    std::string disk = biz.PrepareDeclareDiskFile("201");
    if (!biz.RunCardScript(card) || !biz.RunDiskScript(disk))
        return false;
    frame.SetStepProgress(1, 50);
    if (!biz.CheckCardTaxpayer(card))
        return false;
    std::string package = biz.PackDeclareFiles("BS201", card, disk);
    if (!biz.UploadStep(package, "BS201", acceptID))
        return false;
    std::string answer;
    bool retry = false;
    if (!biz.WaitDeclareAnswer(frame, "BS201", acceptID, answer, retry))
        return false;

    // WaitDeclareAnswer succeeds only when answer names an existing file, and that downloaded file
    // is the card script for step two.
    card = answer;
    disk = biz.PrepareDeclareDiskFile("201");
    if (!biz.RunCardScript(card) || !biz.RunDiskScript(disk))
        return false;
    package = biz.PackDeclareFiles("BS202", card, disk);
    // Read only after the server's card script has run, so the number compared is the one on the
    // inserted card.
    std::string number = biz.ReadCardNumber(card);
    if (number != Global->CardNumber) {
        TdsFailure::Note(fcDevice);
        TdsDialogs::ShowError("税控IC卡编号不一致！");
        TDeclareBiz::LogMismatch(number, Global->CardNumber);
        return false;
    }
    if (!biz.UploadStep(package, "BS202", acceptID) ||
        !biz.WaitDeclareAnswer(frame, "BS202", acceptID, answer, retry))
        return false;

    card = answer;
    // Step three runs a "202" disk script; the disk taxpayer is compared only after it has run.
    disk = biz.PrepareDeclareDiskFile("202");
    if (!biz.RunCardScript(card) || !biz.RunDiskScript(disk))
        return false;
    const std::string& diskTaxpayer = GetDiskUtils().DiskTaxpayerID;
    if (diskTaxpayer != Global->TaxpayerID) {
        TdsFailure::Note(fcDevice);
        TdsDialogs::ShowError("插入报税盘纳税人与当前纳税人不一致！");
        TDeclareBiz::LogMismatch(diskTaxpayer, Global->TaxpayerID);
        return false;
    }
    package = biz.PackDeclareFiles("BS203", card, disk);
    // The server has the data with this upload; the result is learnt later through the result query.
    return biz.UploadStep(package, "BS203", acceptID);
}

} // namespace

// Zero rows set every medium global to kNoMedium and one row is taken as it is. With several rows
// the user chooses, and the result is false when no modal forms are installed or the choice is
// cancelled. A negative count means the query failed.
bool TDeclareBiz::ChooseCardAndDisk() {
    SQL = "SELECT * FROM KDR_ICCards";
    int count = Global->TaxpayerDB->OpenQuery(*vdsTemp, SQL);
    if (count < 0)
        return false;
    if (count == 0) {
        Global->CardNumber = Global->CardCaption = Global->DiskNumber = Global->DiskCaption = kNoMedium;
        return true;
    }
    if (count == 1) {
        vdsTemp->First();
        std::string number = Field(*vdsTemp, "FNumber");
        if (TdsStrUtils::Trim(number).empty())
            number = kNoMedium;
        std::string disk = Field(*vdsTemp, "FDiskNumber");
        std::string remark = Field(*vdsTemp, "FRemark");
        Global->CardNumber = number;
        Global->CardCaption = MediumCaption(number, remark);
        Global->DiskNumber = disk;
        Global->DiskCaption = MediumCaption(disk, remark);
        return true;
    }
    TCardAndDisk choice;
    if (!Global->ModalForms || !Global->ModalForms->SelectCardAndDisk(choice))
        return false;
    Global->CardNumber = choice.CardNumber;
    Global->CardCaption = choice.CardCaption;
    Global->DiskNumber = choice.DiskNumber;
    Global->DiskCaption = choice.DiskCaption;
    return true;
}

// An empty acceptID means no earlier declaration, so a new one is allowed. Otherwise it is allowed
// 1800 seconds after the declaration time in either direction, or as soon as result rows exist.
// Example: declared 10:00:00, now 10:29:59, gives 1799 s, so the row count decides. An unparsable
// time also falls through to the row count.
bool TDeclareBiz::CheckResubmitAllowed(const std::string& acceptID, const std::string& declareTime) {
    if (acceptID.empty())
        return true;
    TDateTime declared;
    if (TdsDateUtils::ParseDateTime(declareTime, declared) &&
        std::llabs(TdsClock::Now().SecondsSince(declared)) >= 1800)
        return true;
    SQL = TdsStrUtils::Format("SELECT COUNT(*) FROM KDR_DeclareResult WHERE FAcceptID = %s",
                              {TdsStrUtils::QuotedStr(acceptID)});
    // A positive return means the COUNT row came back; its first field holds the number of stored
    // result rows.
    if (Global->TaxpayerDB->OpenQuery(*vdsTemp, SQL) > 0) {
        vdsTemp->First();
        if (vdsTemp->Field(0).AsInteger() > 0)
            return true;
    }
    TdsDialogs::ShowWarning("您尚未查询到报税结果，请先进行报税结果查询。\r\n"
                            "如果常规报税30分钟后仍然查不到报税结果，系统允许再次常规报税。");
    return false;
}

// The card session is ended on a normal return and on an exception alike, and the exception is
// then passed on to the caller.
bool TDeclareBiz::RunRegularDeclaration(TProgressFrame& frame, std::string& acceptID) {
    bool result = false;
    try {
        result = DeclarationSteps(*this, frame, acceptID);
    } catch (...) {
        EndCardSession();
        throw;
    }
    EndCardSession();
    return result;
}

bool TDeclareBiz::RunDiskScript(const std::string& diskFile) {
    TDiskUtils& disk = GetDiskUtils();
    if (disk.ReadDisk(diskFile))
        return true;
    // A command the disk did not answer fails silently down there; the declaration must not stop
    // without the user learning why.
    if (!disk.FailureShown)
        TdsDialogs::ShowError(kDiskCommandFailed);
    return false;
}

// Example: taxpayer "4401AB99" has letters, so only "4401AB" is compared and a card value of
// "4401AB00" passes. An all-digit taxpayer must match in full.
bool TDeclareBiz::CheckCardTaxpayer(const std::string& cardFile) {
    std::string fromCard = ReadCardTaxpayerID(cardFile);
    const std::string& taxpayer = Global->TaxpayerID;
    // An identifier with letters (a new-style code) is compared by its first six characters only.
    bool same = TdsStrUtils::IsDigits(taxpayer) ? fromCard == taxpayer
                                                : fromCard.substr(0, 6) == taxpayer.substr(0, 6);
    if (!same) {
        TdsFailure::Note(fcDevice);
        TdsDialogs::ShowError("税控IC卡中的纳税人信息与当前纳税人信息不符！");
    }
    return same;
}

bool TDeclareBiz::UploadStep(const std::string& packageFile, const std::string& stepCode,
                             std::string& acceptID) {
    // In debug mode nothing is sent, and acceptID becomes, for example, "DEBUG_AcceptID_BS201".
    if (DebugMode()) {
        acceptID = "DEBUG_AcceptID_" + stepCode;
        return true;
    }
    std::string bytes;
    if (!TdsIOUtils::TryReadTextFile(packageFile, bytes)) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(TdsStrUtils::Format("无法读取上传数据包“%s”！", {packageFile}));
        return false;
    }
    int upgradeFlag = 0;
    // The package is sent Base64-encoded, together with its length in bytes before encoding.
    return Global->Platform->UploadData(OwnerWindow, packageFile, upgradeFlag, acceptID, stepCode, "0", "",
                                        "", TdsIOUtils::Base64Encode(bytes),
                                        static_cast<long long>(bytes.size()));
}

// A failed request sets retry and returns false. An "ERROR;" answer returns false with retry
// cleared. Otherwise the result is true, and answer holds either a "RETRY;" text or a file path.
bool TDeclareBiz::PollStepAnswer(const std::string& acceptID, const std::string& stepCode, bool& retry,
                                 std::string& answer) {
    ClearTempFolders();
    bool requestFailed = false;
    answer.clear();
    Global->Platform->DownloadData(OwnerWindow, acceptID, requestFailed, answer, stepCode);
    if (requestFailed) {
        retry = true;
        return false;
    }
    retry = false;
    if (TdsStrUtils::StartsStr("ERROR;", answer)) {
        // The server dropped the declaration: an open record of it would block the next one.
        if (TdsStrUtils::StartsStr("BS", stepCode))
            DiscardOpenDeclarations(Global->CardNumber);
        return false;
    }
    return true;
}

bool TDeclareBiz::WaitDeclareAnswer(TProgressFrame& frame, const std::string& stepCode,
                                    const std::string& acceptID, std::string& answer, bool& retry) {
    // In debug mode the answer is the simulator's file for the step, with no polling.
    if (DebugMode()) {
        retry = false;
        answer = GetSimulator()->GetDownloadFileName(stepCode);
        return true;
    }
    // The clock restarts; the step gauge stays where the run left it.
    const int percent = frame.Percent();
    frame.SetStep(frame.Step(), true);
    frame.SetStepProgress(frame.Step(), percent);
    for (;;) {
        // The timeout is counted in whole minutes: with DeclareTimeOut 5 the wait gives up once
        // 300 seconds have passed.
        if (frame.ElapsedSeconds() / 60 >= Global->DeclareTimeOut) {
            TdsFailure::Note(fcNetwork);
            TdsDialogs::ShowError("常规报税响应超时！");
            return false;
        }
        // Each round waits three seconds and then processes messages, so the window keeps painting
        // between polls.
        frame.WaitSeconds(3);
        TdsApplication::ProcessMessages();
        if (!PollStepAnswer(acceptID, stepCode, retry, answer)) {
            if (retry)
                continue;
            if (TdsStrUtils::StartsStr("ERROR;", answer))
                TdsDialogs::ShowError(answer.substr(6) + "\r\n\r\n请重新进行常规报税！");
            return false;
        }
        if (TdsStrUtils::StartsStr("RETRY;", answer))
            continue;
        return TdsIOUtils::FileExists(answer);
    }
}

// Both values are Base64-encoded and logged between two lines of 100 stars. Nothing is logged when
// no application logger is installed.
void TDeclareBiz::LogMismatch(const std::string& fromFile, const std::string& fromDatabase) {
    if (!Global->AppLogger)
        return;
    const std::string stars(100, '*');
    Global->AppLogger->Log(stars);
    Global->AppLogger->Log("File:     " + TdsIOUtils::Base64Encode(fromFile));
    Global->AppLogger->Log("Database: " + TdsIOUtils::Base64Encode(fromDatabase));
    Global->AppLogger->Log(stars);
}
