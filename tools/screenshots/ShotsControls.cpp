// Pictures of the own controls on one form, and of the About box with and without the maker's name.
#include "UAboutForm.h"
#include "UScreenshots.h"
#include "UdsControls.h"
#include "UdsFonts.h"
#include "dsEdit.h"
#include "dsPeriodPicker.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Tool bar pictures of the project's own: a coloured tile with a simple white sign.
QIcon ToolPicture(const QColor& colour, int sign) {
    // The pixmap is 32 by 32 and transparent. The tile is a 28 by 28 rounded square inset by 2
    // pixels, which leaves a clear margin around it.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    // The sign is drawn with a white 3-pixel round-capped pen. The brush is then cleared, so the
    // ellipses and the rectangle come out as outlines.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Any sign outside 0 to 3 falls to the cross. The second tool bar passes signs 4 and 5, so
    // both of its buttons show a cross.
    switch (sign) {
    case 0: // a gear-like wheel
        p.drawEllipse(QPointF(16, 16), 7, 7);
        break;
    case 1: // an upward arrow
        p.drawLine(QPointF(16, 24), QPointF(16, 9));
        p.drawPolyline(QPolygonF({QPointF(10, 14), QPointF(16, 8), QPointF(22, 14)}));
        break;
    case 2: // an open lock
        p.drawRect(QRectF(10, 15, 12, 9));
        // drawArc takes angles in sixteenths of a degree, so 0 to 180*16 draws the upper
        // half-ellipse above the lock body.
        p.drawArc(QRectF(12, 7, 8, 10), 0, 180 * 16);
        break;
    case 3: // a magnifier
        p.drawEllipse(QPointF(14, 14), 6, 6);
        p.drawLine(QPointF(18.5, 18.5), QPointF(24, 24));
        break;
    default: // a cross
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
    }
    return QIcon(picture);
}

// Each button gets the given width and a fixed height of 51. With separator set, the separator
// goes between the first button and the rest.
TdsToolBar* ToolBar(QWidget* owner, const QStringList& captions, int width, int firstSign, bool separator) {
    auto* bar = new TdsToolBar;
    bar->setIconSize(QSize(32, 32));
    const QColor colours[] = {QColor(52, 120, 190), QColor(40, 150, 90), QColor(210, 120, 40),
                              QColor(120, 80, 170), QColor(190, 60, 60)};
    for (int i = 0; i < captions.size(); ++i) {
        if (separator && i == 1)
            bar->addSeparator();
        auto* action =
            new QAction(ToolPicture(colours[(firstSign + i) % 5], firstSign + i), captions[i], owner);
        action->setToolTip(captions[i]);
        // The object names restart at btn0 in every bar, so both tool bars have a btn0 and a btn1.
        bar->AddButton(action, QString("btn%1").arg(i), width, 51);
    }
    return bar;
}

TdsEdit* Edit(const QString& name, TdsEditKind kind, const QString& text) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    edit->SetKind(kind);
    edit->setText(text);
    return edit;
}

QWidget* ControlsForm() {
    auto* form = new QWidget;
    form->setWindowTitle("控件一览");
    form->setFont(TdsFonts::Song(9));
    // Only the width is set here; a height of 0 is left for the layout to settle.
    form->resize(620, 0);

    auto* cool = new TdsCoolBar;
    cool->Band(0)->SetControl(
        ToolBar(form, {"系统配置向导", "常规报税", "清卡解锁", "报税结果查询"}, 97, 0, true));
    cool->Band(1)->SetControl(ToolBar(form, {"重新登录", "退出系统"}, 73, 4, false));
    // The band heights match the button height of 51 given in ToolBar. Both bands get their
    // controls and heights before FitBands runs.
    cool->Band(0)->SetMinHeight(51);
    cool->Band(1)->SetMinHeight(51);
    cool->FitBands();

    auto* panel = new TdsPanel;
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    // add puts a right-aligned caption in the given column and its control in the next one. row
    // moves on only after a column-2 pair, so calls alternate between the left and right halves of
    // one row. For example, the taxpayer pair fills columns 0–1 of row 0, the tax office pair
    // fills columns 2–3, and row becomes 1.
    auto add = [&](const QString& caption, QWidget* control, int column = 0) {
        grid->addWidget(new QLabel(caption), row, column, Qt::AlignRight);
        grid->addWidget(control, row, column + 1);
        if (column == 2)
            ++row;
    };
    TdsEdit* taxpayer = Edit("edtTaxpayerID", dekGeneral, "370101000000001");
    taxpayer->SetReadOnlyEx(true);
    add("纳税人识别号(只读):", taxpayer);
    add("税务机关代码(字母):", Edit("edtTaxDeptCode", dekLetter, "13701000000"), 2);
    add("服务器地址(网址):", Edit("edtServerAddr", dekUrl, "platform.example.cn"));
    add("服务器端口号(数字):", Edit("edtServerPort", dekNumeric, "8443"), 2);
    TdsEdit* amount = Edit("edtAmount", dekCurrency, "1234567.50");
    amount->SetAlignment(Qt::AlignRight);
    add("金额(货币):", amount);
    TdsEdit* rate = Edit("edtRate", dekFloat, "0.1300");
    rate->SetPrecision(4);
    rate->SetAlignment(Qt::AlignRight);
    add("税率(小数):", rate, 2);
    // This pair sits in column 0 and so does not advance row. The region combo therefore fills
    // columns 2–3 of the same row and advances row itself.
    add("代码(编码):", Edit("edtCode", dekCode, "BS_201"));
    auto* combo = new TdsComboBox;
    combo->AddItem("山东省", "37");
    combo->AddItem("江苏省", "32");
    grid->addWidget(new QLabel("地区:"), row, 2, Qt::AlignRight);
    grid->addWidget(combo, row++, 3, Qt::AlignLeft);
    auto* period = new TdsPeriodPicker;
    period->SetBeginDate(TDateTime::Encode(2026, 12, 1));
    period->SetEndDate(TDateTime::Encode(2026, 12, 31));
    grid->addWidget(new QLabel("申报时间:"), row, 0, Qt::AlignRight);
    // The period picker spans columns 1 to 3 of its own row, one row high.
    grid->addWidget(period, row++, 1, 1, 3, Qt::AlignLeft);
    // Both check boxes are shown, but the end one is unchecked and only a begin date is set.
    auto* optional = new TdsPeriodPicker;
    optional->SetPickerWidth(110);
    optional->SetSpace(20);
    optional->SetShowBeginCheckBox(true);
    optional->SetShowEndCheckBox(true);
    optional->SetEndChecked(false);
    optional->SetBeginDate(TDateTime::Encode(2026, 11, 5));
    grid->addWidget(new QLabel("清卡解锁时间:"), row, 0, Qt::AlignRight);
    grid->addWidget(optional, row++, 1, 1, 3, Qt::AlignLeft);
    auto* link = new TdsHyperlink;
    link->SetLinkText("www.lumbrane.example");
    grid->addWidget(new QLabel("主页:"), row, 0, Qt::AlignRight);
    grid->addWidget(link, row++, 1, 1, 3);
    // Only the control columns 1 and 3 stretch, so the caption columns keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* status = new TdsStatusBar;
    status->setFixedHeight(20);
    // An entry marked value gets a lowered bevel and navy text; caption entries have no bevel and
    // the default colour.
    struct {
        const char* text;
        int width;
        bool value;
    } panels[] = {{"用户代码", 60, false},
                  {"admin", 90, true},
                  {"用户名称", 60, false},
                  {"系统管理员", 90, true},
                  {"Lumbrane 科技有限公司 版权所有", 0, false}};
    for (const auto& p : panels) {
        TdsStatusPanel& panel = status->AddPanel();
        panel.SetText(p.text);
        panel.SetWidth(p.width);
        panel.SetAlignment(Qt::AlignHCenter);
        panel.SetBevel(p.value ? pbLowered : pbNone);
        if (p.value)
            panel.SetColor(QColor(0, 0, 128));
    }
    status->Panels(4).SetFont(TdsFonts::Font(TdsFonts::kKai, 9));

    // The outer layout has no margins or spacing, so the cool bar and status bar reach the form's
    // edges. The body adds 8 pixels around the panel and takes all extra height with stretch 1.
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cool);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(panel);
    layout->addLayout(body, 1);
    layout->addWidget(status);
    return form;
}

TAboutInfo AboutInfo(const std::string& copyright) {
    TAboutInfo info;
    info.AppTitle = "远程抄报税系统";
    info.Version = "1.0.0";
    info.Copyright = copyright;
    info.TaxpayerName = "济南示例商贸有限公司";
    info.TaxpayerID = "370101000000001";
    return info;
}

TShotRegistrar controls("controls", [] { return ControlsForm(); });
TShotRegistrar about("about", []() -> QWidget* {
    return new TAboutForm(AboutInfo("Lumbrane 科技有限公司 版权所有"));
});
TShotRegistrar aboutOther("about-other", []() -> QWidget* {
    return new TAboutForm(AboutInfo("某某税务服务中心 版权所有"));
});

} // namespace
