// The message boxes of each kind, the HTTP client's prompts and the certificate prompts.
#include "UCertPasswordForm.h"
#include "UCertSelectForm.h"
#include "UScreenshots.h"
#include "UdsDialogs.h"
#include "UdsQtDialogs.h"
#include "UdsQtHTTPPrompts.h"

#include <QMessageBox>

namespace {

QWidget* Box(const char* text, int kind, bool question) {
    const QMessageBox::Icon icon =
        question ? TdsQtDialogs::QuestionIcon(kind) : TdsQtDialogs::MessageIcon(kind);
    return TdsQtDialogs::CreateBox(nullptr, QString::fromUtf8(text), TdsDialogs::kCaption, icon, question,
                                   true);
}

TdsCertificate Certificate(const char* subject, const char* issuer, int fromYear, int toYear) {
    TdsCertificate c;
    c.SubjectName = subject;
    c.IssuerName = issuer;
    c.ValidFromDate = TDateTime::Encode(fromYear, 3, 1);
    c.ValidToDate = TDateTime::Encode(toYear, 2, 28);
    c.Thumbprint = std::string(subject) + issuer;
    return c;
}

TShotRegistrar information("msgbox-information", [] { return Box("数据保存成功！", mkInformation, false); });
TShotRegistrar warning("msgbox-warning", [] { return Box("请选择要删除的数字证书！", mkWarning, false); });
TShotRegistrar error("msgbox-error",
                     [] { return Box("连接服务器失败，请检查您的网络连接是否正常！", mkError, false); });
TShotRegistrar question("msgbox-question", [] { return Box("您确定要退出本系统吗？", mkInformation, true); });

TShotRegistrar certificateDoubt("http-certificate-doubt", []() -> QWidget* {
    return TdsQtHTTPPrompts::CreateCertificateBox(nullptr, "tax.example.cn",
                                                  "SSL certificate problem: certificate has expired");
});
TShotRegistrar proxyLogin("http-proxy-login", []() -> QWidget* {
    return new TdsProxyLoginDialog(nullptr, "http://proxy.example.cn:3128/", "zhangsan");
});

TShotRegistrar certChooser("cert-chooser", []() -> QWidget* {
    return new TCertSelectForm(nullptr, {Certificate("北京某某科技有限公司", "测试 CA", 2024, 2026),
                                         Certificate("张三", "税务数字证书中心", 2023, 2025),
                                         Certificate("李四", "测试 CA", 2025, 2027)});
});
TShotRegistrar certPassword("cert-password", []() -> QWidget* { return new TCertPasswordForm(); });

} // namespace
