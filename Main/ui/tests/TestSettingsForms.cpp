// The system settings, network settings, password and wizard dialogs driven as a person drives them:
// typing, clicking, answering the boxes they show.
#include "USettingsFormsTestBase.h"

#include "UDeclareFlows.h"
#include "UEmulatorTestSupport.h"
#include "UMainSession.h"
#include "UMainTestSupport.h"
#include "UQelPlatform.h"
#include "UQtModalForms.h"
#include "USetSystemBiz.h"
#include "UdsXMLParser.h"
#include "dsEdit.h"
#include "settings/USetAuthenPwdForm.h"
#include "settings/USetNetworkForm.h"
#include "settings/USetSystemForm.h"
#include "settings/UWizardSystemForm.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

void SetText(TModalWindow& w, const char* edit, const QString& text) {
    auto* e = w.Find<TdsEdit>(edit);
    ASSERT_NE(e, nullptr) << edit;
    e->setFocus();
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else if (text.toLatin1() == text.toUtf8())
        QTest::keyClicks(e, text);
    else
        e->insert(text); // Chinese comes through the input method as a whole
}

QWidget* Focused() {
    return QApplication::focusWidget();
}

std::string Config(const char* category, const char* key) {
    return TSetSystemBiz::ReadConfigValue(category, key);
}

} // namespace

class SettingsForms : public TSettingsFormsTest {};

// The values shown, a refused name with the focus back on it, the folder chosen with the browser, and
// the saved values in the settings and the global state.
TEST_F(SettingsForms, SystemSettingsRefuseThenSave) {
    const std::string chosen = temp / "home/Lumbrane/bk";
    ASSERT_TRUE(TdsIOUtils::ForceFolders(chosen));
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "系统参数配置");
            Activate(w);
            auto* id = w.Find<TdsEdit>("edtTaxpayerID");
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(id->text(), Q(installation.TaxpayerID));
            EXPECT_TRUE(id->ReadOnlyEx());
            EXPECT_EQ(id->focusPolicy(), Qt::NoFocus);
            EXPECT_TRUE(w.Find<TdsEdit>("edtTaxDeptCode")->isEnabled());
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxDeptCode")->maxLength(), 15);
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxpayerName")->maxLength(), 50);
            EXPECT_EQ(w.Find<TdsEdit>("edtPath_Backup")->text(), Q(temp / "home/Lumbrane/"));
            SetText(w, "edtTaxpayerName", "A&B 商贸");
            // The code takes letters and digits only.
            SetText(w, "edtTaxDeptCode", "1101-0100");
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxDeptCode")->text(), "11010100");
            SetText(w, "edtTaxDeptName", "历下区税务局");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then(Box("企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtTaxpayerName"));
            SetText(w, "edtTaxpayerName", "济南示例商贸有限公司");
            ClickLater(w.Find<QPushButton>("btnPathBackup"));
        }))
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "系统备份路径:");
            ASSERT_NE(qobject_cast<QFileDialog*>(w.Widget()), nullptr);
            Activate(w);
            // The name edit of the folder dialog, clicked into and typed in.
            auto* name = w.Find<QLineEdit>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClicks(name, "bk");
            QTest::keyClick(name, Qt::Key_Return);
        })
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsEdit>("edtPath_Backup")->text().toStdString(), chosen + "/");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }));
    EXPECT_EQ(TSetSystemForm::Execute(), mrOk);
    EXPECT_EQ(driver.Pending(), 0);
    EXPECT_EQ(Config("System", "EnterpriseName"), "济南示例商贸有限公司");
    EXPECT_EQ(Config("Network", "TaxDeptCode"), "11010100");
    EXPECT_EQ(Config("Network", "TaxDeptName"), "历下区税务局");
    EXPECT_EQ(Config("System", "Path_Backup"), chosen + "/");
    EXPECT_EQ(Global->EnterpriseName, "济南示例商贸有限公司");
    EXPECT_EQ(Global->TaxDeptCode, "11010100");
}

// Names with what a paste brings (a NUL, control characters, quotes, a line break) are stored as the
// global state then holds them: a NUL is dropped by the edit (it used to cut the SQL text, so the
// dialog closed with the new name in the program and the old one in the database).
TEST_F(SettingsForms, PastedNamesAreStoredAsTheProgramHoldsThem) {
    const std::pair<QString, std::string> names[] = {
        {QString("甲") + QChar(0) + "乙" + QChar(0), "甲乙"},
        {QString::fromUtf8("a\x01\tb\r\nc\x1b[31m"), "a\x01\tb\r\nc\x1b[31m"},
        {"O'Brien \"x\"; DROP TABLE S_Config; --", "O'Brien \"x\"; DROP TABLE S_Config; --"},
        {QString(50, QChar(0x6D4B)), QString(50, QChar(0x6D4B)).toStdString()}};
    for (const auto& [typed, stored] : names) {
        SCOPED_TRACE(stored);
        TModalDriver driver;
        driver.Then(Active([&](TModalWindow& w) {
            SetText(w, "edtTaxDeptCode", "11010100");
            SetText(w, "edtTaxDeptName", "历下区税务局");
            auto* e = w.Find<TdsEdit>("edtTaxpayerName");
            e->setFocus();
            e->selectAll();
            e->insert(typed);
            ClickLater(w.Find<QPushButton>("btnOk"));
        }));
        EXPECT_EQ(TSetSystemForm::Execute(), mrOk);
        EXPECT_EQ(Config("System", "EnterpriseName"), stored);
        EXPECT_EQ(Global->EnterpriseName, stored);
    }
}

class LongTaxpayerSettings : public TSettingsFormsTest {
protected:
    void Prepare(TFixtureInstallation& i) override {
        i.TaxpayerID = "91110101MA01234567";
        // The code kept outside the database, too short; its characters 2 to 4 choose the region.
        ASSERT_TRUE(WriteTaxDeptCode(i.TaxpayerID, "1101"));
        i.Regions += "<Region ID=\"101\" Code=\"11\"><Options/></Region>";
    }
};

// An 18-character identifier: the code cannot be edited, yet saving still wants a stored code of 5 to
// 15 characters; cancelling stores nothing.
TEST_F(LongTaxpayerSettings, CodeDisabledButRequired) {
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            Activate(w);
            EXPECT_FALSE(w.Find<TdsEdit>("edtTaxDeptCode")->isEnabled());
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxDeptCode")->text(), "1101");
            SetText(w, "edtTaxpayerName", "公司");
            SetText(w, "edtTaxDeptName", "税务局");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then(Box("税务机关代码必须在5～15位之间！"))
        .Then([](TModalWindow& w) { w.Press("取消"); });
    EXPECT_EQ(TSetSystemForm::Execute(), mrCancel);
    EXPECT_EQ(Config("System", "EnterpriseName"), "");
}

class NetworkForm : public TSettingsFormsTest {
protected:
    void Prepare(TFixtureInstallation& i) override {
        i.TaxpayerSQL = {"UPDATE S_Config SET FValue = '10.1.2.3:8080' WHERE FKey = 'AuthenServer'",
                         "UPDATE S_Config SET FValue = 'http://10.9.9.9:81' WHERE FKey = 'StandbyServer'"};
    }
};

// Shown split with the scheme; a port edit left empty takes its scheme's port (the standby's only with
// an address); a refused standby address takes the focus; a cleared standby is stored empty.
TEST_F(NetworkForm, PortsDefaultsRefusalAndClearedStandby) {
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "网络配置");
            Activate(w);
            EXPECT_EQ(w.Find<TdsEdit>("edtServerAddr")->text(), "http://10.1.2.3");
            EXPECT_EQ(w.Find<TdsEdit>("edtServerPort")->text(), "8080");
            EXPECT_EQ(w.Find<TdsEdit>("edtStandbyAddr")->text(), "http://10.9.9.9");
            EXPECT_EQ(w.Find<TdsEdit>("edtStandbyPort")->text(), "81");
            EXPECT_EQ(w.Find<TdsEdit>("edtServerAddr")->maxLength(), 30);
            EXPECT_EQ(w.Find<TdsEdit>("edtServerPort")->maxLength(), 6);
            SetText(w, "edtServerPort", "");
            w.Find<TdsEdit>("edtStandbyAddr")->setFocus();
            EXPECT_EQ(w.Find<TdsEdit>("edtServerPort")->text(), "80");
            SetText(w, "edtServerAddr", "https://tax.example.gov");
            SetText(w, "edtServerPort", "");
            SetText(w, "edtStandbyAddr", "");
            SetText(w, "edtStandbyPort", "");
            w.Find<TdsEdit>("edtServerAddr")->setFocus();
            EXPECT_EQ(w.Find<TdsEdit>("edtServerPort")->text(), "443");
            EXPECT_EQ(w.Find<TdsEdit>("edtStandbyPort")->text(), "");
            // A port inside the address is no address.
            SetText(w, "edtStandbyAddr", "10.1.2.4:81");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then(Box("备用报税服务器地址不正确！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtStandbyAddr"));
            EXPECT_EQ(Config("Network", "AuthenServer"), "10.1.2.3:8080");
            SetText(w, "edtStandbyAddr", "");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }));
    EXPECT_EQ(TSetNetworkForm::Execute(), mrOk);
    EXPECT_EQ(Config("Network", "AuthenServer"), "https://tax.example.gov:443");
    EXPECT_EQ(Config("Network", "StandbyServer"), "");
    EXPECT_EQ(Global->Platform->MainServer, "https://tax.example.gov:443");
    EXPECT_FALSE(Global->Platform->HasStandbyServer());
}

class PasswordForm : public TSettingsFormsTest {
protected:
    std::unique_ptr<TPlatformEmulator> emulator;
    void SetUp() override {
        TSettingsFormsTest::SetUp();
        TdsIOUtils::ForceFolders(temp / "emu");
        emulator = std::make_unique<TPlatformEmulator>(
            temp / "emu/",
            "{\"taxpayer\": \"" + installation.TaxpayerID +
                "\", \"platform\": {\"password\": \"secret-1\", \"taxDeptCode\": \"11010100\"}}");
        Global->Platform->SetMainServer(emulator->Address());
        Global->TaxDeptCode = "11010100";
        Global->AuthenPassword = "secret-1";
        ASSERT_TRUE(TSetSystemBiz::WriteConfigValue("Network", "AuthenPassword", "secret-1"));
    }
    void TearDown() override {
        emulator.reset();
        TSettingsFormsTest::TearDown();
    }
};

// Five characters are refused before the server; a refused change stores nothing; six characters with
// the same confirmation reach the server, are stored and confirmed.
TEST_F(PasswordForm, RefusedThenChangedOnTheServer) {
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "网络抄报密码设置");
            Activate(w);
            // In the middle of the screen.
            QPoint centre = w.Widget()->screen()->availableGeometry().center();
            EXPECT_LE((w.Widget()->frameGeometry().center() - centre).manhattanLength(), 2);
            auto* old = w.Find<TdsEdit>("edtOldPwd");
            EXPECT_EQ(old->text(), "secret-1");
            EXPECT_EQ(old->echoMode(), QLineEdit::Password);
            EXPECT_EQ(w.Find<TdsEdit>("edtNewPwd")->maxLength(), 12);
            SetText(w, "edtNewPwd", "12345");
            SetText(w, "edtNewPwd2", "12345");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then(Box("新密码必须大于等于6位！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtNewPwd"));
            EXPECT_TRUE(emulator->Requests("ChangePwd.do").empty());
            // The server refuses a wrong current password.
            SetText(w, "edtOldPwd", "wrong-1");
            SetText(w, "edtNewPwd", "123456");
            SetText(w, "edtNewPwd2", "123456");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Icon(), "critical");
            EXPECT_TRUE(w.Text().contains("原网络抄报密码错误！")) << w.Text().toStdString();
            w.Press(w.Buttons().value(0));
        })
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Config("Network", "AuthenPassword"), "secret-1");
            EXPECT_EQ(Global->AuthenPassword, "secret-1");
            SetText(w, "edtOldPwd", "secret-1");
            ClickLater(w.Find<QPushButton>("btnOk"));
        }))
        .Then(Box("密码修改成功！", "information"));
    EXPECT_EQ(TSetAuthenPwdForm::Execute(), mrOk);
    auto requests = emulator->Requests("ChangePwd.do");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(TPlatformEmulator::Value(requests[1], "NEWPASSWORD"), "123456");
    EXPECT_EQ(Config("Network", "AuthenPassword"), "123456");
    EXPECT_EQ(Global->AuthenPassword, "123456");
}

// Page logic and button states; every page but the first opens its dialog when it is reached, and again
// with "当前步骤"; the dialogs' own buttons do not move the wizard; Esc closes it.
TEST_F(SettingsForms, WizardPagesOpenTheirDialogs) {
    TWizardSystemForm* wizard = nullptr;
    auto state = [&](int page, bool prior, bool next, bool current) {
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->CurrentPage(), page);
        EXPECT_EQ(wizard->findChild<QPushButton*>("btnPrior")->isEnabled(), prior) << page;
        EXPECT_EQ(wizard->findChild<QPushButton*>("btnNext")->isEnabled(), next) << page;
        EXPECT_EQ(wizard->findChild<QPushButton*>("btnCurrent")->isEnabled(), current) << page;
    };
    auto click = [&](const char* button) { ClickLater(wizard->findChild<QPushButton*>(button)); };
    auto closes = [](const char* caption, const char* button) {
        return [caption, button](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), caption);
            w.Press(button);
        };
    };
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            wizard = qobject_cast<TWizardSystemForm*>(w.Widget());
            EXPECT_EQ(w.Caption(), "系统配置向导");
            EXPECT_TRUE(w.Text().contains("欢迎使用系统配置向导"));
            EXPECT_TRUE(w.Text().contains("若要继续，请单击“下一步”。"));
            EXPECT_EQ(w.Buttons(), (QStringList{"当前步骤(C)", "上一步(P)", "下一步(N)", "完成(F)"}));
            state(0, false, true, false);
            click("btnNext");
        }))
        .Then(closes("系统参数配置", "取消"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_TRUE(w.Text().contains("第一步 系统参数配置"));
            state(1, true, true, true);
            click("btnCurrent");
        }))
        .Then(closes("系统参数配置", "取消"))
        .Then([&](TModalWindow&) {
            state(1, true, true, true);
            click("btnNext");
        })
        .Then(closes("网络配置", "取消"))
        .Then([&](TModalWindow&) { click("btnNext"); })
        .Then(closes("网络抄报密码设置", "取消"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_TRUE(w.Text().contains("当前步骤为本向导的最后一步，请单击“完成”结束本向导。"));
            state(3, true, false, true);
            EXPECT_EQ(Focused(), w.Find<QPushButton>("btnFinish"));
            click("btnPrior");
        }))
        .Then(closes("网络配置", "取消"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_TRUE(w.Text().contains("第二步 网络参数配置"));
            state(2, true, true, true);
            click("btnPrior");
        }))
        .Then(closes("系统参数配置", "取消"))
        .Then([&](TModalWindow&) {
            click("btnPrior"); // to the welcome page: no dialog
            Later([&] {
                state(0, false, true, false);
                wizard->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(wizard));
                QTest::keyClick(wizard, Qt::Key_Escape);
            });
        });
    TWizardSystemForm::Execute();
    EXPECT_EQ(driver.Pending(), 0);
    EXPECT_EQ(driver.Handled(), 13);
}

// Through the Qt forms port: a declaration that finds no tax authority code opens the system settings,
// and then, the password still being the initial one, the password dialog.
TEST_F(SettingsForms, DeclarationLeadsToTheSettingsDialogs) {
    TQtModalForms forms;
    Global->ModalForms = &forms;
    TRecordingWindow window;
    TDeclareFlows flows(window);
    ASSERT_EQ(Global->TaxDeptCode, "");
    ASSERT_EQ(Global->AuthenPassword, Global->InitialAuthenPassword);
    TModalDriver driver;
    driver.Then(Box("税务机关代码不能为空！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "系统参数配置");
            SetText(w, "edtTaxpayerName", "济南示例商贸有限公司");
            SetText(w, "edtTaxDeptCode", "11010100");
            SetText(w, "edtTaxDeptName", "历下区税务局");
            w.Press("确定");
        }))
        .Then(Box("请修改初始网络抄报密码！"))
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "网络抄报密码设置");
            w.Press("取消");
        });
    EXPECT_FALSE(flows.CheckPreconditions());
    EXPECT_EQ(driver.Pending(), 0);
    EXPECT_EQ(Global->TaxDeptCode, "11010100");
    Global->ModalForms = nullptr;
}

// The first start of a taxpayer database opens the wizard through the forms port; the next start does
// not.
TEST_F(SettingsForms, WizardOnceOnTheFirstStart) {
    TQtModalForms forms;
    Global->ModalForms = &forms;
    Global->Platform->SetNoticeServer("");
    TRecordingWindow window;
    {
        TModalDriver driver;
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "系统配置向导");
            w.Press("完成(F)");
        });
        TMainSession session(window);
        session.FirstTimer();
        EXPECT_EQ(driver.Handled(), 1);
    }
    TModalDriver none; // fails the test when any window comes up
    TMainSession again(window);
    again.FirstTimer();
    EXPECT_EQ(none.Handled(), 0);
    Global->ModalForms = nullptr;
}
