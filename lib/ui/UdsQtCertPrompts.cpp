#include "UdsQtCertPrompts.h"

#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsFonts.h"
#include "UdsQtDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QHBoxLayout* OkCancelRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

TdsCertSelectDialog::TdsCertSelectDialog(QWidget* owner, const std::vector<TdsCertificate>& certificates)
    : QDialog(owner) {
    setWindowTitle("选择数字证书");
    setFont(TdsFonts::Song());
    lstvCerts_ = new QTreeWidget(this);
    lstvCerts_->setObjectName("lstvCerts");
    lstvCerts_->setHeaderLabels({"颁发给", "颁发者", "起始日期", "截止日期"});
    lstvCerts_->setRootIsDecorated(false);
    lstvCerts_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvCerts_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvCerts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvCerts_->setAllColumnsShowFocus(true);
    lstvCerts_->header()->setStretchLastSection(false);
    const int widths[] = {180, 90, 75, 75};
    for (int i = 0; i < 4; ++i)
        lstvCerts_->setColumnWidth(i, widths[i]);
    for (const TdsCertificate& c : certificates) {
        auto* item = new QTreeWidgetItem(lstvCerts_);
        item->setText(0, QString::fromStdString(c.SubjectName));
        item->setText(1, QString::fromStdString(c.IssuerName));
        item->setText(2, QString::fromStdString(TdsDateUtils::FormatDate(c.ValidFromDate)));
        item->setText(3, QString::fromStdString(TdsDateUtils::FormatDate(c.ValidToDate)));
        item->setData(0, Qt::UserRole, QString::fromStdString(c.Thumbprint));
    }
    if (lstvCerts_->topLevelItemCount() > 0)
        lstvCerts_->setCurrentItem(lstvCerts_->topLevelItem(0));
    lstvCerts_->setMinimumSize(180 + 90 + 75 + 75 + 2 * lstvCerts_->frameWidth() + 4, 160);

    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &TdsCertSelectDialog::Confirm);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstvCerts_, &QTreeWidget::itemActivated, this, &TdsCertSelectDialog::Confirm);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstvCerts_);
    layout->addLayout(OkCancelRow(btnOk_, btnCancel_));
    lstvCerts_->setFocus();
}

int TdsCertSelectDialog::SelectedIndex() const {
    const QList<QTreeWidgetItem*> selected = lstvCerts_->selectedItems();
    return selected.isEmpty() ? -1 : lstvCerts_->indexOfTopLevelItem(selected.first());
}

void TdsCertSelectDialog::Confirm() {
    if (SelectedIndex() < 0) {
        TdsDialogs::ShowWarning("请选择要使用的数字证书！");
        return;
    }
    accept();
}

TdsCertPasswordDialog::TdsCertPasswordDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("私钥密码");
    setFont(TdsFonts::Song());
    auto* label = new QLabel("请输入证书私钥的密码:", this);
    label->setObjectName("lblPassword");
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName("edtPassword");
    edtPassword_->setEchoMode(QLineEdit::Password);
    edtPassword_->setMinimumWidth(240);
    label->setBuddy(edtPassword_);
    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edtPassword_);
    layout->addLayout(OkCancelRow(btnOk_, btnCancel_));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edtPassword_->setFocus();
}

QString TdsCertPasswordDialog::Password() const {
    return edtPassword_->text();
}

int TdsQtCertPrompts::ChooseCertificate(const std::vector<TdsCertificate>& certificates) {
    auto* dialog = new TdsCertSelectDialog(TdsQtDialogs::Owner(), certificates);
    int chosen = -1;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&] { chosen = dialog->SelectedIndex(); });
    return TdsQtDialogs::RunModal(dialog) == QDialog::Accepted ? chosen : -1;
}

bool TdsQtCertPrompts::AskPrivateKeyPassword(std::string& password) {
    auto* dialog = new TdsCertPasswordDialog(TdsQtDialogs::Owner());
    std::string typed;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&] { typed = dialog->Password().toStdString(); });
    if (TdsQtDialogs::RunModal(dialog) != QDialog::Accepted)
        return false;
    password = typed;
    return true;
}
