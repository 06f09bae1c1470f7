// The management windows driven as a person drives them: the list windows (history with its condition
// dialog, log), the certificate manager with its details dialog, and the certificate chooser in a real
// request to the platform emulator over HTTPS with a client-certificate demand.
#include "certs/UCertDetailsForm.h"
#include "certs/UCertsManageForm.h"
#include "history/UDeclareHistoryForm.h"
#include "history/ULogManageForm.h"
#include "history/UQueryConditionForm.h"

#include "UCertTestSupport.h"
#include "UCertsManageBiz.h"
#include "UEmulatorTestSupport.h"
#include "UGlobal.h"
#include "ULogManager.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UQelPlatform.h"
#include "UTestSupport.h"
#include "UdsAdoDBKit.h"
#include "UdsControls.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "dsGrid.h"
#include "dsPeriodPicker.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The taxpayer code for the installation that the whole suite shares.
const char* const kTaxpayer = "370101000000001";

// Asserts that the button exists and is enabled, so a disabled button is reported instead of a
// click that does nothing.
void Click(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// The window active, so what is typed reaches its focus widget.
void Activate(TModalWindow& w) {
    w.Widget()->activateWindow();
    // Waits until the activation is done, so keys sent by the step that follows are not lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
}

// The file dialog's name edit filled in and confirmed (set at once: typing would open the completer, which
// takes the first Return).
void TypeFileName(TModalWindow& w, const std::string& file) {
    auto* edit = w.Find<QLineEdit>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(file));
    w.Key(Qt::Key_Return);
}

// Grid rows are numbered from 1 to RowCount. The cells come back top to bottom, and an empty grid
// gives an empty vector.
std::vector<std::string> Column(const TdsGrid* grid, const std::string& field) {
    std::vector<std::string> out;
    for (int r = 1; r <= grid->RowCount(); ++r)
        out.push_back(grid->GetCell(r, field));
    return out;
}

// An environment variable set for a scope.
class TEnvValue {
public:
    // The old value is kept in an optional, so the destructor can tell an unset variable from one
    // set to an empty string.
    TEnvValue(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~TEnvValue() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A single installation and its Global serve the whole suite. Each test re-points the modal forms
// and empties the declaration and log tables, because rows would otherwise carry over from earlier
// tests.
class ManageWindows : public ::testing::Test {
protected:
    // The error is stored rather than asserted, and each SetUp checks it, so every test fails with
    // the message. User code and name are set only on success; the log test expects them in its
    // entry.
    static void SetUpTestSuite() {
        base_ = new TTempFolder();
        std::string error;
        if (!OpenTestInstallation(base_->Path(), kTaxpayer, error))
            setUpError_ = error;
        else {
            Global->UserInfo->Code = "admin";
            Global->UserInfo->Name = "系统管理员";
        }
    }
    // Global is freed before the folder that holds its database is deleted.
    static void TearDownTestSuite() {
        FreeGlobal();
        delete base_;
        base_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(setUpError_, "");
        TdsQtFrontEnd::Install();
        Global->ModalForms = &forms;
        // "K" is the medium kind under which the medium checkbox is enabled; the test without an
        // IC card sets "P".
        Global->TaxMediaKind = "K";
        Global->ChildArea = TRect();
        for (const char* table : {"KDR_DeclareInfo", "S_OpLog"})
            ASSERT_GE(Global->TaxpayerDB->ExecSQL(std::string("DELETE FROM ") + table), 0);
    }
    // ModalForms is cleared before the fixture's forms member is destroyed.
    void TearDown() override {
        Global->ModalForms = nullptr;
        TdsQtFrontEnd::Uninstall();
    }
    // The static counter keeps rising across tests, so FIndex never repeats even though SetUp
    // deletes the rows; each insert must affect exactly one row.
    static void Declare(const std::string& media, const std::string& time, const std::string& accept) {
        static int index = 0;
        ASSERT_EQ(Global->TaxpayerDB->ExecSQL(
                      "INSERT INTO KDR_DeclareInfo(FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, "
                      "FUnlockTime) VALUES('" +
                      std::to_string(++index) + "', 'K', '" + media + "', '" + time + "', '" + accept +
                      "', '')"),
                  1);
    }

    static TTempFolder* base_;
    static std::string setUpError_;
    TScriptedModalForms forms;
};

TTempFolder* ManageWindows::base_ = nullptr;
std::string ManageWindows::setUpError_;

} // namespace

TEST_F(ManageWindows, ListWindowLayoutOutputButtonsAndChildArea) {
    TDeclareHistoryForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(820, 560);
    QApplication::processEvents();
    auto* grid = form.findChild<TdsGrid*>("dgdMain");
    auto* bar = form.findChild<TdsCoolBar*>("cbrMain");
    auto* status = form.findChild<TdsStatusBar*>("sbrMain");
    ASSERT_TRUE(grid && bar && status);
    // The grid sits between the cool bar and the status bar with a 2-pixel margin. With a bar
    // bottom of 60 and a status top of 540 it starts at y 63 with height 540-60-1-2 = 477, and at
    // width 820 it is 816 wide.
    EXPECT_EQ(grid->geometry(), QRect(2, bar->geometry().bottom() + 1 + 2, form.width() - 4,
                                      status->geometry().top() - bar->geometry().bottom() - 1 - 2));
    EXPECT_EQ(status->height(), 20);
    EXPECT_EQ(status->geometry().bottom(), form.height() - 1);

    QStringList buttons;
    for (QAction* a : form.findChild<TdsToolBar*>("tbrMain")->actions())
        buttons << a->iconText();
    EXPECT_EQ(buttons, (QStringList{"　查询　", "查看报税结果", "　打印设置　", "　打印预览　",
                                    "　　打印　　", "　　输出　　"}));
    EXPECT_EQ(form.findChild<QToolButton*>("tbtnClose")->text(), "　　返回　　");
    EXPECT_EQ(form.findChild<QToolButton*>("tbtnQuery")->size(), QSize(78, 56));

    // An empty list is neither printed nor exported: the grid's own refusals come up.
    TModalDriver driver;
    // The steps are taken in click order: preview and print both give the print refusal, and
    // export gives the export one.
    for (const char* text : {"没有数据可供打印！", "没有数据可供打印！", "没有数据可供导出！"})
        driver.Then([text](TModalWindow& w) {
            EXPECT_EQ(w.Text(), text);
            w.Press("确定");
        });
    Click(&form, "tbtnPrintPreview");
    Click(&form, "tbtnPrint");
    Click(&form, "tbtnExport");
    EXPECT_EQ(driver.Pending(), 0);
    Click(&form, "tbtnClose");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), mrCancel);

    // Opened from the menu: modally, in the main window's child area.
    Global->ChildArea = TRect{120, 90, 920, 610};
    // The expected geometry comes from the child area: width 920-120 = 800, height 610-90 = 520.
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "日志管理");
        EXPECT_EQ(w.Widget()->geometry(), QRect(120, 90, 800, 520));
        Click(w.Widget(), "tbtnClose");
    });
    // Execute returns the window's modal result, which is mrCancel after closing.
    EXPECT_EQ(TLogManageForm::Execute(), mrCancel);
}

TEST_F(ManageWindows, HistoryQueriesThroughTheConditionDialogAndOpensTheResult) {
    {
        TDeclareHistoryForm empty;
        empty.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
        EXPECT_EQ(empty.windowTitle(), "抄报历史");
        auto* grid = empty.findChild<TdsGrid*>("dgdMain");
        EXPECT_EQ(grid->RowCount(), 0);
        std::vector<std::string> headings;
        // Headings are taken from column 2 onward; column 1 is not checked.
        for (int c = 2; c <= grid->DataColumnCount(); ++c)
            headings.push_back(grid->Column(c).Heading);
        EXPECT_EQ(headings,
                  (std::vector<std::string>{"申报时间", "税控IC卡编号", "受理序号", "清卡解锁时间"}));
        EXPECT_FALSE(empty.findChild<QToolButton*>("tbtnDeclareResult")->isEnabled());
    }
    // Two rows share one medium and accept IDs starting SL202612; the third has a November accept
    // ID.
    Declare("12345678901234", "2026-12-03 10:00:00", "SL2026120301");
    Declare("12345678901234", "2026-12-04 10:00:00", "SL2026120402");
    Declare("99990000000001", "2026-11-28 10:00:00", "SL2026112801");
    TDeclareHistoryForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* grid = form.findChild<TdsGrid*>("dgdMain");
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_TRUE(form.findChild<QToolButton*>("tbtnDeclareResult")->isEnabled());

    TModalDriver driver;
    // In the condition dialog only the medium box starts enabled. Ticking chkAcceptID enables and
    // focuses the edit, so the typed text lands there. The query keeps the two rows starting
    // SL202612 and drops SL2026112801.
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "查询条件");
        Activate(w);
        // Centred on the screen.
        EXPECT_LE((w.Widget()->frameGeometry().center() - w.Widget()->screen()->availableGeometry().center())
                      .manhattanLength(),
                  2);
        auto* media = w.Find<QCheckBox>("chkMediaID");
        EXPECT_EQ(media->text(), "税控IC卡编号:");
        EXPECT_TRUE(media->isEnabled());
        auto* edit = w.Find<QLineEdit>("edtAcceptID");
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE(w.Find<TdsPeriodPicker>("dtpDeclareDate")->isEnabled());
        QTest::mouseClick(w.Find<QCheckBox>("chkAcceptID"), Qt::LeftButton);
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), edit);
        w.Type("SL202612");
        w.Press("确定");
    });
    Click(&form, "tbtnQuery");
    EXPECT_EQ(Column(grid, "FAcceptID"), (std::vector<std::string>{"SL2026120301", "SL2026120402"}));

    // A declaration period from the 5th to the 3rd: the warning, the dialog stays, no query.
    QWidget* dialog = nullptr;
    driver
        .Then([&](TModalWindow& w) {
            // The dialog is kept so the third step can check that the same window came back after
            // the warning.
            dialog = w.Widget();
            QTest::mouseClick(w.Find<QCheckBox>("chkDeclareDate"), Qt::LeftButton);
            auto* picker = w.Find<TdsPeriodPicker>("dtpDeclareDate");
            EXPECT_TRUE(picker->isEnabled());
            picker->BeginPicker()->setDate(QDate(2026, 12, 5));
            picker->EndPicker()->setDate(QDate(2026, 12, 3));
            // The press is deferred to the event loop, with the dialog as its context. This step
            // returns first, and the next step handles the warning raised by the press; if the
            // dialog is gone, the timer does nothing.
            QTimer::singleShot(0, dialog, [dialog] { TModalWindow(dialog).Press("确定"); });
        })
        .Then([](TModalWindow& warning) {
            EXPECT_EQ(warning.Text(), "起始日期不能大于终止日期！");
            EXPECT_EQ(warning.Icon(), "warning");
            warning.Press("确定");
        })
        .Then([&](TModalWindow& again) {
            EXPECT_EQ(again.Widget(), dialog);
            EXPECT_EQ(again.Widget()->focusWidget(),
                      again.Find<TdsPeriodPicker>("dtpDeclareDate")->BeginPicker());
            again.Press("取消");
        });
    Click(&form, "tbtnQuery");
    // Cancelling leaves the previous two rows in the list.
    EXPECT_EQ(grid->RowCount(), 2);

    // Row 2 holds SL2026120402. The scripted forms record the result window as "result" plus the
    // accept ID.
    grid->SetCurrentRow(2);
    Click(&form, "tbtnDeclareResult");
    EXPECT_EQ(forms.Opened, std::vector<std::string>{"result SL2026120402"});

    // Nothing matches: the list empties and the result button goes off.
    driver.Then([](TModalWindow& w) {
        Activate(w);
        QTest::mouseClick(w.Find<QCheckBox>("chkMediaID"), Qt::LeftButton);
        w.Type("5555");
        w.Press("确定");
    });
    Click(&form, "tbtnQuery");
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_FALSE(form.findChild<QToolButton*>("tbtnDeclareResult")->isEnabled());
}

TEST_F(ManageWindows, WithoutAnICCardTheMediumCannotBeTicked) {
    Global->TaxMediaKind = "P";
    // The form is checked without being shown: under medium kind "P" the label changes and the box
    // is disabled.
    TQueryConditionForm form;
    auto* media = form.findChild<QCheckBox*>("chkMediaID");
    EXPECT_EQ(media->text(), "报税盘编号:");
    EXPECT_FALSE(media->isEnabled());
}

TEST_F(ManageWindows, ClearingTheLogLeavesItsOwnEntry) {
    Global->LogManager->AddLog("常规报税");
    Global->LogManager->AddLog("数据备份");
    TLogManageForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* grid = form.findChild<TdsGrid*>("dgdMain");
    // The log lists the newest entry first.
    EXPECT_EQ(Column(grid, "FOpContent"), (std::vector<std::string>{"数据备份", "常规报税"}));
    EXPECT_EQ(form.findChild<QToolButton*>("tbtnClearOpLog")->text(), "　清空日志　");
    EXPECT_EQ(form.findChild<QAction*>("actClearOpLog")->text(), "清空日志");

    TModalDriver driver;
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Text(), "您确定要清空操作日志吗？");
        EXPECT_EQ(w.Icon(), "warning");
        EXPECT_EQ(w.DefaultButton(), "否(N)");
        w.Press("是(Y)");
    });
    // The step runs while the message is up, so the grid has already been reloaded before the user
    // confirms.
    driver.Then([grid](TModalWindow& w) {
        // The list is new when the message comes.
        EXPECT_EQ(grid->RowCount(), 1);
        EXPECT_EQ(w.Text(), "操作日志已成功清空！");
        EXPECT_EQ(w.Icon(), "information");
        w.Press("确定");
    });
    Click(&form, "tbtnClearOpLog");
    // Clearing leaves one entry, for the clear itself, recorded with the user set in
    // SetUpTestSuite.
    EXPECT_EQ(Column(grid, "FOpContent"), std::vector<std::string>{"清空操作日志"});
    EXPECT_EQ(Column(grid, "FUserCode"), std::vector<std::string>{"admin"});
    EXPECT_EQ(Column(grid, "FUserName"), std::vector<std::string>{"系统管理员"});
}

TEST_F(ManageWindows, CertificateManagerImportsMarksViewsAndRemoves) {
    TTempCertStore store;
    TTempFolder files;
    TTestCertificates ca(files.Path());
    TTestCert a = ca.Make("a", "/CN=甲公司", "");
    TTestCert b = ca.Make("b", "/CN=乙公司/O=Example", "pw");
    // A copy of b's PFX under an upper-case name; the import still asks for its password.
    const std::string upper = files / "B.PFX";
    WriteFileBytes(upper, ReadFileBytes(b.Pfx));
    const std::string defaultFile = Global->PathInfo->GetDefaultCertFile();
    // The default-certificate file is removed, so the test starts with no default mark; a failed
    // removal is ignored.
    std::remove(defaultFile.c_str());

    auto images = [](TCertsManageForm& form) {
        return Column(form.findChild<TdsGrid*>("dgdCerts"), "Image");
    };
    TModalDriver driver;
    {
        TCertsManageForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.windowTitle(), "数字证书管理器");
        auto* grid = form.findChild<TdsGrid*>("dgdCerts");
        EXPECT_EQ(grid->RowCount(), 0);

        // A .cer: the file dialog and the message, no password.
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "导入证书");
            Activate(w);
            TypeFileName(w, a.CerDer);
        });
        driver.ThenPress("确定");
        Click(&form, "btnImport");
        // A .PFX: the private-key password in between.
        driver.Then([&](TModalWindow& w) {
            Activate(w);
            TypeFileName(w, upper);
        });
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "私钥密码");
            Activate(w);
            w.Type("pw");
            w.Press("确定");
        });
        driver.ThenPress("确定");
        Click(&form, "btnImport");
        EXPECT_EQ(driver.Pending(), 0);
        // Seen counts both success messages, one for each import.
        EXPECT_EQ(driver.Seen().filter("证书导入成功！").size(), 2);
        EXPECT_EQ(Column(grid, "SubjectName"), (std::vector<std::string>{"甲公司", "乙公司"}));
        EXPECT_EQ(Column(grid, "Thumbprint"), (std::vector<std::string>{a.Thumbprint, b.Thumbprint}));
        EXPECT_FALSE(grid->isColumnHidden(1));
        // The -1 turns the grid's field column number into the view's zero-based column index.
        EXPECT_TRUE(grid->isColumnHidden(grid->ColumnByField("Thumbprint") - 1));

        // Row 2 is 乙公司. Making it the default puts Select in its image cell and writes b's
        // thumbprint into the default file.
        grid->SetCurrentRow(2);
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Text(), "当前数字证书已设为默认使用！");
            EXPECT_EQ(w.Icon(), "warning");
            w.Press("确定");
        });
        Click(&form, "btnDefault");
        EXPECT_EQ(images(form), (std::vector<std::string>{"Cert", "Select"}));
        EXPECT_EQ(ReadFileBytes(defaultFile), b.Thumbprint);

        // The details of the current row, with its private key.
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "证书");
            EXPECT_EQ(w.Find<QLabel>("lblSubject")->text(), "<b>颁发给：</b>乙公司");
            EXPECT_NE(w.Find<QLabel>("lblPrivateKey"), nullptr);
            auto* fields = w.Find<QTreeWidget>("lstvFields");
            QStringList values;
            for (int i = 0; i < fields->topLevelItemCount(); ++i)
                values << fields->topLevelItem(i)->text(0) + "=" + fields->topLevelItem(i)->text(1);
            EXPECT_TRUE(values.contains(QString::fromStdString("指纹=" + b.Thumbprint)))
                << values.join("\n").toStdString();
            EXPECT_TRUE(values.contains("使用者=O = Example, CN = 乙公司"))
                << values.join("\n").toStdString();
            w.Press("确定");
        });
        Click(&form, "btnView");
    }
    {
        // Reopened: the mark is still there; removing its row empties DefaultCert.dat.
        TCertsManageForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(images(form), (std::vector<std::string>{"Cert", "Select"}));
        // Removing the marked row needs a confirmation and then a message. The file is kept
        // afterwards, but it is empty.
        form.findChild<TdsGrid*>("dgdCerts")->SetCurrentRow(2);
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Text(), "您确定要删除当前证书吗？");
            w.Press("是(Y)");
        });
        driver.ThenPress("确定");
        Click(&form, "btnRemove");
        EXPECT_EQ(images(form), std::vector<std::string>{"Cert"});
        EXPECT_TRUE(TdsIOUtils::FileExists(defaultFile));
        EXPECT_EQ(ReadFileBytes(defaultFile), "");
        Click(&form, "btnClose");
        EXPECT_FALSE(form.isVisible());
    }
}

// The whole road of a client certificate: the server demands one, the store holds three, the user picks
// the right one in the real selection dialog and the request goes through; cancelled, it fails with the
// "未选择" message.
TEST_F(ManageWindows, ClientCertificateChosenInTheSelectionDialog) {
    TTempFolder certs;
    const std::string dir = certs.Path();
    // The certificates are generated by the script from the source tree. The client and
    // foreign-client keys are then wrapped into PFX files with password pw.
    ASSERT_EQ(
        RunCommand("sh " + std::string(BRINDLE_SOURCE_DIR) + "/tools/testservers/make-test-certs.sh " + dir),
        0);
    for (const char* name : {"client", "foreign-client"})
        ASSERT_EQ(RunCommand("openssl pkcs12 -export -in " + dir + name + ".pem -inkey " + dir + name +
                             ".key -passout pass:pw -out " + dir + name + ".pfx"),
                  0);
    TTempCertStore store;
    {
        // Imported in this order: foreign client, server, client. The chooser shows three entries,
        // with "Test Client" third.
        TdsCAPICOM capicom;
        capicom.ImportCertificate(dir + "foreign-client.pfx", "pw");
        capicom.ImportCertificate(dir + "server.der", "");
        capicom.ImportCertificate(dir + "client.pfx", "pw");
    }
    // Both TLS libraries are pointed at the test CA; the values are restored when the test ends.
    TEnvValue trust("SSL_CERT_FILE", dir + "ca.pem");
    TEnvValue bundle("CURL_CA_BUNDLE", dir + "ca.pem");
    TTempFolder emulatorFolder;
    // The emulator serves TLS and demands a client certificate from both-ca.pem. It admits only
    // the subject "Test Client".
    TPlatformEmulator emulator(
        emulatorFolder.Path(),
        std::string("{\"taxpayer\": \"") + kTaxpayer +
            "\", \"platform\": {\"password\": \"secret-1\", \"taxDeptCode\": \"11010100\"}}",
        {"--tls", dir + "server.pem", dir + "server.key", "--client-ca", dir + "both-ca.pem",
         "--allowed-subject", "Test Client"});
    // The password and department code match the emulator's configuration, and the main server is
    // its HTTPS address.
    Global->AuthenPassword = "secret-1";
    Global->TaxDeptCode = "11010100";
    Global->Platform->SetMainServer("https://" + emulator.Address());

    QMainWindow main;
    main.resize(900, 640);
    main.show();
    // The chooser is expected centred on this window; the pointer is reset at the end so the
    // destroyed local is not left behind.
    TBusinessForm::SetMainForm(&main);
    TModalDriver driver;
    // Every chooser step checks three entries with the first preselected and the third named "Test
    // Client", then runs the given action.
    auto chooser = [&](const std::function<void(TModalWindow&)>& then) {
        driver.Then([&main, then](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "选择数字证书");
            Activate(w);
            auto* list = w.Find<QTreeWidget>("lstvCerts");
            EXPECT_EQ(list->topLevelItemCount(), 3);
            EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});
            EXPECT_EQ(list->topLevelItem(2)->text(0), "Test Client");
            EXPECT_LE(
                (w.Widget()->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
            then(w);
        });
    };
    bool busy = false;
    int wait = 0;
    // Cancelling the chooser gives the failure message, GetStatus returns false, and no status
    // request reaches the emulator.
    chooser([](TModalWindow& w) { w.Press("取消"); });
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Text(), "连接服务器失败，未选择有效的客户端证书！");
        w.Press("确定");
    });
    EXPECT_FALSE(Global->Platform->GetStatus(nullptr, busy, wait));
    EXPECT_TRUE(emulator.Requests("status.do").empty());

    // Two Down keys move from the first entry to the third, the allowed client, so exactly one
    // status request goes through.
    chooser([](TModalWindow& w) {
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_Down);
        w.Press("确定");
    });
    EXPECT_TRUE(Global->Platform->GetStatus(nullptr, busy, wait));
    EXPECT_EQ(emulator.Requests("status.do").size(), 1u);
    EXPECT_EQ(driver.Pending(), 0);
    TBusinessForm::SetMainForm(nullptr);
}
