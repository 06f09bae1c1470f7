// brindle-admin taxpayers BASE: the taxpayers of an installation, one per folder under BASE/dat that holds
// a taxpayer database, with the enterprise name stored there, so a script can loop over them.
#include "admin/UAdminCommand.h"

#include "UInstallation.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace {

// The stored enterprise name; false with the reason when the database cannot be read.
bool EnterpriseName(const std::string& database, std::string& name, std::string& error) {
    TdsAdoDBKit kit;
    if (!kit.Connect(database, TInstallation::kDatabasePassword, false, error))
        return false;
    TVirtualTable table;
    try {
        kit.OpenQuery(table,
                      "SELECT FValue FROM S_Config WHERE FCategory = 'System' AND FKey = 'EnterpriseName'",
                      true);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    name = table.RecordCount() > 0 ? table.Value(0, 0).AsString() : "";
    return true;
}

int Taxpayers(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty())
        return AdminUsage("taxpayers");
    const std::string base = TdsIOUtils::IncludeSlash(args[0]);
    const std::string launcher = base + TInstallation::kLauncherName;
    if (!TdsIOUtils::FolderExists(base + "dat"))
        return AdminFail("\"" + args[0] + "\" is no installation: it has no dat folder", aeData);
    std::vector<std::string> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base + "dat", ec))
        if (entry.is_directory(ec) && TdsIOUtils::FileExists(entry.path().string() + "/Brindle.mdb"))
            ids.push_back(entry.path().filename().string());
    if (ec)
        return AdminFail("cannot read \"" + base + "dat\": " + ec.message(), aeData);
    std::sort(ids.begin(), ids.end());

    nlohmann::json rows = nlohmann::json::array();
    int code = aeOK;
    for (const std::string& id : ids) {
        std::string name, error;
        if (!EnterpriseName(base + "dat/" + id + "/Brindle.mdb", name, error)) {
            // One unreadable database does not hide the others.
            code = AdminFail("taxpayer " + id + ": " + error, aeData);
            continue;
        }
        if (AdminJson())
            rows.push_back({{"taxpayerID", id}, {"enterpriseName", name}, {"launcher", launcher}});
        else
            std::cout << id << "\t" << name << "\n";
    }
    if (AdminJson())
        AdminData({{"base", base}, {"rows", rows}});
    std::cout.flush();
    return code;
}

TAdminRegistrar registrar("taxpayers", "BASE",
                          "List the taxpayers of the installation in BASE: identifier and enterprise name, "
                          "tab-separated.",
                          Taxpayers);

} // namespace
