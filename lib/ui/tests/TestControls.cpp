// The own small controls: hyperlink targets and clicks, tool bar and cool bar widths, combo box, panel,
// status bar panels in their fonts.
#include "UTestSupport.h"
#include "UdsControls.h"
#include "UdsFonts.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(Hyperlink, TargetIsPrefixedUnlessItAlreadyIs) {
    struct {
        TdsLinkType type;
        const char* text;
        const char* target;
    } cases[] = {
        {dltUrl, "www.lumbrane.example", "http://www.lumbrane.example"},
        {dltUrl, "http://www.lumbrane.example", "http://www.lumbrane.example"},
        {dltUrl, "HTTP://Www.Lumbrane.example", "HTTP://Www.Lumbrane.example"},
        {dltUrl, "https://secure.example", "https://secure.example"},
        {dltUrl, "mailto:a@b.example", "http://mailto:a@b.example"},
        {dltMail, "service@lumbrane.example", "mailto:service@lumbrane.example"},
        {dltMail, "MailTo:service@lumbrane.example", "MailTo:service@lumbrane.example"},
        {dltMail, "http://x.example", "mailto:http://x.example"},
    };
    for (const auto& c : cases) {
        TdsHyperlink link;
        link.SetLinkType(c.type);
        link.SetLinkText(c.text);
        EXPECT_EQ(link.Target().toStdString(), c.target) << c.text;
        // The tooltip must equal the prefixed target, not the text the link shows.
        EXPECT_EQ(link.toolTip().toStdString(), c.target) << c.text; // the hint
    }
}

// app.Opened collects each open request the link makes, so the test can check that exactly one
// request is made and what it holds.
TEST(Hyperlink, ClickOpensTheTargetThroughTheApplication) {
    TRecordingApplication app;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* link = new TdsHyperlink;
    link->SetLinkType(dltMail);
    link->SetLinkText("service@lumbrane.example");
    layout->addWidget(link);
    window.show();
    // Waiting for exposure gives the link real geometry and a window, so the mapped positions and
    // synthesized mouse events below land on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(link->text(), "service@lumbrane.example");
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // QFontInfo reports the family that was actually matched, so the link must resolve to the same
    // installed font as the Song face, not just carry the same requested name.
    EXPECT_EQ(QFontInfo(link->font()).family(), TdsFonts::ResolvedFamily(TdsFonts::kSong));
    EXPECT_EQ(link->font().pointSize(), 9);

    QPointF inside(4, 4);
    // QEnterEvent takes the position local to the link, in the window and on the screen. Entering
    // underlines the font and a plain Leave event removes the underline again.
    QEnterEvent enter(inside, link->mapTo(&window, inside), link->mapToGlobal(inside));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());

    // Only the left button opens the link. A right click must leave Opened empty.
    QTest::mouseClick(link, Qt::RightButton);
    EXPECT_TRUE(app.Opened.empty());
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(app.Opened.size(), 1u);
    // The recorded entry starts with the prefixed target, not the shown text, followed by the
    // remaining recorded fields.
    EXPECT_EQ(app.Opened[0], "mailto:service@lumbrane.example|||normal");
}

namespace {

// A tool bar as the main window builds one: fixed-size buttons, a separator, one hidden button.
TdsToolBar* MakeToolBar(const QStringList& captions, int buttonWidth, QAction** hidden = nullptr) {
    // The bar is created without a parent; the caller's layout or the cool bar band takes it over.
    auto* bar = new TdsToolBar;
    for (int i = 0; i < captions.size(); ++i) {
        // The separator goes in before the second button, so there is exactly one, between the
        // first button and the rest.
        if (i == 1)
            bar->addSeparator();
        auto* action = new QAction(captions[i], bar);
        action->setToolTip(captions[i]);
        // Buttons are named btn0, btn1, … so tests can find them with findChild, and each gets the
        // fixed width given and a height of 51.
        bar->AddButton(action, QString("btn%1").arg(i), buttonWidth, 51);
    }
    auto* extra = new QAction("隐藏", bar);
    bar->AddButton(extra, "btnHidden", buttonWidth, 51);
    // The button is added first and only then hidden through its action, so it exists in the bar
    // but should count toward the width only while it is visible.
    extra->setVisible(false);
    // The caller may pass nullptr when it does not need the hidden action.
    if (hidden)
        *hidden = extra;
    return bar;
}

} // namespace

TEST(ToolBar, OptimalWidthIsTheSumOfItsVisibleButtons) {
    QAction* hidden = nullptr;
    TdsToolBar* bar = MakeToolBar({"系统配置向导", "常规报税", "清卡解锁"}, 97, &hidden);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // First button check: the fixed width of 97 survives layout, and the caption sits under the
    // icon.
    auto* first = bar->findChild<QToolButton*>("btn0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 97);
    EXPECT_EQ(first->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    int separator = 0;
    // The separator's width is read from the widget the bar made for the separator action, because
    // no fixed number for it is set here.
    for (QAction* a : bar->actions())
        if (a->isSeparator())
            separator = bar->widgetForAction(a)->width();
    EXPECT_GT(separator, 0);
    // Worked: three visible buttons of 97 give 291, plus the one separator. The hidden button adds
    // nothing.
    EXPECT_EQ(bar->OptimalWidth(), 3 * 97 + separator);
    // Exactly what the bar needs: no edges, no gaps.
    EXPECT_EQ(bar->sizeHint().width(), bar->OptimalWidth());

    hidden->setVisible(true);
    // Showing the hidden action makes the width 388 plus the separator, with no relayout or show
    // needed in between.
    EXPECT_EQ(bar->OptimalWidth(), 4 * 97 + separator);
}

TEST(CoolBar, FitBandsGivesEachToolBarItsOptimalWidth) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* cool = new TdsCoolBar;
    layout->addWidget(cool);
    layout->addStretch(1);
    // A new cool bar already has two bands; the test fills them rather than adding new ones.
    ASSERT_EQ(cool->BandCount(), 2);
    TdsToolBar* main = MakeToolBar({"系统配置向导", "常规报税", "清卡解锁", "报税结果查询"}, 97);
    TdsToolBar* system = MakeToolBar({"重新登录", "退出系统"}, 73);
    cool->Band(0)->SetControl(main);
    cool->Band(1)->SetControl(system);
    cool->Band(0)->SetMinHeight(51);
    cool->Band(1)->SetMinHeight(51);
    // FitBands runs before show, so each band's minimum and current width come from its tool bar's
    // OptimalWidth. For example, the main bar is 4 × 97 = 388 plus its separator, and the system
    // bar is 2 × 73 = 146 plus its separator.
    cool->FitBands();
    // A 900-pixel window leaves room for both bars on one row with space to spare.
    window.resize(900, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (int i : {0, 1}) {
        auto* bar = static_cast<TdsToolBar*>(cool->Band(i)->Control());
        EXPECT_EQ(cool->Band(i)->MinWidth(), bar->OptimalWidth()) << i;
        EXPECT_EQ(cool->Band(i)->BandWidth(), bar->OptimalWidth()) << i;
        // Every button shows: the bar is not squeezed into its extension menu.
        EXPECT_GE(bar->width(), bar->OptimalWidth()) << i;
        // The pattern matches btn0 to btn9 only, so the hidden "btnHidden" button is left out.
        for (QToolButton* b : bar->findChildren<QToolButton*>(QRegularExpression("^btn\\d$")))
            EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
    }
    // One row: the second band right of the first, and the bar as high as its bands.
    EXPECT_EQ(cool->Band(1)->y(), cool->Band(0)->y());
    // QRect::right() is left + width − 1, so right() + 1 means the second band starts on the very
    // next pixel, with no gap.
    EXPECT_EQ(cool->Band(1)->x(), cool->Band(0)->geometry().right() + 1);
    EXPECT_GE(cool->height(), 51);
    EXPECT_EQ(main->width(), main->OptimalWidth());

    // A double-click on the second band's grip gives it the row but the first band's minimum.
    QTest::mouseDClick(cool->Band(1), Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    // A double-click at (4, 10) hits the grip. Band 0 falls back to its minimum, and band 1
    // stretches to the right edge of the contents.
    EXPECT_EQ(cool->Band(0)->BandWidth(), main->OptimalWidth());
    EXPECT_EQ(cool->Band(1)->geometry().right(), cool->contentsRect().right());
    // Double-clicking the first band reverses this: band 1 drops to the system bar's width, and
    // band 0 takes the rest. That is well over 100 pixels more than its 388-plus-separator minimum
    // in a 900-pixel row.
    QTest::mouseDClick(cool->Band(0), Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
    EXPECT_EQ(cool->Band(1)->BandWidth(), system->OptimalWidth());
    EXPECT_GT(cool->Band(0)->width(), main->OptimalWidth() + 100);
}

TEST(ComboBox, EnterMovesOnAndClearEmptiesTheValuesToo) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new TdsComboBox;
    auto* next = new QLineEdit;
    layout->addWidget(combo, 0, Qt::AlignLeft);
    layout->addWidget(next);
    window.show();
    // The window must be active so that setFocus and key clicks reach the combo and focus can
    // move.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(combo->width(), 120);
    EXPECT_EQ(combo->maxVisibleItems(), 20);

    // Values() lists the second argument of each AddItem, in the order added.
    combo->AddItem("370101", "济南", "A", "1");
    combo->AddItem("370201", "青岛", "B", "2");
    EXPECT_EQ(combo->Values(), QStringList({"济南", "青岛"}));
    for (bool editable : {false, true}) {
        combo->setEditable(editable);
        combo->setFocus();
        // The key goes to whatever has focus, because an editable combo passes focus to its inner
        // line edit. In both modes Return must move focus on to the next widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), next) << editable;
    }
    // Edit text is set before Clear so that the check covers the typed text being emptied along
    // with the items and all three value lists.
    combo->setEditText("3701");
    combo->Clear();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_TRUE(combo->Values().isEmpty());
    EXPECT_TRUE(combo->Values2().isEmpty());
    EXPECT_TRUE(combo->Values3().isEmpty());
}

TEST(Panel, CaptionGoesAtCreationAndChildrenSwitchTogether) {
    TdsPanel panel;
    // The caption is set before the panel is shown.
    panel.SetCaption("pnlMain");
    auto* layout = new QVBoxLayout(&panel);
    auto* label = new QLabel("标签");
    auto* edit = new QLineEdit;
    auto* inner = new QWidget;
    auto* nested = new QLineEdit(inner);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(inner);
    panel.show();
    // After show the caption reads empty, even though "pnlMain" was set before.
    EXPECT_EQ(panel.Caption(), "");

    // With one argument, labels are left alone; the second argument true switches labels too.
    panel.EnableChildren(false);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    // isEnabledTo(inner) checks the nested edit's own flag relative to its parent. isEnabled would
    // read false only because inner is disabled.
    EXPECT_TRUE(nested->isEnabledTo(inner)); // only the direct children are switched
    panel.EnableChildren(false, true);
    EXPECT_FALSE(label->isEnabled());
    panel.EnableChildren(true, true);
    EXPECT_TRUE(label->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
}

TEST(StatusBar, PanelsByIndexWithTheirOwnFontAndWidth) {
    TdsStatusBar bar;
    const QColor navy(0, 0, 128);
    struct {
        const char* text;
        int width;
        bool navyText;
    } panels[] = {{"用户代码", 60, false},
                  {"admin", 90, true},
                  {"用户名称", 60, false},
                  {"管理员", 90, true},
                  {"Lumbrane 版权所有", 0, false}};
    for (const auto& p : panels) {
        // AddPanel returns a reference to the new panel, which the loop then configures in place.
        TdsStatusPanel& panel = bar.AddPanel();
        panel.SetText(p.text);
        panel.SetWidth(p.width);
        panel.SetAlignment(Qt::AlignHCenter);
        panel.SetBevel(p.navyText ? pbLowered : pbNone);
        if (p.navyText) {
            panel.SetColor(navy);
            panel.SetFont(TdsFonts::Font(TdsFonts::kSong, 9, 0, true));
        }
    }
    bar.resize(600, 20);
    bar.show();
    ASSERT_EQ(bar.PanelCount(), 5);
    EXPECT_EQ(bar.Panels(3).Text(), "管理员");
    EXPECT_TRUE(bar.Panels(1).Font().bold());
    // Panel 1 starts where panel 0's 60 pixels end and is as tall as the bar.
    EXPECT_EQ(bar.PanelRect(1), QRect(60, 0, 90, 20));
    // Panels 0 to 3 take 60 + 90 + 60 + 90 = 300, so the last panel starts at 300 and gets the
    // remaining 600 − 300 = 300, even though its width is 0.
    EXPECT_EQ(bar.PanelRect(4), QRect(300, 0, 300, 20)); // the last reaches the edge

    // Each panel paints in its own colour, inside its own part.
    QImage image = bar.grab().toImage();
    for (int i = 0; i < 5; ++i) {
        QRect r = bar.PanelRect(i);
        int navyPixels = 0, inked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 3; x < r.right() - 3; ++x) {
                QColor c = image.pixelColor(x, y);
                // Navy, or its antialiased edge: blue well above red and green.
                navyPixels += c.blue() >= 100 && c.blue() - std::max(c.red(), c.green()) >= 60;
                // Any dark pixel means text was drawn inside that panel's part.
                inked += c.lightness() < 100;
            }
        // Only panels 1 and 3, the lowered ones with navy text, may show navy.
        EXPECT_EQ(navyPixels > 0, panels[i].navyText) << i;
        EXPECT_GT(inked, 0) << i;
    }
    bar.Panels(0).SetText("");
    // An empty text is kept as is.
    EXPECT_EQ(bar.Panels(0).Text(), "");
}
