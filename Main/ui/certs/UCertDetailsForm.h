#pragma once
// "证书": what the system's certificate display shows, built from the store's description of the
// certificate: who it was issued to and by, its validity and whether a private key is held, then every
// field (version, serial number, algorithms, names, validity, public key, key usages, thumbprint).
#include "UBusinessForm.h"

struct TdsCertificate;
struct TdsCertificateDetails;
class QTreeWidget;

class TCertDetailsForm : public TBusinessForm {
    Q_OBJECT
public:
    TCertDetailsForm(const TdsCertificateDetails& details, QWidget* parent = nullptr);
    // Describes the certificate and shows the dialog modally; a certificate that cannot be read is
    // refused with an error box.
    static int Show(const TdsCertificate& certificate);

private:
    QTreeWidget* lstvFields_;
};
