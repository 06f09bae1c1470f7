// The About box with and without the maker's name in the owner line.
#include "UAboutForm.h"
#include "UModalDriver.h"
#include "UTestSupport.h"
#include "UdsControls.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TAboutInfo Info(const std::string& copyright) {
    TAboutInfo info;
    info.AppTitle = "远程抄报税系统";
    info.Version = "1.2.3";
    info.Copyright = copyright;
    info.TaxpayerName = "济南示例商贸有限公司";
    info.TaxpayerID = "370101000000001";
    return info;
}

// A missing label gives "<no name>" in place of its text, so the comparison fails and names the
// label instead of dereferencing null.
QString LabelText(QWidget* form, const char* name) {
    auto* label = form->findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

} // namespace

TEST(AboutForm, ShowsTheProgramAndTheTaxpayerAndTheHomePageOnlyForTheMaker) {
    struct {
        std::string copyright;
        bool homePage;
    } cases[] = {{"Lumbrane 科技有限公司 版权所有", true}, {"某某税务服务中心 版权所有", false}};
    int heights[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        // A new driver for each case. Its callback runs once the modal About box is up, and it
        // must press 确定 or the call would not return.
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            QWidget* form = w.Widget();
            EXPECT_EQ(LabelText(form, "lblTitle"), "远程抄报税系统 V1.2.3");
            EXPECT_EQ(LabelText(form, "lblCopyright").toStdString(), c.copyright);
            EXPECT_TRUE(LabelText(form, "lblTaxpayerName").contains("济南示例商贸有限公司"));
            EXPECT_TRUE(LabelText(form, "lblTaxpayerID").contains("370101000000001"));
            auto* icon = form->findChild<QLabel*>("imgIcon");
            ASSERT_NE(icon, nullptr);
            EXPECT_FALSE(icon->pixmap().isNull());
            auto* link = form->findChild<TdsHyperlink*>("lnkHomePage");
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->isVisible(), c.homePage);
            EXPECT_EQ(link->Target(), "http://www.lumbrane.example");
            // The height is read before 确定 closes and frees the form.
            heights[i] = form->height();
            EXPECT_EQ(w.DefaultButton(), "确定");
            w.Press("确定");
        });
        EXPECT_EQ(TBusinessForm::ShowModalInstance(new TAboutForm(Info(c.copyright))), mrOk);
    }
    // Without the link the box is shorter by about its line.
    EXPECT_GT(heights[0] - heights[1], 8) << heights[0] << " " << heights[1];
}

// TRecordingApplication records what the application is asked to open. The click on the link must
// produce exactly one entry: the link's target followed by '|'-separated fields, here two empty
// ones and "normal".
TEST(AboutForm, HomePageLinkOpensThroughTheApplication) {
    TRecordingApplication app;
    TModalDriver driver;
    driver.Then([](TModalWindow& w) {
        QTest::mouseClick(w.Find<TdsHyperlink>("lnkHomePage"), Qt::LeftButton);
        w.Press("确定");
    });
    // The result is not checked; only the recorded open matters here.
    TBusinessForm::ShowModalInstance(new TAboutForm(Info("Lumbrane")));
    ASSERT_EQ(app.Opened.size(), 1u);
    EXPECT_EQ(app.Opened[0], "http://www.lumbrane.example|||normal");
}
