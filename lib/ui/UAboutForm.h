#pragma once
// The About box: the program's icon, title and version, its owner line, the taxpayer, and the maker's
// home page when the owner line names the maker.
#include "UBusinessForm.h"

#include <string>

class TdsHyperlink;

// What the caller knows of the running program.
struct TAboutInfo {
    // The icon file; when it cannot be read, the application's icon or the program's own picture.
    std::string IconFile;
    std::string AppTitle;
    std::string Version;
    std::string Copyright;
    std::string TaxpayerName;
    std::string TaxpayerID;
};

class TAboutForm : public TBusinessForm {
    Q_OBJECT
public:
    static constexpr const char* kMaker = "Lumbrane";
    static constexpr const char* kHomePage = "www.lumbrane.example";

    explicit TAboutForm(const TAboutInfo& info, QWidget* parent = nullptr);

    // The home page belongs in the box only when the owner line names the maker.
    static bool ShowsHomePage(const std::string& copyright);
    // The program's own picture, drawn (for an installation without an icon file).
    static QPixmap DrawnIcon(int size);

private:
    TdsHyperlink* link_;
};
