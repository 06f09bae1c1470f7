#pragma once
// A global state over a scratch base folder for targets that reach code reading the installation's paths.
#include "FuzzSupport.h"
#include "UGlobal.h"
#include "UTestSupport.h"
#include "UdsIOUtils.h"
#include "UdsSysUtils.h"

inline constexpr const char* kFuzzTaxpayer = "370101000000001";

inline void FuzzGlobal() {
    if (Global)
        return;
    FuzzDialogs();
    TGlobalFrontEnd frontEnd;
    frontEnd.BusyForm = std::make_unique<TSilentBusyForm>();
    Global = new TGlobal({kFuzzTaxpayer, "admin", FuzzScratch() + "Brindle.sh"}, std::move(frontEnd));
    Global->TaxpayerID = kFuzzTaxpayer;
    Global->TaxMediaKind = "K";
    TdsIOUtils::ForceFolders(Global->PathInfo->GetTaxpayerFolder());
}

// The system log beside the program grows with every refusal; a long run keeps it small.
inline void FuzzTrimSysLog() {
    static unsigned runs = 0;
    if (++runs % 4096 != 0)
        return;
    std::error_code ec;
    std::filesystem::remove_all(TdsSysUtils::ModuleFolder() + "SysLog", ec);
}
