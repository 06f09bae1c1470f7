/*
 * Shows one certificate's description in a dialog, built once in the constructor from a
 * TdsCertificateDetails value. A white header panel summarises who the certificate was issued to
 * and by, and its dates, and adds a line when a private key is held. Below it, a read-only
 * two-column list gives each field with its value. Show is the entry point: it asks TdsCAPICOM to
 * describe the certificate first, so the form is only built when that succeeds.
 */
#include "UCertDetailsForm.h"

#include "UdsCAPICOM.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFonts.h"
#include "history/UManagePictures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Joins the items with a full-width comma; callers test for an empty vector first, so an empty
// list never reaches the dialog as a blank value.
QString Joined(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& i : items)
        list << Q(i);
    return list.join("，");
}

// Labels are selectable and wrap, so long distinguished names stay readable and can be copied.
// QLabel treats text with tags as rich text, which is why the captions below use <b>.
QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

TCertDetailsForm::TCertDetailsForm(const TdsCertificateDetails& d, QWidget* parent) : TBusinessForm(parent) {
    setObjectName("CertDetailsForm");
    setWindowTitle("证书");

    auto* header = new QFrame(this);
    header->setObjectName("pnlGeneral");
    header->setFrameShape(QFrame::StyledPanel);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    header->setPalette(palette);
    auto* picture = new QLabel(header);
    picture->setPixmap(TManagePictures::CertPicture(false, 32));
    auto* title = Label(header, "lblTitle", "证书信息");
    title->setFont(TdsFonts::Font(TdsFonts::kSong, 12, 0, true));
    auto* headerTop = new QHBoxLayout;
    headerTop->addWidget(picture, 0, Qt::AlignTop);
    headerTop->addWidget(title, 1);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->addLayout(headerTop);
    headerLayout->addWidget(
        Label(header, "lblSubject", "<b>颁发给：</b>" + Q(d.SubjectName).toHtmlEscaped()));
    headerLayout->addWidget(Label(header, "lblIssuer", "<b>颁发者：</b>" + Q(d.IssuerName).toHtmlEscaped()));
    headerLayout->addWidget(
        Label(header, "lblValidity",
              QString("<b>有效起始日期</b> %1 <b>到</b> %2")
                  .arg(Q(TdsDateUtils::FormatDate(d.ValidFrom)), Q(TdsDateUtils::FormatDate(d.ValidTo)))));
    if (d.HasPrivateKey)
        headerLayout->addWidget(Label(header, "lblPrivateKey", "您有一个与该证书对应的私钥。"));

    lstvFields_ = new QTreeWidget(this);
    lstvFields_->setObjectName("lstvFields");
    lstvFields_->setHeaderLabels({"字段", "值"});
    lstvFields_->setRootIsDecorated(false);
    lstvFields_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvFields_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvFields_->setWordWrap(true);
    lstvFields_->setColumnWidth(0, 110);
    lstvFields_->setMinimumSize(520, 230);
    // Each call appends a top-level row in call order. The value is repeated as a tooltip because
    // the value column is narrow, and long values such as the public key would otherwise be cut
    // off.
    auto add = [this](const QString& field, const QString& value) {
        auto* item = new QTreeWidgetItem(lstvFields_, {field, value});
        item->setToolTip(1, value);
    };
    add("版本", QString("V%1").arg(d.Version));
    add("序列号", Q(d.SerialNumber));
    add("签名算法", Q(d.SignatureAlgorithm));
    add("颁发者", Q(d.Issuer));
    add("有效期从", Q(TdsDateUtils::FormatDateTime(d.ValidFrom)));
    add("到", Q(TdsDateUtils::FormatDateTime(d.ValidTo)));
    add("使用者", Q(d.Subject));
    add("公钥", Q(d.PublicKey));
    // An empty usage list is shown as "not restricted" rather than as a blank cell.
    add("密钥用法", d.KeyUsage.empty() ? "（未限制）" : Joined(d.KeyUsage));
    add("增强型密钥用法", d.ExtendedKeyUsage.empty() ? "（未限制）" : Joined(d.ExtendedKeyUsage));
    add("基本约束", d.IsCA ? "证书颁发机构" : "最终实体");
    add("私钥", d.HasPrivateKey ? "有" : "无");
    // This value is a fixed text; it is not read from the details.
    add("指纹算法", "sha1");
    add("指纹", Q(d.Thumbprint));

    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(lstvFields_, 1);
    layout->addLayout(buttons);
    // The list was added with stretch factor 1, so when the dialog is resized the list takes the
    // extra height.
    SetSizeable(true);
}

// Only EdsError is caught here: it becomes an error box and mrCancel, and no dialog is built. Any
// other exception passes to the caller.
int TCertDetailsForm::Show(const TdsCertificate& certificate) {
    TdsCertificateDetails details;
    try {
        details = TdsCAPICOM::Describe(certificate);
    } catch (const EdsError& e) {
        TdsDialogs::ShowError(e.what());
        return mrCancel;
    }
    return ShowModalInstance(new TCertDetailsForm(details));
}
