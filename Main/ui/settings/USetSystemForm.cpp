/*
 * A dialog for the system settings: the taxpayer, the tax authority and the backup folder. The
 * edits start with TSetSystemBiz::ReadSystemSettings; the taxpayer ID is shown read-only and
 * without focus, and the tax authority code is enabled only when
 * TSetSystemBiz::TaxDeptCodeEditable allows it for that ID. Save passes all five values to
 * TSetSystemBiz::SaveSystemSettings. On failure the dialog returns to its first tab and focuses
 * the named edit if it can take focus; on success it closes with mrOk.
 */
#include "USetSystemForm.h"

#include "UdsDialogs.h"
#include "dsEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// General text unless a kind is given.
TdsEdit* NewEdit(const char* name, int maxLength, TdsEditKind kind = dekGeneral) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    edit->SetKind(kind);
    edit->setMaxLength(maxLength);
    return edit;
}

// A group of "label: edit" rows; an extra widget may follow an edit on its row.
QGroupBox* Group(const char* title, std::initializer_list<std::tuple<const char*, QWidget*, QWidget*>> rows) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    int r = 0;
    // Each label's mnemonic focuses its edit.
    for (const auto& [label, edit, extra] : rows) {
        auto* l = new QLabel(label);
        l->setBuddy(edit);
        grid->addWidget(l, r, 0);
        // An edit without an extra widget spans both columns 1 and 2, so it lines up with edits
        // that have a button beside them.
        grid->addWidget(edit, r, 1, 1, extra ? 1 : 2);
        if (extra)
            grid->addWidget(extra, r, 2);
        ++r;
    }
    return box;
}

} // namespace

TSetSystemForm::TSetSystemForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("SetSystemForm");
    setWindowTitle("系统参数配置");
    SetKeyPreview(true);

    const TSystemSettings settings = TSetSystemBiz::ReadSystemSettings();
    edtTaxpayerID_ = NewEdit("edtTaxpayerID", 20);
    // The ID can't be edited or focused, but Save still sends it back with the other values.
    edtTaxpayerID_->SetReadOnlyEx(true);
    edtTaxpayerID_->setFocusPolicy(Qt::NoFocus);
    edtTaxpayerID_->setText(QString::fromStdString(settings.TaxpayerID));
    edtTaxpayerName_ = NewEdit("edtTaxpayerName", 50);
    edtTaxpayerName_->setText(QString::fromStdString(settings.EnterpriseName));
    // Up to 15 characters, of the letter kind.
    edtTaxDeptCode_ = NewEdit("edtTaxDeptCode", 15, dekLetter);
    edtTaxDeptCode_->setText(QString::fromStdString(settings.TaxDeptCode));
    // A long identifier brings its code from outside.
    edtTaxDeptCode_->setEnabled(TSetSystemBiz::TaxDeptCodeEditable(settings.TaxpayerID));
    edtTaxDeptName_ = NewEdit("edtTaxDeptName", 50);
    edtTaxDeptName_->setText(QString::fromStdString(settings.TaxDeptName));
    edtPathBackup_ = NewEdit("edtPath_Backup", 100);
    edtPathBackup_->setText(QString::fromStdString(settings.BackupPath));
    auto* browse = new QPushButton("...");
    browse->setObjectName("btnPathBackup");
    // The browse button does not become the dialog's default on focus, so Enter still means OK.
    browse->setAutoDefault(false);
    browse->setFixedWidth(28);
    connect(browse, &QPushButton::clicked, this, &TSetSystemForm::BrowseBackupPath);

    auto* general = new QWidget;
    general->setObjectName("tshGeneral");
    auto* page = new QVBoxLayout(general);
    page->addWidget(Group("纳税人信息", {{"纳税人识别号:", edtTaxpayerID_, nullptr},
                                         {"企业名称:", edtTaxpayerName_, nullptr}}));
    page->addWidget(
        Group("税务机关", {{"代码:", edtTaxDeptCode_, nullptr}, {"名称:", edtTaxDeptName_, nullptr}}));
    page->addWidget(Group("路径信息", {{"系统备份路径:", edtPathBackup_, browse}}));
    page->addStretch(1);
    pages_ = new QTabWidget;
    pages_->setObjectName("pgcMain");
    pages_->addTab(general, "常规");

    auto* buttons = OkCancelButtons([this] { Save(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    // The focus starts on the first editable field, since the ID above it takes none.
    edtTaxpayerName_->setFocus();
}

int TSetSystemForm::Execute() {
    return ShowModalInstance(new TSetSystemForm());
}

void TSetSystemForm::BrowseBackupPath() {
    std::string folder = edtPathBackup_->text().toStdString();
    // The current text is the starting folder; the edit changes only when a folder was chosen.
    if (TdsDialogs::BrowseForFolder("系统备份路径:", "", folder))
        edtPathBackup_->setText(QString::fromStdString(folder));
}

// Maps the field a failed check names to its edit; fields without an edit here, and sfNone, give
// nullptr.
TdsEdit* TSetSystemForm::Edit(TSystemField field) const {
    switch (field) {
    case sfTaxpayerName:
        return edtTaxpayerName_;
    case sfTaxDeptCode:
        return edtTaxDeptCode_;
    case sfTaxDeptName:
        return edtTaxDeptName_;
    case sfBackupPath:
        return edtPathBackup_;
    default:
        return nullptr;
    }
}

void TSetSystemForm::Save() {
    TSystemSettings settings;
    settings.TaxpayerID = edtTaxpayerID_->text().toStdString();
    settings.EnterpriseName = edtTaxpayerName_->text().toStdString();
    settings.TaxDeptCode = edtTaxDeptCode_->text().toStdString();
    settings.TaxDeptName = edtTaxDeptName_->text().toStdString();
    settings.BackupPath = edtPathBackup_->text().toStdString();
    TSystemField focus = sfNone;
    if (TSetSystemBiz::SaveSystemSettings(settings, focus)) {
        SetModalResult(mrOk);
        return;
    }
    // The named edit is on the first tab, which is brought forward before it is focused.
    pages_->setCurrentIndex(0);
    // The code of a long identifier cannot take the focus; the user sees the message.
    if (TdsEdit* edit = Edit(focus); edit && edit->isEnabled())
        edit->setFocus();
}
