/*
 * Shows the stored notices in a grid above a scrolling reading pane and lets the current one be
 * deleted. LoadNotices fills the grid on the form's first show, from TNoticeBiz::ListNotices. Each
 * load, delete and visible change of the current row ends in ShowCurrentNotice, which rebuilds a
 * TNoticeRow from the grid's cells, hidden ones included, and lays out the text
 * TNoticeBiz::ReadingPane returns. A delete is first put to TNoticeBiz, and the grid changes only
 * when that succeeds. UpdateButtons enables deleting only while rows remain.
 */
#include "UInformForm.h"

#include "UNoticeBiz.h"
#include "UdsFonts.h"
#include "declare/UAAText.h"
#include "dsGrid.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A grid column that sets both visibility flags together, so a hidden column stays hidden.
TdsGridColumn Column(const char* field, const char* heading, int width,
                     Qt::Alignment alignment = Qt::AlignLeft, bool visible = true) {
    TdsGridColumn c = GridColumn(field, heading, width, alignment);
    c.Visible = visible;
    c.VisibleEx = visible;
    return c;
}

} // namespace

TInformForm::TInformForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("InformForm");
    setWindowTitle("通知管理");

    grid_ = new TdsGrid;
    grid_->setObjectName("dgdInform");
    grid_->SetGridModeEx(gmxView);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Content and ID are hidden columns: they are not shown but are still read back by
    // ShowCurrentNotice and DeleteClick.
    grid_->SetColumns({Column("FTitle", "通知标题", 350),
                       Column("FPubDate", "发布日期", 110, Qt::AlignHCenter),
                       Column("FReceiveTime", "接收日期", 110, Qt::AlignHCenter),
                       Column("FContent", "内容", 64, Qt::AlignLeft, false),
                       Column("FID", "编号", 64, Qt::AlignLeft, false)});
    grid_->SetRowCount(0);
    // The selection can change while the form is hidden, before the first load; the pane is only
    // filled while the form is visible, and LoadNotices fills it itself.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (isVisible())
            ShowCurrentNotice();
    });

    pane_ = new TAAText;
    pane_->setObjectName("txtInform");
    // Grows with its text inside the scroll area; only vertical scrolling is offered, since the
    // horizontal bar is always off.
    pane_->SetBorder(12);
    pane_->SetRowPitch(50);
    pane_->setAutoFillBackground(true);
    QPalette palette = pane_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    pane_->setPalette(palette);
    scroll_ = new QScrollArea;
    scroll_->setObjectName("scbInform");
    scroll_->setWidget(pane_);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->setObjectName("splInform");
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(grid_);
    splitter_->addWidget(scroll_);
    // Starting heights of the grid and the pane; neither can be collapsed to nothing.
    splitter_->setSizes({190, 250});

    btnDelete_ = new QPushButton("删除通知");
    btnDelete_->setObjectName("btnDelete");
    auto* btnReturn = new QPushButton("返回");
    btnReturn->setObjectName("btnReturn");
    connect(btnDelete_, &QPushButton::clicked, this, &TInformForm::DeleteClick);
    // Return closes the form with mrCancel; nothing is saved here.
    connect(btnReturn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnDelete_);
    buttons->addWidget(btnReturn);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(8);
    root->addWidget(splitter_, 1);
    root->addLayout(buttons);
    // The grid has no rows yet, so the delete button starts disabled.
    UpdateButtons();
    resize(660, 500);
}

void TInformForm::showEvent(QShowEvent* event) {
    // The notices are read anew at every opening.
    if (!loaded_) {
        loaded_ = true;
        // The load runs before the base show.
        LoadNotices();
    }
    TBusinessForm::showEvent(event);
}

void TInformForm::LoadNotices() {
    std::vector<TNoticeRow> rows;
    TNoticeBiz::ListNotices(rows);
    // The grid is emptied before being sized to the new list.
    grid_->SetRowCount(0);
    grid_->SetRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // Grid rows count from 1; row 0 stands for "no current row", as ShowCurrentNotice and
        // DeleteClick test. The first notice goes to row 1, the third to row 3.
        const int r = static_cast<int>(i) + 1;
        grid_->SetCell(r, "FTitle", rows[i].Title);
        grid_->SetCell(r, "FPubDate", rows[i].PubDate);
        grid_->SetCell(r, "FReceiveTime", rows[i].ReceiveDate);
        grid_->SetCell(r, "FContent", rows[i].Content);
        grid_->SetCell(r, "FID", rows[i].ID);
    }
    // The first notice becomes current and is shown; with an empty list the pane is cleared.
    grid_->SetCurrentRow(1);
    ShowCurrentNotice();
    UpdateButtons();
}

void TInformForm::ShowCurrentNotice() {
    const int r = grid_->CurrentRow();
    if (r == 0) {
        pane_->Clear();
        return;
    }
    TNoticeRow row;
    // The row is rebuilt from the cells, so the pane shows what the grid holds without a second
    // read from TNoticeBiz.
    row.ID = grid_->GetCell(r, "FID");
    row.Title = grid_->GetCell(r, "FTitle");
    row.PubDate = grid_->GetCell(r, "FPubDate");
    row.ReceiveDate = grid_->GetCell(r, "FReceiveTime");
    row.Content = grid_->GetCell(r, "FContent");
    const TNoticePane text = TNoticeBiz::ReadingPane(row);
    const QFont title1 = TdsFonts::Font(TdsFonts::kKai, 0, 19);
    const QFont title2 = TdsFonts::Font(TdsFonts::kKai, 0, 17);
    // The body text uses the same font as the title.
    const QFont text1 = TdsFonts::Font(TdsFonts::kKai, 0, 19);
    // Title and date line are centred, the body left-aligned, and an empty last paragraph follows
    // the body.
    pane_->SetParagraphs({
        {QString::fromStdString(text.Title), title1, Qt::black, Qt::AlignHCenter, true},
        {QString::fromStdString(text.DateLine), title2, Qt::black, Qt::AlignHCenter, true},
        {QString::fromStdString(text.Content), text1, Qt::black, Qt::AlignLeft, false},
        {QString(), text1, Qt::black, Qt::AlignLeft, false},
    });
    // A new notice always starts at its top, not at the previous notice's scroll position.
    scroll_->verticalScrollBar()->setValue(0);
}

void TInformForm::DeleteClick() {
    const int r = grid_->CurrentRow();
    // Nothing happens without a current row or when TNoticeBiz refuses the delete; the grid then
    // keeps the row.
    if (r == 0 || !TNoticeBiz::DeleteNotice(grid_->GetCell(r, "FID")))
        return;
    grid_->DeleteCurrentRow();
    pane_->Clear();
    // The same row number stays current, capped at the new row count. Deleting row 3 of 3 makes
    // row 2 current; deleting row 1 of 3 makes the former row 2 current at row 1; deleting the
    // only row asks for row 0, and the pane is cleared.
    grid_->SetCurrentRow(std::min(r, grid_->RowCount()));
    ShowCurrentNotice();
    UpdateButtons();
}

void TInformForm::UpdateButtons() {
    btnDelete_->setEnabled(grid_->RowCount() > 0);
}
