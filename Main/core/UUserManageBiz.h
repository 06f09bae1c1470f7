#pragma once
// Users of the system database (S_User) and their menu rights.
#include "UBusiness.h"

#include <string>

class TUserManageBiz : public TBusiness {
public:
    // The S_User row of the code: true with its name, preset flag and password; false with empty
    // outputs when there is no row (or the query failed; the kit has said why).
    bool FindUser(const std::string& code, std::string& name, bool& reserved, std::string& password);
    // The first start of the taxpayer database: true when Login/IsFirstLogin was anything but "0", which
    // it is from now on (the wizard runs once, even when the user leaves it at once).
    bool CheckFirstLogin();
    // The rights rows of this system ("SELECT * FROM S_Authority WHERE FBizKind = 'KDR'"); false when the
    // query failed (the kit has said why) and the table is then empty.
    bool LoadAuthorities(TVirtualTable& table);
};
