/*
 * Manages the user's certificates through a grid and a column of buttons, while TCertsManageBiz
 * holds the rows and does the work. Every action that acts on a certificate first copies the
 * grid's current row into the business (TakeCurrentRow) and then calls it. After any change,
 * FillGrid rebuilds the whole grid from the business's rows. The grid counts data rows from 1 and
 * the business from 0, and the code converts between them in both directions.
 */
#include "UCertsManageForm.h"

#include "UCertDetailsForm.h"
#include "UCertsManageBiz.h"
#include "dsGrid.h"
#include "history/UManagePictures.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every button gets the same minimum width of 96, so the vertical button column lines up.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setMinimumWidth(96);
    return button;
}

} // namespace

TCertsManageForm::TCertsManageForm(QWidget* parent)
    : TBusinessForm(parent), biz_(std::make_unique<TCertsManageBiz>()) {
    setObjectName("CertsManageForm");
    setWindowTitle("数字证书管理器");
    dgdCerts_ = new TdsGrid(this);
    dgdCerts_->setObjectName("dgdCerts");
    dgdCerts_->SetGridModeEx(gmxView);
    dgdCerts_->setSelectionMode(QAbstractItemView::SingleSelection);
    dgdCerts_->SetCheckColumnVisible(false);
    dgdCerts_->SetRowBarWidth(0);
    // The picture column draws pictures registered on the grid; two are registered below, under
    // "Cert" and "Select".
    TdsGridColumn image = GridColumn("Image", "证书", 40, Qt::AlignCenter);
    image.DataType = cdtPicture;
    // The thumbprint is kept in a hidden column, so each row carries its key without showing it.
    TdsGridColumn thumbprint = GridColumn("Thumbprint", "Thumbprint", 100);
    thumbprint.Visible = false;
    dgdCerts_->SetColumns({image, GridColumn("SubjectName", "颁发给", 240),
                           GridColumn("IssuerName", "颁发者", 120),
                           GridColumn("ValidFromDate", "起始日期", 90, Qt::AlignCenter),
                           GridColumn("ValidToDate", "截止日期", 90, Qt::AlignCenter), thumbprint});
    dgdCerts_->SetPicture("Cert", TManagePictures::CertPicture(false));
    dgdCerts_->SetPicture("Select", TManagePictures::CertPicture(true));
    // The minimum width is the sum of the visible column widths (40+240+120+90+90 = 580) plus 6.
    dgdCerts_->setMinimumSize(40 + 240 + 120 + 90 + 90 + 6, 240);

    btnView_ = Button(this, "btnView", "查看证书(&V)");
    btnImport_ = Button(this, "btnImport", "导入证书(&I)");
    btnRemove_ = Button(this, "btnRemove", "删除证书(&R)");
    btnDefault_ = Button(this, "btnDefault", "设为默认(&D)");
    btnClose_ = Button(this, "btnClose", "返回(&X)");
    connect(btnView_, &QPushButton::clicked, this, &TCertsManageForm::ViewCertificate);
    connect(btnImport_, &QPushButton::clicked, this, &TCertsManageForm::ImportCertificate);
    connect(btnRemove_, &QPushButton::clicked, this, &TCertsManageForm::RemoveCertificate);
    connect(btnDefault_, &QPushButton::clicked, this, &TCertsManageForm::SetDefaultCertificate);
    connect(btnClose_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // A double click does the same as the view button.
    connect(dgdCerts_, &QAbstractItemView::doubleClicked, this, &TCertsManageForm::ViewCertificate);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnView_, btnImport_, btnRemove_, btnDefault_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(dgdCerts_, 1);
    layout->addLayout(buttons);
    // The grid is filled at construction, so it shows the business's rows as soon as the form
    // opens.
    FillGrid();
}

TCertsManageForm::~TCertsManageForm() = default;

int TCertsManageForm::Execute() {
    return ShowModalForm<TCertsManageForm>();
}

// Setting the count to 0 first drops the old cells before the new size is set. Business row i goes
// to grid row i+1, so row 0 lands in grid row 1. The current row is restored only when the
// business has one (>= 0).
void TCertsManageForm::FillGrid() {
    const auto& rows = biz_->Rows();
    dgdCerts_->SetRowCount(0);
    dgdCerts_->SetRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        dgdCerts_->SetCell(r, "Image", rows[i].Image);
        dgdCerts_->SetCell(r, "SubjectName", rows[i].SubjectName);
        dgdCerts_->SetCell(r, "IssuerName", rows[i].IssuerName);
        dgdCerts_->SetCell(r, "ValidFromDate", rows[i].ValidFromDate);
        dgdCerts_->SetCell(r, "ValidToDate", rows[i].ValidToDate);
        dgdCerts_->SetCell(r, "Thumbprint", rows[i].Thumbprint);
    }
    if (biz_->CurrentRow() >= 0)
        dgdCerts_->SetCurrentRow(biz_->CurrentRow() + 1);
}

// Converts from the grid to the business: grid row 3 becomes business row 2.
void TCertsManageForm::TakeCurrentRow() {
    biz_->SetCurrentRow(dgdCerts_->CurrentRow() - 1);
}

// The business fills the certificate and returns false when there is nothing to show, in which
// case no dialog opens.
void TCertsManageForm::ViewCertificate() {
    TakeCurrentRow();
    TdsCertificate certificate;
    if (!biz_->ViewCertificate(certificate))
        return;
    TCertDetailsForm::Show(certificate);
}

// The grid is refilled only when the import reports success.
void TCertsManageForm::ImportCertificate() {
    if (biz_->ImportCertificate())
        FillGrid();
}

void TCertsManageForm::RemoveCertificate() {
    TakeCurrentRow();
    biz_->RemoveCurrent();
    // Refilled also after a failure: the business shows the store as it is then.
    FillGrid();
}

// The current row is saved before the call and applied again to both the business and the grid
// after the refill, so the same position stays current once the default mark has moved.
void TCertsManageForm::SetDefaultCertificate() {
    TakeCurrentRow();
    const int row = biz_->CurrentRow();
    if (!biz_->SetCurrentDefault())
        return;
    FillGrid();
    biz_->SetCurrentRow(row);
    dgdCerts_->SetCurrentRow(row + 1);
}
