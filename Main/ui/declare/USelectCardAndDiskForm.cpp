/*
 * Lets the user pick one registered tax card and its disk from a grid loaded once in the
 * constructor through TTaxMediaBiz. "确定" closes with mrYes only when a row is selected; "取消"
 * closes with mrNo. The static SelectCardAndDisk opens the dialog, reads the selected row when it
 * finishes, and turns that row into a TCardAndDisk.
 */
#include "USelectCardAndDiskForm.h"

#include "UdsDialogs.h"
#include "UdsFonts.h"
#include "dsEdit.h"
#include "dsGrid.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmSelectCardAndDisk::TFrmSelectCardAndDisk(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("FrmSelectCardAndDisk");
    setWindowTitle("选择报税卡、报税盘");

    grid_ = new TdsGrid;
    grid_->setObjectName("GrdICCards");
    grid_->SetGridModeEx(gmxView);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->SetRowBarWidth(40);
    grid_->SetRowHeight(21);
    // The chosen row stands out in cream, its text stays black.
    QPalette palette = grid_->palette();
    // Both colour groups are set, so the chosen row keeps its cream colour when the grid loses
    // focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, TdsEdit::kReadOnlyColor);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    grid_->setPalette(palette);
    // A row is chosen by selecting it: the check column on the card number stays hidden.
    grid_->UpdateColumn(1, [](TdsGridColumn& c) { c.FieldName = "FNumber"; });
    grid_->SetCheckColumnVisible(false);
    grid_->SetColumns({GridColumn("FNum", "报税卡", 153), GridColumn("FDiskNumber", "报税盘", 149),
                       GridColumn("FRemark", "备注", 90)});

    std::vector<TCardEntry> rows;
    TTaxMediaBiz::LoadChooserRows(rows);
    // The grid is cleared, then sized, and row i of the loaded list goes to grid row i+1.
    grid_->SetRowCount(0);
    grid_->SetRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        grid_->SetCell(r, "FNum", rows[i].Number);
        grid_->SetCell(r, "FDiskNumber", rows[i].DiskNumber);
        grid_->SetCell(r, "FRemark", rows[i].Remark);
    }

    auto* btnConfirm = new QPushButton("确定");
    btnConfirm->setObjectName("BtnConfirm");
    auto* btnCancel = new QPushButton("取消");
    btnCancel->setObjectName("BtnCancel");
    connect(btnConfirm, &QPushButton::clicked, this, &TFrmSelectCardAndDisk::BtnConfirmClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrNo); });
    auto* panel = new QWidget;
    panel->setObjectName("pnlButtons");
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(btnConfirm);
    buttons->addWidget(btnCancel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(8);
    root->addWidget(grid_, 1);
    root->addWidget(panel);
    resize(554, 307);
}

// The selection model may be absent, which counts as no selection. The first selected index's
// model row plus 1 is used as the grid row, so model row 0 reads grid row 1.
bool TFrmSelectCardAndDisk::SelectedRow(TCardEntry& row) const {
    const QModelIndexList selected =
        grid_->selectionModel() ? grid_->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty())
        return false;
    const int r = selected.first().row() + 1;
    row = {grid_->GetCell(r, "FNum"), grid_->GetCell(r, "FDiskNumber"), grid_->GetCell(r, "FRemark")};
    return true;
}

void TFrmSelectCardAndDisk::BtnConfirmClick() {
    TCardEntry row;
    // Without a selection a warning is shown and the dialog stays open.
    if (!SelectedRow(row)) {
        TdsDialogs::ShowWarning("请选择设备！");
        return;
    }
    SetModalResult(mrYes);
}

// The finished handler captures locals by reference. This holds only because ShowModalInstance
// runs the dialog to completion before returning. choice is written only when the dialog ended
// with mrYes and a row was selected; otherwise it is left as it was.
bool TFrmSelectCardAndDisk::SelectCardAndDisk(TCardAndDisk& choice) {
    auto* form = new TFrmSelectCardAndDisk;
    TCardEntry row;
    bool chosen = false;
    // Read while the form still exists: it is freed as soon as it closes.
    connect(form, &QDialog::finished, form,
            [&](int result) { chosen = result == mrYes && form->SelectedRow(row); });
    ShowModalInstance(form);
    if (chosen)
        choice = TTaxMediaBiz::ChooserChoice(row);
    return chosen;
}
