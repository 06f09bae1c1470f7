// The declaration dialogs and the notices window, over a small installation made in a temporary folder
// for the run: the result dialog from the unlock with its figures, the prompt before a regular
// declaration, the chooser with two cards, and the notices window with a notice being read.
#include "UGlobal.h"
#include "UInstallation.h"
#include "UScreenshots.h"
#include "UdsAdoDBKit.h"
#include "declare/UDeclarePromptForm.h"
#include "declare/UDeclareResultForm.h"
#include "declare/USelectCardAndDiskForm.h"
#include "dsGrid.h"
#include "notices/UInformForm.h"

#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kTaxpayer = "370101000000001";

// The global state over the installation, made on first use and released when the program ends.
class TShotInstallation {
public:
    static bool Ready() {
        static TShotInstallation installation;
        return installation.ready_;
    }
    ~TShotInstallation() {
        if (ready_)
            FreeGlobal();
    }

private:
    TShotInstallation() {
        std::string base = folder_.path().toStdString() + "/";
        if (!folder_.isValid() || !InstallForShots(base, kTaxpayer, "济南示例商贸有限公司"))
            return;
        Global = new TGlobal({kTaxpayer, "admin", base + TInstallation::kLauncherName}, TGlobalFrontEnd());
        Global->TaxpayerID = kTaxpayer;
        Global->EnterpriseName = "济南示例商贸有限公司";
        ready_ = Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile());
        const char* rows[] = {
            "INSERT INTO KDR_DeclareResult (FAcceptID, FTaxKind, FTaxMedia, QCKC, BQLG, BQTH, BQKJ, QMJY, "
            "ZCFPFS, "
            "ZCFPJE, ZCFPSE, ZFFPFS, ZFFPJE, ZFFPSE) VALUES ('37012026120001', '1', 'K', 25, 50, 0, 41, 34, "
            "39, "
            "286450.5, 48696.59, 2, 3200, 544)",
            "INSERT INTO KDR_DeclareResult (FAcceptID, FTaxKind, FTaxMedia, QCKC, BQLG, BQTH, BQKJ, QMJY, "
            "ZCFPFS, "
            "ZCFPJE, ZCFPSE, ZFFPFS, ZFFPJE, ZFFPSE) VALUES ('37012026120001', '2', 'K', 100, 0, 0, 63, 37, "
            "62, "
            "18230, 2369.9, 1, 120, 15.6)",
            "INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, FDiskNumber) VALUES "
            "('37010100000012', '1', "
            "'主机', '000', '66112233445566778801')",
            "INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, FDiskNumber) VALUES "
            "('37010100000029', '2', "
            "'', '001', '66112233445566778802')",
            "INSERT INTO KDR_Inform (FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) VALUES "
            "('N1', "
            "'关于元旦期间办税服务安排的通知', "
            "'各位纳税人：\r\n　　根据国务院办公厅通知精神，元旦放假时间为1月1日至1月"
            "3日，共3天。放假期间远程抄报税服务暂停，请您合理安排时间，在放假前完成本期的抄报税和清卡解锁。\r"
            "\n"
            "　　如有疑问，请拨打纳税服务热线12366。', '2026-12-20', '2026-12-21 08:30:12.345', "
            "'2027-01-10')",
            "INSERT INTO KDR_Inform (FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) VALUES "
            "('N2', '', "
            "'本月征期截止日为12月15日，逾期未申报的纳税人将按规定处理。', '2026-12-01', "
            "'2026-12-01 09:00:00.000', '2026-12-31')",
            "INSERT INTO KDR_Inform (FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) VALUES "
            "('N3', "
            "'抄报税系统升级公告', '系统将于本周六凌晨升级，升级期间暂停服务。', '', '2026-11-18 "
            "14:05:40.000', "
            "'2026-12-31')",
        };
        for (const char* sql : rows)
            ready_ = ready_ && Global->TaxpayerDB->ExecSQL(sql) >= 0;
    }

    QTemporaryDir folder_;
    bool ready_ = false;
};

// Without the installation the picture says so (the reason went to standard error).
template <typename Make> QWidget* Installed(Make make) {
    if (!TShotInstallation::Ready())
        return new QLabel("no installation for this picture");
    return make();
}

TShotRegistrar result("DeclareResultForm-Unlock", [] {
    return Installed([] { return new TDeclareResultForm(true, "37012026120001"); });
});
TShotRegistrar prompt("DeclarePromptForm", []() -> QWidget* { return new TDeclarePromptForm; });
TShotRegistrar chooser("FrmSelectCardAndDisk", [] {
    return Installed([]() -> QWidget* {
        auto* form = new TFrmSelectCardAndDisk;
        form->findChild<TdsGrid*>("GrdICCards")->SetCurrentRow(1);
        return form;
    });
});
TShotRegistrar notices("InformForm", [] {
    // The list is read when the window is shown, and its first notice with it.
    return Installed([]() -> QWidget* { return new TInformForm; });
});

} // namespace
