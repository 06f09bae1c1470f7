/*
 * A dialog for the main and standby declaration servers, each an address and a port. The four
 * edits start with TSetSystemBiz::ReadNetworkSettings. The form filters focus-out events of both
 * port edits to fill an empty port from its address's scheme through TSetSystemBiz::DefaultPort.
 * Save passes the four texts to TSetSystemBiz::SaveNetworkSettings; on failure the returned field
 * is turned into its edit by Edit and focused, and on success the dialog closes with mrOk.
 */
#include "USetNetworkForm.h"

#include "dsEdit.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One edit of a given kind and length, already holding its stored value.
TdsEdit* NewEdit(const char* name, int maxLength, TdsEditKind kind, const std::string& text) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    edit->SetKind(kind);
    edit->setMaxLength(maxLength);
    edit->setText(QString::fromStdString(text));
    return edit;
}

// An address and a port, each with a label whose mnemonic focuses its edit.
QGroupBox* ServerGroup(const char* title, TdsEdit* address, TdsEdit* port) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    auto* a = new QLabel("服务器地址:");
    a->setBuddy(address);
    auto* p = new QLabel("服务器端口号:");
    p->setBuddy(port);
    grid->addWidget(a, 0, 0);
    grid->addWidget(address, 0, 1);
    grid->addWidget(p, 1, 0);
    grid->addWidget(port, 1, 1);
    return box;
}

} // namespace

TSetNetworkForm::TSetNetworkForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("SetNetworkForm");
    setWindowTitle("网络配置");
    SetKeyPreview(true);

    const TNetworkSettings s = TSetSystemBiz::ReadNetworkSettings();
    // Addresses take up to 30 characters as a URL; ports up to 6 characters as a number.
    edtServerAddr_ = NewEdit("edtServerAddr", 30, dekUrl, s.MainAddress);
    edtServerPort_ = NewEdit("edtServerPort", 6, dekNumeric, s.MainPort);
    edtStandbyAddr_ = NewEdit("edtStandbyAddr", 30, dekUrl, s.StandbyAddress);
    edtStandbyPort_ = NewEdit("edtStandbyPort", 6, dekNumeric, s.StandbyPort);
    // The form watches both port edits to fill in a default port when one is left empty.
    edtServerPort_->installEventFilter(this);
    edtStandbyPort_->installEventFilter(this);

    auto* general = new QWidget;
    general->setObjectName("tshGeneral");
    auto* page = new QVBoxLayout(general);
    page->addWidget(ServerGroup("主报税服务器", edtServerAddr_, edtServerPort_));
    page->addWidget(ServerGroup("备用报税服务器", edtStandbyAddr_, edtStandbyPort_));
    page->addStretch(1);
    auto* pages = new QTabWidget;
    pages->setObjectName("pgcMain");
    pages->addTab(general, "常规");

    auto* buttons = OkCancelButtons([this] { Save(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    edtServerAddr_->setFocus();
}

int TSetNetworkForm::Execute() {
    return ShowModalInstance(new TSetNetworkForm());
}

bool TSetNetworkForm::eventFilter(QObject* watched, QEvent* event) {
    // A port edit left empty takes the port of its address's scheme; the standby's only with an address.
    // Another window becoming active does not leave the edit.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // The main port is filled even with an empty address, from DefaultPort of an empty string;
        // the standby port waits for its address.
        if (watched == edtServerPort_ && edtServerPort_->TrimText().isEmpty())
            edtServerPort_->setText(
                QString::fromStdString(TSetSystemBiz::DefaultPort(edtServerAddr_->TrimText().toStdString())));
        else if (watched == edtStandbyPort_ && edtStandbyPort_->TrimText().isEmpty() &&
                 !edtStandbyAddr_->TrimText().isEmpty())
            edtStandbyPort_->setText(QString::fromStdString(
                TSetSystemBiz::DefaultPort(edtStandbyAddr_->TrimText().toStdString())));
    }
    // The event is always passed on, so the edit still handles its own focus-out.
    return TBusinessForm::eventFilter(watched, event);
}

// Maps the field a failed check names to its edit; nfNone or any other value gives nullptr.
TdsEdit* TSetNetworkForm::Edit(TNetworkField field) const {
    switch (field) {
    case nfMainAddress:
        return edtServerAddr_;
    case nfMainPort:
        return edtServerPort_;
    case nfStandbyAddress:
        return edtStandbyAddr_;
    case nfStandbyPort:
        return edtStandbyPort_;
    default:
        return nullptr;
    }
}

void TSetNetworkForm::Save() {
    TNetworkSettings s;
    // The texts go as typed, untrimmed; trimming and checks are TSetSystemBiz's.
    s.MainAddress = edtServerAddr_->text().toStdString();
    s.MainPort = edtServerPort_->text().toStdString();
    s.StandbyAddress = edtStandbyAddr_->text().toStdString();
    s.StandbyPort = edtStandbyPort_->text().toStdString();
    TNetworkField focus = nfNone;
    if (TSetSystemBiz::SaveNetworkSettings(s, focus)) {
        SetModalResult(mrOk);
        return;
    }
    // Without an edit for the field, the focus stays where it is.
    if (TdsEdit* edit = Edit(focus))
        edit->setFocus();
}
