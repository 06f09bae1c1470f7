/*
 * Lets the user pick one certificate from a list and hands back its thumbprint. Each row shows
 * subject, issuer and the two validity dates, with the thumbprint kept as user data in column 0.
 * OK, and activating a row by double click or Enter, both go through Confirm. Confirm warns and
 * keeps the dialog open when no row is selected, and accepts otherwise. Cancel rejects. On first
 * show the dialog centres itself on the main form, on its owner's window, or on the primary
 * screen, in that order. The caller reads SelectedThumbprint once exec returns.
 */
#include "UCertSelectForm.h"

#include "UBusinessForm.h"
#include "UdsCAPICOM.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsFonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

TCertSelectForm::TCertSelectForm(QWidget* owner, const std::vector<TdsCertificate>& certificates)
    : QDialog(owner,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("CertSelectForm");
    setWindowTitle("选择数字证书");
    setFont(TdsFonts::Font(TdsFonts::kNSong, 9));
    lstvCerts_ = new QTreeWidget(this);
    lstvCerts_->setObjectName("lstvCerts");
    lstvCerts_->setHeaderLabels({"颁发给", "颁发者", "起始日期", "截止日期"});
    lstvCerts_->setRootIsDecorated(false);
    lstvCerts_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvCerts_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvCerts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvCerts_->setAllColumnsShowFocus(true);
    lstvCerts_->header()->setStretchLastSection(false);
    // Fixed column widths. The last section is not stretched, so these widths hold as set.
    const int widths[] = {180, 90, 75, 75};
    for (int i = 0; i < 4; ++i)
        lstvCerts_->setColumnWidth(i, widths[i]);
    for (const TdsCertificate& c : certificates) {
        auto* item = new QTreeWidgetItem(lstvCerts_);
        item->setText(0, QString::fromStdString(c.SubjectName));
        item->setText(1, QString::fromStdString(c.IssuerName));
        item->setText(2, QString::fromStdString(TdsDateUtils::FormatDate(c.ValidFromDate)));
        item->setText(3, QString::fromStdString(TdsDateUtils::FormatDate(c.ValidToDate)));
        // The thumbprint sits only in the data; it is never shown in a column.
        item->setData(0, Qt::UserRole, QString::fromStdString(c.Thumbprint));
    }
    // The first row is preselected, so OK works without a click; with no certificates there is no
    // current row, and Confirm warns.
    if (lstvCerts_->topLevelItemCount() > 0)
        lstvCerts_->setCurrentItem(lstvCerts_->topLevelItem(0));
    // The minimum width fits all four columns plus both frame edges and 4 pixels: with a frame
    // width of 1 that is 420 + 2 + 4 = 426.
    lstvCerts_->setMinimumSize(180 + 90 + 75 + 75 + 2 * lstvCerts_->frameWidth() + 4, 160);

    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &TCertSelectForm::Confirm);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstvCerts_, &QTreeWidget::itemActivated, this, &TCertSelectForm::Confirm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstvCerts_);
    layout->addLayout(buttons);
    lstvCerts_->setFocus();
}

std::string TCertSelectForm::SelectedThumbprint() const {
    const QList<QTreeWidgetItem*> selected = lstvCerts_->selectedItems();
    // Only the first selected row counts, which with single selection is the only one.
    return selected.isEmpty() ? "" : selected.first()->data(0, Qt::UserRole).toString().toStdString();
}

void TCertSelectForm::Confirm() {
    // Without a selection the dialog stays open after the warning, so the user can still choose or
    // cancel.
    if (SelectedThumbprint().empty()) {
        TdsDialogs::ShowWarning("请选择要使用的数字证书！");
        return;
    }
    accept();
}

void TCertSelectForm::showEvent(QShowEvent* event) {
    if (!placed_) {
        // The dialog is placed only on its first show; a later show keeps wherever it was moved.
        placed_ = true;
        QWidget* main = TBusinessForm::MainForm();
        if (!main || !main->isVisible())
            main = parentWidget() ? parentWidget()->window() : nullptr;
        QRect frame = frameGeometry();
        QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
        frame.moveCenter(main ? main->frameGeometry().center() : screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
