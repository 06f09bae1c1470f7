#pragma once
// A started installation for the settings, user and card register dialogs: the Qt front end installed
// (boxes are real and a test answers them through TModalDriver), the home and configuration folders in
// the test's folder, and small helpers for acting on a dialog from inside a driver action.
#include "UModalDriver.h"
#include "UStartupTestBase.h"
#include "UdsQtFrontEnd.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

class TSettingsFormsTest : public TStartupTest {
protected:
    TFixtureInstallation installation;

    // Changes to the installation before it is built, and the signed-in user.
    virtual void Prepare(TFixtureInstallation&) {}
    virtual std::string User() const { return "admin"; }

    void SetUp() override {
        TStartupTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? value : ""});
        }
        TdsIOUtils::ForceFolders(temp / "home");
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "home/.config").c_str(), 1);
        Prepare(installation);
        Build(installation);
        ASSERT_TRUE(Start(installation, User())) << dialogs.Transcript();
        Global->CompleteOnShow();
        TdsQtFrontEnd::Install();
    }
    void TearDown() override {
        TdsQtFrontEnd::Uninstall();
        TStartupTest::TearDown();
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }

    // Runs after the current driver action has returned, so that a modal window it opens is handled by
    // the driver's next action.
    static void Later(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
    static void ClickLater(QWidget* button) {
        Later([button] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    // The offscreen platform has no window manager to activate a new window.
    static void Activate(TModalWindow& w) {
        w.Widget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
    }
    // A form's action, with the form made the active window first: after a box it closed, nothing gives
    // the focus back on the offscreen platform.
    static TModalDriver::TAction Active(std::function<void(TModalWindow&)> action) {
        return [action](TModalWindow& w) {
            Activate(w);
            action(w);
        };
    }
    // A box: its text and icon checked, then closed with its first button.
    static TModalDriver::TAction Box(const QString& text, const QString& icon = "warning") {
        return [text, icon](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "提示");
            EXPECT_EQ(w.Text(), text);
            EXPECT_EQ(w.Icon(), icon);
            w.Press(w.Buttons().value(0));
        };
    }
    // The rows of a query on the taxpayer database, "a|b" per row.
    static std::vector<std::string> TaxpayerRows(const std::string& sql) {
        return Rows(*Global->TaxpayerDB, sql);
    }
    static std::vector<std::string> SystemRows(const std::string& sql) {
        return Rows(*Global->SystemDB, sql);
    }
    static std::vector<std::string> Rows(TdsAdoDBKit& kit, const std::string& sql) {
        TVirtualTable table;
        EXPECT_GE(kit.OpenQuery(table, sql), 0) << sql;
        std::vector<std::string> rows;
        for (int r = 0; r < table.RecordCount(); ++r) {
            std::string row;
            for (int f = 0; f < table.FieldCount(); ++f)
                row += (f ? "|" : "") + table.Value(r, f).AsString();
            rows.push_back(row);
        }
        return rows;
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};
