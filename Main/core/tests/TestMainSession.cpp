// The main window's duties without a window: one action at a time, the window's creation and showing,
// the first start, closing, re-login, help, and the data the dialogs show (password change, result
// figures, chooser rows, notice pane), against the platform emulator with every box recorded.
#include "UDeclareTestBase.h"

#include "UDeclareResultView.h"
#include "ULogManager.h"
#include "UMainSession.h"
#include "UNoticeBiz.h"
#include "UServerIdle.h"
#include "USetSystemBiz.h"
#include "UTaxMediaBiz.h"
#include "UdsExceptions.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

std::string OpLogTail(size_t n) {
    TVirtualTable rows;
    Global->TaxpayerDB->OpenQuery(rows, "SELECT FOpContent FROM S_OpLog ORDER BY FOpTime");
    std::vector<std::string> all;
    for (rows.First(); !rows.Eof(); rows.Next())
        all.push_back(rows.Field(0).AsString());
    std::string out;
    for (size_t i = all.size() > n ? all.size() - n : 0; i < all.size(); ++i)
        out += all[i] + ";";
    return out;
}

} // namespace

class MainSession : public TDeclareTest {
protected:
    TRecordingWindow window;
    std::unique_ptr<TMainSession> session;

    void SetUp() override {
        TDeclareTest::SetUp();
        Global->ProgressFrame = &frame;
        GetServerIdle()->Busy = false;
        GetServerIdle()->Cancelled = false;
        // Showing the window (one of the tests) reads these from the settings; every test starts from the
        // suite's values.
        Global->AuthenPassword = "secret-1";
        Global->TaxDeptCode = "11010100";
        Global->Platform->SetNoticeServer("");
        session = std::make_unique<TMainSession>(window);
    }
    void TearDown() override {
        session.reset();
        std::remove(Global->GetDebugFile().c_str());
        Global->ProgressFrame = nullptr;
        TDeclareTest::TearDown();
    }
};

// A second action triggered while one runs (from its message processing: a click that arrives during a
// request) is ignored without a box; Esc still reaches the running readiness wait.
TEST_F(MainSession, OneActionAtATime) {
    Serve("\"notices\": [], \"status\": {\"busy\": 1, \"waitTime\": 5}");
    ASSERT_GE(
        Global->TaxpayerDB->ExecSQL("INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, "
                                    "FDiskNumber) VALUES('" +
                                    std::string(kDeclareCard) + "', '0', True, '', '1', 'D1')"),
        1);
    dialogs.SetDefaultAnswer(true);
    std::vector<bool> nested;
    application.OnProcessMessages = [&] {
        if (!session->ActionRunning())
            return;
        int flag = 0, count = 0;
        nested.push_back(session->DoQueryResult());
        nested.push_back(session->DownloadNotices(flag, count));
        nested.push_back(session->CheckUpgrade(true));
        nested.push_back(session->RunAction([] { return true; }));
        // Esc once the readiness wait runs.
        if (GetServerIdle()->Busy)
            session->EscapePressed();
    };
    const size_t boxesBefore = dialogs.Count();
    EXPECT_FALSE(session->DoRegularDeclaration());
    application.OnProcessMessages = nullptr;

    ASSERT_FALSE(nested.empty());
    EXPECT_EQ(std::count(nested.begin(), nested.end(), true), 0);
    // Only the declaration's own questions (the medium confirmations) were asked.
    for (size_t i = boxesBefore; i < dialogs.Count(); ++i)
        EXPECT_EQ(dialogs.Boxes()[i].kind, "question") << dialogs.Transcript();
    EXPECT_EQ(Requests("DownloadBSData.do").size(), 0u);
    EXPECT_EQ(Requests("UpdateSoft.do").size(), 0u);
    EXPECT_EQ(Requests("DownloadNotice.do").size(), 1u); // the declaration's own
    EXPECT_GE(Requests("status.do").size(), 1u);
    EXPECT_FALSE(session->ActionRunning());
    EXPECT_EQ(window.Calls.front(), "running");
    EXPECT_EQ(window.Calls.back(), "idle");
    EXPECT_EQ(std::count(window.Calls.begin(), window.Calls.end(), "running"), 1);

    // The next action runs.
    EXPECT_TRUE(session->RunAction([] { return true; }));
}

// The declaration's requests belong to the main window.
TEST_F(MainSession, TheDeclarationRequestsCarryTheWindowAsOwner) {
    TdsWindow handle;
    window.Owner = &handle;
    Serve("\"notices\": []");
    session->DoQueryResult();
    EXPECT_EQ(session->Flows().DeclareBiz().OwnerWindow, &handle);
}

// An error raised inside an action ends it with an error box and leaves no indicator, no hourglass and
// no running state behind.
TEST_F(MainSession, AnErrorInsideAnActionLeavesNothingBehind) {
    EXPECT_FALSE(session->RunAction([] {
        TdsBusyScope busyScope = Global->BusyForm->StartBusyText(nullptr, 2, 2, "正在与主服务器通讯");
        TdsWaitCursor cursor;
        throw EdsError("证书存储无法读取");
        return true;
    }));
    EXPECT_EQ(dialogs.Transcript(), "[error] 证书存储无法读取\n");
    EXPECT_FALSE(Global->BusyForm->Showing());
    EXPECT_EQ(TdsApplication::WaitCursorDepth(), 0);
    EXPECT_FALSE(application.WaitCursor);
    EXPECT_FALSE(session->ActionRunning());
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"running", "idle"}));
}

// The close question: No keeps the window but cancels a running readiness wait; Yes while an action runs
// closes the window once that action has ended, without asking again; the sign-out is logged once.
TEST_F(MainSession, ClosingAsksAndWaitsForTheRunningAction) {
    GetServerIdle()->Busy = true;
    dialogs.AnswerNext(false);
    EXPECT_FALSE(session->CloseQuery());
    EXPECT_TRUE(GetServerIdle()->Cancelled);
    EXPECT_EQ(dialogs.Texts("question"), std::vector<std::string>{"您确定要退出本系统吗？"});
    GetServerIdle()->Busy = false;
    GetServerIdle()->Cancelled = false;

    bool askedInside = false;
    session->RunAction([&] {
        dialogs.AnswerNext(true);
        askedInside = !session->CloseQuery();
        EXPECT_EQ(std::count(window.Calls.begin(), window.Calls.end(), "close"), 0);
        return true;
    });
    EXPECT_TRUE(askedInside);
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"running", "idle", "close"}));
    const size_t questions = dialogs.Texts("question").size();
    EXPECT_TRUE(session->CloseQuery());
    EXPECT_EQ(dialogs.Texts("question").size(), questions);

    session->Close();
    session->Close();
    EXPECT_EQ(OpLogTail(1), "退出系统;");
    EXPECT_NE(OpLogTail(2), "退出系统;退出系统;");
}

// Re-login opens the launcher in the base folder and ends the program without the close question; help
// names a missing file without its folder.
TEST_F(MainSession, ReloginAndHelp) {
    EXPECT_TRUE(session->Relogin());
    ASSERT_EQ(application.Opened.size(), 1u);
    EXPECT_EQ(application.Opened[0],
              Global->ParamStr(3) + "||" + Global->PathInfo->GetBaseFolder() + "|normal");
    EXPECT_EQ(application.Terminations, 1);
    EXPECT_TRUE(session->CloseQuery());
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    // The help opens the HTML manual: in a build tree the one of the source tree.
    EXPECT_EQ(Global->PathInfo->GetHelpFile(), std::string(BRINDLE_SOURCE_DIR) + "/docs/manual/index.html");
    EXPECT_TRUE(TdsIOUtils::FileExists(Global->PathInfo->GetHelpFile()));
    EXPECT_TRUE(session->ShowHelp());
    EXPECT_EQ(application.Opened.back(), Global->PathInfo->GetHelpFile() + "|||normal");

    // A removed manual is named without its folder.
    const std::string manual = Global->PathInfo->GetBaseFolder() + "manual/";
    TPathInfo::SetManualFolder(manual);
    const std::string help = Global->PathInfo->GetHelpFile();
    EXPECT_EQ(help, manual + "index.html");
    EXPECT_FALSE(session->ShowHelp());
    EXPECT_EQ(dialogs.Transcript(), "[error] 帮助文件“index.html”不存在！\n");
    ASSERT_TRUE(TdsIOUtils::ForceFolders(manual));
    ASSERT_TRUE(TdsIOUtils::WriteTextFile("<html></html>", help));
    EXPECT_TRUE(session->ShowHelp());
    EXPECT_EQ(application.Opened.back(), help + "|||normal");
    TPathInfo::SetManualFolder("");
}

// The caption and the debug warning (once however often the window is shown); a region settings file or
// an ini file that became unreadable after the start fails the window's creation with its message.
TEST_F(MainSession, CaptionDebugWarningAndCreation) {
    const std::string plain = Global->AppTitle + "[税控IC卡、税控盘][" + kDeclareTaxpayer + "]";
    EXPECT_EQ(session->Caption(), plain);
    ASSERT_TRUE(TdsIOUtils::WriteTextFile("<Request_Response/>", Global->GetDebugFile()));
    EXPECT_EQ(session->Caption(), plain + "[Debug Mode]");
    session->Show();
    session->Show();
    EXPECT_EQ(dialogs.Transcript(), "[warning] 请注意当前为调试模式！\n");
    std::remove(Global->GetDebugFile().c_str());
    dialogs.Clear();

    EXPECT_TRUE(session->Create());
    const std::string region = Global->PathInfo->GetRegionFile();
    std::string saved;
    ASSERT_TRUE(TdsIOUtils::TryReadTextFile(region, saved));
    ASSERT_TRUE(TdsIOUtils::WriteTextFile("damaged", region));
    EXPECT_FALSE(session->Create());
    ASSERT_TRUE(TdsIOUtils::WriteTextFile(saved, region));
    const std::string ini = Global->PathInfo->GetIniFile();
    std::string savedIni;
    const bool hadIni = TdsIOUtils::TryReadTextFile(ini, savedIni);
    std::remove(ini.c_str());
    ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);
    EXPECT_FALSE(session->Create());
    ::rmdir(ini.c_str());
    if (hadIni) {
        ASSERT_TRUE(TdsIOUtils::WriteTextFile(savedIni, ini));
    }
    EXPECT_EQ(dialogs.Transcript(),
              "[error] 无效的区域配置文件！\n[error] 无法读取配置文件“" + ini + "”！\n");
    EXPECT_TRUE(session->Create());
}

// The first start opens the wizard once; later starts ask the notice server, whose status other than 0
// is shown as an error.
TEST_F(MainSession, FirstStartOpensTheWizardOnceThenTheNoticeServerIsAsked) {
    ASSERT_GE(Global->TaxpayerDB->ExecSQL(
                  "UPDATE S_Config SET FValue = '1' WHERE FCategory = 'Login' AND FKey = 'IsFirstLogin'"),
              1);
    Serve("\"inform\": {\"status\": 3, \"error\": \"受理服务暂停\"}");
    Global->Platform->SetNoticeServer(emulator->Address());
    session->FirstTimer();
    EXPECT_EQ(forms.Opened, std::vector<std::string>{"wizard"});
    EXPECT_EQ(Requests("inform0.do").size(), 0u);
    EXPECT_EQ(
        Rows("SELECT FValue FROM S_Config WHERE FCategory = 'Login' AND FKey = 'IsFirstLogin'")[0]["FValue"],
        "0");

    session->FirstTimer();
    EXPECT_EQ(forms.Opened, std::vector<std::string>{"wizard"});
    EXPECT_EQ(Requests("inform0.do").size(), 1u);
    EXPECT_EQ(dialogs.Transcript(), "[error] 受理服务暂停\n");
    Global->Platform->SetNoticeServer("");
}

// The password dialog's checks stop before the server; an accepted change is stored, logged and kept in
// the global state; a refused one stores nothing.
TEST_F(MainSession, PasswordChange) {
    Serve();
    const std::string stored =
        "SELECT FValue FROM S_Config WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'";
    const std::string before = Rows(stored)[0]["FValue"];
    struct {
        std::string current, fresh, confirmation;
        TPasswordField focus;
        const char* box;
    } refused[] = {
        {"secret-1", "12345", "12345", pfNew, "[warning] 新密码必须大于等于6位！\n"},
        {"secret-1", "123456", "123457", pfConfirm, "[warning] 两次输入的新密码不一致！\n"},
        {"wrong", "123456", "123456", pfNone, nullptr}, // the server refuses the current password
    };
    for (const auto& c : refused) {
        dialogs.Clear();
        TPasswordField focus = pfCurrent;
        EXPECT_FALSE(TSetSystemBiz::ChangeAuthenPassword(nullptr, c.current, c.fresh, c.confirmation, focus));
        EXPECT_EQ(focus, c.focus);
        if (c.box) {
            EXPECT_EQ(dialogs.Transcript(), c.box);
        } else {
            EXPECT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
        }
        EXPECT_EQ(Rows(stored)[0]["FValue"], before);
        EXPECT_EQ(Global->AuthenPassword, "secret-1");
    }
    EXPECT_EQ(Requests("ChangePwd.do").size(), 1u);

    dialogs.Clear();
    TPasswordField focus = pfCurrent;
    EXPECT_TRUE(TSetSystemBiz::ChangeAuthenPassword(nullptr, "secret-1", "123456", "123456", focus));
    EXPECT_EQ(dialogs.Transcript(), "[info] 密码修改成功！\n");
    EXPECT_EQ(Rows(stored)[0]["FValue"], "123456");
    EXPECT_EQ(Global->AuthenPassword, "123456");
    EXPECT_EQ(OpLogTail(1), "修改网络抄报密码;");
    EXPECT_EQ(TSetSystemBiz::CurrentAuthenPassword(), "123456");
    Global->AuthenPassword = "";
    EXPECT_EQ(TSetSystemBiz::CurrentAuthenPassword(), Global->InitialAuthenPassword);
    Global->AuthenPassword = "secret-1";
    ASSERT_GE(Global->TaxpayerDB->ExecSQL("UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(before) +
                                          " WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'"),
              1);
}

// What the result dialog, the chooser and the notice dialog show.
TEST_F(MainSession, DialogData) {
    ASSERT_GE(
        Global->TaxpayerDB->ExecSQL(
            "INSERT INTO KDR_DeclareResult(FAcceptID, FTaxKind, FTaxMedia, QCKC, BQLG, BQTH, BQKJ, QMJY, "
            "ZCFPFS, ZCFPJE, ZCFPSE, ZFFPFS, ZFFPJE, ZFFPSE) VALUES('A1', '1', 'K', 10, 20, 1, 5, 24, 5, "
            "1000.5, 170.09, 1, 10, 1.7)"),
        1);
    TDeclareResultView view;
    ASSERT_TRUE(view.Load("A1"));
    const auto special = view.KindFigures("1");
    ASSERT_EQ(special.size(), 11u);
    EXPECT_EQ(special[0], "10");
    EXPECT_EQ(special[6], "1000.5");
    EXPECT_EQ(view.KindFigures("2"), std::vector<std::string>(11));
    EXPECT_STREQ(TDeclareResultView::Figures()[10].Caption, "作废发票税额");

    for (const char* row :
         {"('00000000000001', '1', True, '总机', '1', 'D1')", "('00000000000002', '2', True, '', '2', 'D2')"})
        ASSERT_GE(Global->TaxpayerDB->ExecSQL(std::string("INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, "
                                                          "FRemark, FOrder, FDiskNumber) VALUES") +
                                              row),
                  1);
    std::vector<TCardEntry> rows;
    ASSERT_TRUE(TTaxMediaBiz::LoadChooserRows(rows));
    ASSERT_EQ(rows.size(), 2u);
    TCardAndDisk choice = TTaxMediaBiz::ChooserChoice(rows[0]);
    EXPECT_EQ(choice.CardCaption, "00000000000001【总机】");
    EXPECT_EQ(choice.DiskCaption, "D1【总机】");
    EXPECT_EQ(TTaxMediaBiz::ChooserChoice(rows[1]).CardCaption, "00000000000002");

    TNoticeRow notice;
    notice.Title = TNoticeBiz::ListedTitle("", "一二三四五六七八九十一二三四五六七八九十二十一");
    notice.ReceiveDate = "2026-12-11";
    notice.Content = "正文";
    EXPECT_EQ(notice.Title, "一二三四五六七八九十一二三四五六七八九十 ...");
    EXPECT_EQ(TNoticeBiz::ReadingPane(notice).DateLine, "接收日期 2026-12-11");
    notice.PubDate = "2026-12-01";
    EXPECT_EQ(TNoticeBiz::ReadingPane(notice).DateLine, "发布日期 2026-12-01");
}
