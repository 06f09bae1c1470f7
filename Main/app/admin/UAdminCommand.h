#pragma once
// brindle-admin subcommands register themselves here; the entry point dispatches on the first argument.
#include "UCommandRegistry.h"

#include <nlohmann/json.hpp>
#include <string>

// Exit codes of every subcommand, by cause (the same numbers as brindle-cli's).
enum TAdminExit : int {
    aeOK = 0,
    aeFailed = 1,
    aeUsage = 2,
    aeServer = 3,  // http: the server answered with another status than 200
    aeNetwork = 4, // http: no answer
    aeData = 6,    // an installation's folder, database or file cannot be used
};

struct TAdminTag;
using TAdminCommand = TCommand;
using TAdminRegistry = TCommandRegistry<TAdminTag>;
using TAdminRegistrar = TCommandRegistrar<TAdminTag>;

// Prints "brindle-admin: NAME: wrong arguments" and the usage line to standard error; returns aeUsage.
int AdminUsage(const std::string& name);
// Prints "brindle-admin: TEXT" to standard error and returns code.
int AdminFail(const std::string& text, int code = aeFailed);

// --json (taken out of the arguments by the entry point): a listing puts its rows into AdminData and
// prints nothing; the entry point prints one object per run.
bool AdminJson();
int AdminData(nlohmann::json data);
