/*
 * Builds the shared frame of the list windows: a cool bar with the main and system tool bars, a
 * view-only single-selection grid, a two-panel status bar and the in-memory table the derived
 * forms fill. The output and return actions are wired straight to the grid and to the modal
 * result. Derived forms add their buttons through AddToolAction, which inserts them before page
 * setup. They call LoadGrid after filling Data(). Each resize and each added button lays the
 * controls out again.
 */
#include "UManageForm.h"

#include "UGlobal.h"
#include "UManagePictures.h"
#include "UVirtualTable.h"
#include "UdsControls.h"
#include "dsGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QResizeEvent>
#include <QToolButton>

namespace {

// Every tool button gets this fixed 78×56 size, both the base's own buttons and those added later
// through AddToolAction.
constexpr int kButtonWidth = 78;
constexpr int kButtonHeight = 56;
constexpr int kGap = 2;
// The status bar's fixed height; PlaceControls takes it off the bottom before it sizes the grid.
constexpr int kStatusHeight = 20;

QAction* MakeAction(QObject* owner, const QString& name, const QString& text, const QString& picture) {
    auto* action = new QAction(QIcon(TManagePictures::ToolPicture(picture)), text, owner);
    action->setObjectName(name);
    // Qt trims a derived button text; the captions' ideographic spaces must stay.
    action->setIconText(text);
    return action;
}

} // namespace

TManageForm::TManageForm(QWidget* parent)
    : TBusinessForm(parent), vdsMain_(std::make_unique<TVirtualTable>()) {
    SetSizeable(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    cbrMain_ = new TdsCoolBar(this);
    cbrMain_->setObjectName("cbrMain");
    tbrMain_ = new TdsToolBar;
    tbrMain_->setObjectName("tbrMain");
    tbrMain_->setIconSize(QSize(32, 32));
    tbrSystem_ = new TdsToolBar;
    tbrSystem_->setObjectName("tbrSystem");
    tbrSystem_->setIconSize(QSize(32, 32));

    // The action captions keep their ideographic spaces: they space the buttons' texts.
    actPageSetup_ = MakeAction(this, "actPageSetup", "　打印设置　", "PageSetup");
    actPrintPreview_ = MakeAction(this, "actPrintPreview", "　打印预览　", "PrintPreview");
    actPrint_ = MakeAction(this, "actPrint", "　　打印　　", "Print");
    actExport_ = MakeAction(this, "actExport", "　　输出　　", "Export");
    actClose_ = MakeAction(this, "actClose", "　　返回　　", "Close");
    // This is the insertion anchor: AddToolAction places derived buttons before it, so they come
    // ahead of all four output buttons.
    firstOutputAction_ = actPageSetup_;
    tbrMain_->AddButton(actPageSetup_, "tbtnPageSetup", kButtonWidth, kButtonHeight);
    tbrMain_->AddButton(actPrintPreview_, "tbtnPrintPreview", kButtonWidth, kButtonHeight);
    tbrMain_->AddButton(actPrint_, "tbtnPrint", kButtonWidth, kButtonHeight);
    tbrMain_->AddButton(actExport_, "tbtnExport", kButtonWidth, kButtonHeight);
    tbrSystem_->AddButton(actClose_, "tbtnClose", kButtonWidth, kButtonHeight);
    cbrMain_->Band(0)->SetControl(tbrMain_);
    cbrMain_->Band(1)->SetControl(tbrSystem_);

    dgdMain_ = new TdsGrid(this);
    dgdMain_->setObjectName("dgdMain");
    dgdMain_->SetGridModeEx(gmxView);
    dgdMain_->setSelectionMode(QAbstractItemView::SingleSelection);
    dgdMain_->SetRowBarWidth(40);
    dgdMain_->SetRowHeight(21);
    dgdMain_->SetHeadingHeight(21);
    dgdMain_->SetCheckColumnVisible(false);
    dgdMain_->ReportOptions.Title = "默认报表标题";
    // The busy form is taken only when Global exists, so the base can also be built without it,
    // with nullptr.
    dgdMain_->BusyForm = Global ? Global->BusyForm.get() : nullptr;
    // Selected rows cream with black text.
    QPalette palette = dgdMain_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(255, 251, 240));
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    dgdMain_->setPalette(palette);
    dgdMain_->SetRowCount(0);

    sbrMain_ = new TdsStatusBar(this);
    sbrMain_->setObjectName("sbrMain");
    sbrMain_->AddPanel().SetWidth(200);
    sbrMain_->AddPanel();

    connect(actPageSetup_, &QAction::triggered, this, [this] { dgdMain_->PageSetup(); });
    connect(actPrintPreview_, &QAction::triggered, this, [this] { dgdMain_->PrintPreview(); });
    connect(actPrint_, &QAction::triggered, this, [this] { dgdMain_->PrintGrid(); });
    connect(actExport_, &QAction::triggered, this, [this] { dgdMain_->ExportToExcel(); });
    // "返回" closes the modal window with mrCancel.
    connect(actClose_, &QAction::triggered, this, [this] { SetModalResult(mrCancel); });
    resize(sizeHint());
}

TManageForm::~TManageForm() = default;

QAction* TManageForm::AddToolAction(const QString& name, const QString& text, const QString& picture,
                                    const QString& buttonName) {
    QAction* action = MakeAction(this, name, text, picture);
    // insertAction puts the new action before the anchor. The tool bar then creates the button for
    // it, which widgetForAction returns next.
    tbrMain_->insertAction(firstOutputAction_, action);
    // When the tool bar made a QToolButton, it gets the given object name and the same fixed size
    // as the base's buttons.
    if (auto* button = qobject_cast<QToolButton*>(tbrMain_->widgetForAction(action))) {
        button->setObjectName(buttonName);
        button->setFixedSize(kButtonWidth, kButtonHeight);
    }
    // A new button can change the bar's height, so the layout is redone at once.
    PlaceControls();
    return action;
}

void TManageForm::LoadGrid() {
    dgdMain_->LoadFromTable(*vdsMain_);
    // Grid rows count from 1 here: row 1 becomes current only when the list has rows, and an empty
    // list sets no current row.
    if (dgdMain_->RowCount() > 0)
        dgdMain_->SetCurrentRow(1);
    sbrMain_->Panels(0).SetText(QString("共 %1 条记录").arg(dgdMain_->RowCount()));
    // The hook runs last, after the current row and the count are set, so derived forms can rely
    // on both.
    GridLoaded();
}

QSize TManageForm::sizeHint() const {
    return QSize(760, 520);
}

void TManageForm::resizeEvent(QResizeEvent* event) {
    TBusinessForm::resizeEvent(event);
    PlaceControls();
}

void TManageForm::PlaceControls() {
    // The bands are fitted first because the bar height, read next from its size hint, depends on
    // them. Example: a 520-high window with a 60-high bar puts the grid at y=62 with height
    // 520-20-62=438. std::max keeps the height at 0 when the window is shorter than bar and status
    // together.
    cbrMain_->FitBands();
    const int barHeight = cbrMain_->sizeHint().height();
    cbrMain_->setGeometry(0, 0, width(), barHeight);
    sbrMain_->setGeometry(0, height() - kStatusHeight, width(), kStatusHeight);
    const int top = barHeight + kGap;
    dgdMain_->setGeometry(kGap, top, width() - 2 * kGap, std::max(0, height() - kStatusHeight - top));
}
