#pragma once
// The pictures of the list windows' tool bars (32×32, imlMain and imlSystem) and of the certificate
// lists ("Cert", "Select", 16×16), drawn by the program itself.
#include <QPixmap>
#include <QString>

class TManagePictures {
public:
    // "PageSetup", "PrintPreview", "Print", "Export", "Query", "DeclareResult", "ClearLog", "Close";
    // a blank picture for any other name.
    static QPixmap ToolPicture(const QString& name);
    // A certificate; with the default mark ("Select") it carries a green tick.
    static QPixmap CertPicture(bool selected, int size = 16);
};
