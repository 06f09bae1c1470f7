#pragma once
// brindle-cli commands register themselves here; the entry point runs the start-up and then dispatches on
// the command name. A command runs with the global state complete (Global).
#include "UCommandRegistry.h"

#include <nlohmann/json.hpp>
#include <string>

// Exit codes by cause, so a script can tell what to do next without reading the messages. A failing
// command returns ceFailed; the entry point turns it into the cause noted where the failure arose.
enum TCliExit : int {
    ceOK = 0,
    ceFailed = 1,  // any other failure
    ceUsage = 2,   // the command line, or a choice only an option can make (--card N)
    ceServer = 3,  // the server answered with a refusal
    ceNetwork = 4, // the server was not reached or did not answer
    ceDevice = 5,  // card reader, tax IC card or tax disk
    ceData = 6,    // the installation's databases, settings or files
    ceRights = 7,  // the user's rights refused the command
    ceBusy = 8,    // another instance holds the single-instance lock (see --wait)
};

struct TCliTag;
using TCliCommand = TCommand;
using TCliRegistry = TCommandRegistry<TCliTag>;
using TCliRegistrar = TCommandRegistrar<TCliTag>;

// Prints "brindle-cli: NAME: wrong arguments" and the command's usage line to standard error; gives ceUsage.
int CliUsage(const std::string& name);
// Prints "brindle-cli: TEXT" to standard error; gives code.
int CliFail(const std::string& text, int code = ceFailed);
// Names the exit code of this run should the command fail (a cause the failure's origin cannot know).
void CliFailureExit(int code);

// --json: the command puts its result into CliResult()["data"] instead of printing it; the entry point
// prints one object per run on standard output.
bool CliJson();
nlohmann::json& CliResult();
// The data of a successful --json run; gives ceOK.
int CliData(nlohmann::json data);

class TMainSession;
// The session of this run: the main window's duties without a window (created by the entry point
// before the command runs).
TMainSession& CliSession();
