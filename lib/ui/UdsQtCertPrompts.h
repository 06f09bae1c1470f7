#pragma once
// The Qt backend of the certificate store's prompts: the chooser of a client certificate
// (TCertSelectForm, "选择数字证书") and the private-key password of an imported .pfx file
// (TCertPasswordForm, "私钥密码").
#include "UdsCAPICOM.h"

class TdsQtCertPrompts : public TdsCertPromptsBackend {
public:
    int ChooseCertificate(const std::vector<TdsCertificate>& certificates) override;
    bool AskPrivateKeyPassword(std::string& password) override;
};
