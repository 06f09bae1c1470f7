#pragma once
// Scenario overrides for the emulator whose card scripts the virtual card answers: after BS201 and QK201
// the server reads the card number (the client compares it), otherwise it asks for a challenge; every
// answer comes after one RETRY, and the comparison verdict after two rounds. A password, when given, is
// the server's network password.
#include <string>

inline std::string VirtualCardSteps(const std::string& password = "") {
    return "{\"platform\": {" + (password.empty() ? "" : "\"password\": \"" + password + "\", ") +
           "\"bdjg\": [2, 2, 1], \"steps\": {"
           "\"BS201\": {\"retries\": 1, \"script\": {\"rows\": ["
           "{\"CMDRequest\": \"00 A4 00 00 02 EF 05\", \"ExecStatusC\": \"0\", \"ErrorCMD\": \"\"}, "
           "{\"CMDRequest\": \"00 B0 00 20 17\", \"ExecStatusC\": \"0\", \"ErrorCMD\": \"{IC}\"}]}}, "
           "\"BS202\": {\"retries\": 1, \"script\": {\"rows\": ["
           "{\"CMDRequest\": \"00 84 00 00 08\", \"ExecStatusC\": \"0\", \"ErrorCMD\": \"\"}]}}, "
           "\"QK201\": {\"retries\": 1, \"script\": {\"rows\": ["
           "{\"CMDRequest\": \"00 A4 00 00 02 EF 05\", \"ExecStatusC\": \"0\", \"ErrorCMD\": \"\"}, "
           "{\"CMDRequest\": \"00 B0 00 20 17\", \"ExecStatusC\": \"0\", \"ErrorCMD\": \"{IC}\"}]}}}}}";
}
