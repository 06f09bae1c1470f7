#pragma once
// A base for the tests of dialogs that read the taxpayer database: one installation and global state per
// suite (creating the databases is costly), the Qt front end installed so the program's boxes are real
// boxes the test answers, and the tables the dialogs read emptied before each test.
#include "UGlobal.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UTestSupport.h"
#include "UdsAdoDBKit.h"
#include "UdsQtFrontEnd.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class InstalledFormTest : public ::testing::Test {
protected:
    static constexpr const char* kTaxpayer = "370101000000001";
    static constexpr const char* kEnterprise = "济南示例商贸有限公司";

    static void SetUpTestSuite() {
        base_ = new TTempFolder();
        setUpError_.clear();
        if (!OpenTestInstallation(base_->Path(), kTaxpayer, setUpError_))
            return;
        Global->EnterpriseName = kEnterprise;
    }
    static void TearDownTestSuite() {
        FreeGlobal();
        delete base_;
        base_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(setUpError_, "");
        for (const char* table : {"KDR_DeclareResult", "KDR_ICCards", "KDR_Inform"})
            ASSERT_GE(Global->TaxpayerDB->ExecSQL(std::string("DELETE FROM ") + table), 0);
        TdsQtFrontEnd::Install();
    }
    void TearDown() override { TdsQtFrontEnd::Uninstall(); }

    static void Exec(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements)
            ASSERT_GE(Global->TaxpayerDB->ExecSQL(sql), 0) << sql;
    }
    // The offscreen platform has no window manager to give a new dialog the focus, as a desktop does.
    static void Activate(TModalWindow& w) {
        w.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
    }

private:
    static inline TTempFolder* base_ = nullptr;
    static inline std::string setUpError_;
};
