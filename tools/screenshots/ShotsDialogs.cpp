// The message boxes of each kind, the HTTP client's prompts and the certificate prompts.
#include "UScreenshots.h"
#include "UdsDialogs.h"
#include "UdsQtDialogs.h"
#include "UdsQtHTTPPrompts.h"

#include <QMessageBox>

namespace {

// question picks QuestionIcon over MessageIcon for the same kind, and the same flag also goes on
// to CreateBox.
QWidget* Box(const char* text, int kind, bool question) {
    const QMessageBox::Icon icon =
        question ? TdsQtDialogs::QuestionIcon(kind) : TdsQtDialogs::MessageIcon(kind);
    return TdsQtDialogs::CreateBox(nullptr, QString::fromUtf8(text), TdsDialogs::kCaption, icon, question,
                                   true);
}

TShotRegistrar information("msgbox-information", [] { return Box("数据保存成功！", mkInformation, false); });
TShotRegistrar warning("msgbox-warning", [] { return Box("请选择要删除的数字证书！", mkWarning, false); });
TShotRegistrar error("msgbox-error",
                     [] { return Box("连接服务器失败，请检查您的网络连接是否正常！", mkError, false); });
// The question box passes mkInformation as its kind, so its icon comes from
// QuestionIcon(mkInformation).
TShotRegistrar question("msgbox-question", [] { return Box("您确定要退出本系统吗？", mkInformation, true); });

// The host and the error text are given directly, so the prompt is built without any connection
// being made.
TShotRegistrar certificateDoubt("http-certificate-doubt", []() -> QWidget* {
    return TdsQtHTTPPrompts::CreateCertificateBox(nullptr, "tax.example.cn",
                                                  "SSL certificate problem: certificate has expired");
});
TShotRegistrar proxyLogin("http-proxy-login", []() -> QWidget* {
    return new TdsProxyLoginDialog(nullptr, "http://proxy.example.cn:3128/", "zhangsan");
});

} // namespace
