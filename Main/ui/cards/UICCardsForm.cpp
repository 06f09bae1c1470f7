/*
 * A dialog that edits the register of tax IC cards in three grids: one row for an ordinary card,
 * one row for the main card and kExtensionRows rows for extension cards. The constructor builds
 * the grids and radio buttons and wires every grid edit to number padding. LoadGrids fills all
 * three grids from one table filtered on FKind and chooses the mode. The radio buttons then switch
 * which grids take input. Save collects the rows, lets TTaxMediaBiz build a script or report the
 * first problem, runs the script against the taxpayer database and closes with mrOk only when rows
 * were written.
 */
#include "UICCardsForm.h"

#include "UGlobal.h"
#include "UdsAdoDBKit.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "dsGrid.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

TdsGrid* CardGrid(const char* name, const char* numberHeading, int remarkLimit, int rows, int height) {
    auto* grid = new TdsGrid;
    grid->setObjectName(name);
    // FEnabled and FKind travel with each row but are hidden on screen and left out of printing.
    TdsGridColumn number, disk, remark, enabled, kind;
    number.FieldName = "FNumber";
    number.Heading = numberHeading;
    number.Width = 170;
    number.MaxLength = TTaxMediaBiz::kNumberLength;
    disk.FieldName = "FDiskNumber";
    disk.Heading = "报税盘编号";
    disk.Width = 170;
    disk.MaxLength = TTaxMediaBiz::kDiskNumberLength;
    remark.FieldName = "FRemark";
    remark.Heading = "备注";
    remark.Width = 110;
    remark.MaxLength = remarkLimit;
    enabled.FieldName = "FEnabled";
    enabled.Visible = enabled.VisibleEx = enabled.Printable = false;
    kind.FieldName = "FKind";
    kind.Visible = kind.VisibleEx = kind.Printable = false;
    grid->SetColumns({number, disk, remark, enabled, kind});
    grid->SetGridModeEx(gmxEdit);
    grid->SetRowCount(rows);
    grid->setMinimumHeight(height);
    // A one-row grid gets its maximum height pinned to its minimum so the layout cannot stretch
    // it; a multi-row grid may grow.
    grid->setMaximumHeight(rows == 1 ? height : QWIDGETSIZE_MAX);
    return grid;
}

// Window colour while it takes input, button face while it does not.
void ShowEnabled(TdsGrid* grid, bool enabled) {
    // Base is set in all three colour groups because a disabled widget draws from the Disabled
    // group. Colours come from the style's standard palette, not the grid's current one, so
    // repeated toggling always lands on the same two colours.
    grid->setEnabled(enabled);
    QPalette palette = grid->palette();
    const QColor base = enabled ? grid->style()->standardPalette().color(QPalette::Base)
                                : grid->style()->standardPalette().color(QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, base);
    grid->setPalette(palette);
}

} // namespace

TICCardsForm::TICCardsForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("ICCardsForm");
    setWindowTitle("税控IC卡维护");

    // One data row is 21 pixels, the heading as much again, plus the frame.
    const int oneRow = 21 * 2 + 6;
    dgdCards0_ = CardGrid("dgdCards0", "税控IC卡编号", TTaxMediaBiz::kRemarkLength, 1, oneRow);
    dgdCards1_ = CardGrid("dgdCards1", "税控IC卡编号（主机）", 0, 1, oneRow);
    dgdCards2_ = CardGrid("dgdCards2", "税控IC卡编号（分机）", TTaxMediaBiz::kRemarkLength,
                          TTaxMediaBiz::kExtensionRows, 21 * 8);
    for (TdsGrid* grid : {dgdCards0_, dgdCards1_, dgdCards2_})
        connect(grid->model(), &QAbstractItemModel::dataChanged, this,
                [this, grid](const QModelIndex& topLeft) {
                    PadNumberCell(grid, topLeft.row() + 1, topLeft.column() + 1);
                });

    rbtnSingle_ = new QRadioButton("普通税控IC卡、报税盘");
    rbtnSingle_->setObjectName("rbtnSingle");
    rbtnExtension_ = new QRadioButton("主分机卡、报税盘");
    rbtnExtension_->setObjectName("rbtnExtension");
    // clicked is emitted only by user action, not by setChecked, so SetSingleMode checking the
    // buttons does not call back into itself.
    connect(rbtnSingle_, &QRadioButton::clicked, this, [this] { SetSingleMode(true, true); });
    connect(rbtnExtension_, &QRadioButton::clicked, this, [this] { SetSingleMode(false, true); });

    auto* single = new QGroupBox;
    auto* singleLayout = new QVBoxLayout(single);
    singleLayout->addWidget(rbtnSingle_);
    singleLayout->addWidget(dgdCards0_);
    auto* extension = new QGroupBox;
    auto* extensionLayout = new QVBoxLayout(extension);
    extensionLayout->addWidget(rbtnExtension_);
    extensionLayout->addWidget(dgdCards1_);
    extensionLayout->addWidget(dgdCards2_, 1);

    auto* buttons = OkCancelButtons([this] { Save(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(single);
    layout->addWidget(extension, 1);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    LoadGrids();
    // Finding the cancel button depends on OkCancelButtons having given it the object name
    // "btnCancel".
    findChild<QPushButton*>("btnCancel")->setFocus();
}

int TICCardsForm::Execute() {
    return ShowModalInstance(new TICCardsForm());
}

bool TICCardsForm::SingleMode() const {
    return rbtnSingle_->isChecked();
}

void TICCardsForm::LoadGrids() {
    TTaxMediaBiz biz;
    // single starts true and is only changed by a successful LoadCards, so a failed load opens
    // empty grids in single mode.
    bool single = true;
    TVirtualTable& cards = Table();
    if (biz.LoadCards(false, cards, single)) {
        const std::pair<TdsGrid*, const char*> kinds[] = {
            {dgdCards0_, "FKind = '0'"}, {dgdCards1_, "FKind = '1'"}, {dgdCards2_, "FKind = '2'"}};
        for (const auto& [grid, filter] : kinds) {
            cards.SetFilterText(filter);
            cards.SetFiltered(true);
            grid->LoadFromTable(cards);
        }
    }
    // Row counts are reset after loading, so the grids always show 1, 1 and kExtensionRows rows,
    // whatever the table held.
    dgdCards0_->SetRowCount(1);
    dgdCards1_->SetRowCount(1);
    dgdCards2_->SetRowCount(TTaxMediaBiz::kExtensionRows);
    SetSingleMode(single, false);
}

void TICCardsForm::SetSingleMode(bool single, bool focusGrid) {
    rbtnSingle_->setChecked(single);
    rbtnExtension_->setChecked(!single);
    ShowEnabled(dgdCards0_, single);
    ShowEnabled(dgdCards1_, !single);
    ShowEnabled(dgdCards2_, !single);
    if (focusGrid)
        (single ? dgdCards0_ : dgdCards1_)->setFocus();
}

void TICCardsForm::PadNumberCell(TdsGrid* grid, int row, int column) {
    // Edits in other columns, and rows outside 1..RowCount, are left alone.
    if (column != grid->ColumnByField("FNumber") || row < 1 || row > grid->RowCount())
        return;
    const std::string text = grid->Cell(row, column);
    const std::string padded = TTaxMediaBiz::PadNumber(text);
    // A blank cell stays as typed; setting the same text again does not come back here.
    if (!padded.empty() && padded != text)
        grid->SetCellText(row, column, padded);
}

TCardEntry TICCardsForm::Entry(const TdsGrid* grid, int row) {
    return {grid->GetCell(row, "FNumber"), grid->GetCell(row, "FDiskNumber"), grid->GetCell(row, "FRemark")};
}

void TICCardsForm::Save() {
    std::vector<TCardEntry> extensions;
    // Every extension row is passed, blank ones included; BuildSaveScript decides which of them
    // count.
    for (int r = 1; r <= dgdCards2_->RowCount(); ++r)
        extensions.push_back(Entry(dgdCards2_, r));
    TdsStrings script;
    std::string warning;
    int badRow = 0;
    if (!TTaxMediaBiz::BuildSaveScript(SingleMode(), Entry(dgdCards0_, 1), Entry(dgdCards1_, 1), extensions,
                                       script, warning, &badRow)) {
        TdsDialogs::ShowWarning(warning);
        // On refusal the warning is shown and focus goes to the extension grid, on the row
        // BuildSaveScript reported when it gave one, and the dialog stays open.
        dgdCards2_->setFocus();
        if (badRow > 0)
            dgdCards2_->SetCurrentRow(badRow);
        return;
    }
    int rows = 0;
    {
        // The wait cursor is scoped to the save only, so it is restored before the dialog closes.
        TdsWaitCursor hourglass;
        rows = TTaxMediaBiz::SaveScript(*Global->TaxpayerDB, script);
    }
    // When no rows were written, the dialog stays open without any message.
    if (rows > 0)
        SetModalResult(mrOk);
}
