/*
 * The test fixtures write the canned server's configuration as a JSON file mapping each request
 * name to a list of status and body answers, start the test server process on it, and read back
 * its request log as TLoggedRequest records. TPlatformTest gives the taxpayer database the network
 * password and tax department code, then builds and starts the installation. It then installs a
 * recording busy form and scripted modal forms and clears the dialog transcript, so a test sees
 * only what follows the start. Each Serve call gives its server a fresh numbered folder under the
 * test's temporary folder.
 */
#pragma once
// A started installation whose platform client talks to canned-answer test servers: each server answers
// named operations from a script and logs the requests it got, headers in wire order.
#include "UMainTestSupport.h"
#include "UQelPlatform.h"
#include "UStartupTestBase.h"

#include "../../../tools/testservers/TestServerProcess.h"

#include <cstdio>
#include <map>
#include <memory>

// One request as read back from the server log: the request line, the raw "Name: value" header
// lines and the body.
struct TLoggedRequest {
    std::string Line; // "POST /path"
    std::vector<std::string> Headers;
    std::string Body;
    // The values of every header of that name, in wire order.
    std::vector<std::string> Values(const std::string& name) const {
        std::vector<std::string> out;
        // The match is an exact, case-sensitive prefix: for the name "SOAPAction", the line
        // "SOAPAction: x" gives "x", but "soapaction: x" gives nothing.
        for (const std::string& h : Headers)
            if (h.compare(0, name.size() + 2, name + ": ") == 0)
                out.push_back(h.substr(name.size() + 2));
        return out;
    }
    std::string Value(const std::string& name) const {
        auto v = Values(name);
        return v.empty() ? "<none>" : v.front();
    }
};

class TCannedServer {
public:
    // answers: request name -> bodies (status 200), taken in order, the last repeating.
    TCannedServer(const std::string& folder, const std::map<std::string, std::vector<std::string>>& answers,
                  int status = 200)
        : log_(folder + "requests.log") {
        // Every answer gets the same status. For example, {"Login": {"a", "b"}} with status 200
        // becomes {"Login":[{"status":200,"body":"a"},{"status":200,"body":"b"}]}.
        std::string json = "{";
        for (const auto& [name, bodies] : answers) {
            // A size above one means an entry already follows the opening brace, so a comma
            // separates it from the next one.
            json += (json.size() > 1 ? "," : "") + Quote(name) + ":[";
            for (size_t i = 0; i < bodies.size(); ++i)
                json += (i ? "," : "") + std::string("{\"status\":") + std::to_string(status) +
                        ",\"body\":" + Quote(bodies[i]) + "}";
            json += "]";
        }
        json += "}";
        TdsIOUtils::ForceFolders(folder);
        WriteFileBytes(folder + "canned.json", json);
        // The process reads the answers from canned.json and appends each request it receives to
        // requests.log, which Requests parses.
        process_ = std::make_unique<TTestServerProcess>(
            std::vector<std::string>{"--canned", folder + "canned.json", "--log", log_, "--lifetime", "60"});
    }
    std::string Address() const { return process_->Address(); }
    // Returns an empty list while the log does not exist yet.
    std::vector<TLoggedRequest> Requests() const {
        std::vector<TLoggedRequest> out;
        std::string text;
        if (!TdsIOUtils::TryReadTextFile(log_, text))
            return out;
        std::vector<std::string> lines;
        TdsStrUtils::SplitText(text, "\n", false, lines);
        for (const std::string& l : lines) {
            // A "REQUEST " line opens a new record, and a "BODY " line sets the body of the latest
            // record. "END" and empty lines are dropped, and any other line is a header of the
            // latest record. Lines before the first REQUEST are ignored.
            if (l.compare(0, 8, "REQUEST ") == 0)
                out.push_back({l.substr(8), {}, ""});
            else if (l.compare(0, 5, "BODY ") == 0 && !out.empty())
                out.back().Body = l.substr(5);
            else if (l != "END" && !l.empty() && !out.empty())
                out.back().Headers.push_back(l);
        }
        return out;
    }

    static std::string Quote(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // Line ends in a body (wrapped Base64) must reach the server's JSON reader escaped.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
        return out + "\"";
    }

private:
    std::string log_;
    std::unique_ptr<TTestServerProcess> process_;
};

// The platform's answer envelope under a document element of any name.
inline std::string Answer(const std::string& data, const std::string& resultValue = "0",
                          const std::string& message = "", const std::string& extraResult = "") {
    // The data, message and extraResult are inserted without escaping. extraResult lands inside
    // RESULT, after RESULTMESSAGE.
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><ROOT><RESPONSE><RESULT><RESULTVALUE>" + resultValue +
           "</RESULTVALUE><RESULTMESSAGE>" + message + "</RESULTMESSAGE>" + extraResult + "</RESULT><DATA>" +
           data + "</DATA></RESPONSE></ROOT>";
}

class TPlatformTest : public TStartupTest {
protected:
    TFixtureInstallation installation;
    TRecordingBusyForm* busy = nullptr;
    TScriptedModalForms forms;
    int servers_ = 0;

    // SQL run on the taxpayer database before the start (after the password and authority code).
    virtual std::vector<std::string> ExtraSQL() const { return {}; }

    void SetUp() override {
        TStartupTest::SetUp();
        // ExtraSQL runs after these two updates, so an override can change the same settings.
        installation.TaxpayerSQL = {
            "UPDATE S_Config SET FValue = 'secret-1' WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'",
            "UPDATE S_Config SET FValue = '11010100' WHERE FCategory = 'Network' AND FKey = 'TaxDeptCode'"};
        for (const std::string& s : ExtraSQL())
            installation.TaxpayerSQL.push_back(s);
        Build(installation);
        // If the start fails, ASSERT_TRUE leaves SetUp, and the forms and busy form below are
        // never installed.
        ASSERT_TRUE(Start(installation)) << dialogs.Transcript();
        Global->CompleteOnShow();
        // The form is handed to Global->BusyForm through reset. The fixture keeps the raw pointer
        // only for inspecting what it recorded.
        busy = new TRecordingBusyForm();
        Global->BusyForm.reset(busy);
        Global->ModalForms = &forms;
        dialogs.Clear();
    }
    TQelPlatform& Platform() { return *Global->Platform; }
    std::unique_ptr<TCannedServer> Serve(const std::map<std::string, std::vector<std::string>>& answers,
                                         int status = 200) {
        // The caller owns the returned server, and the server process lives only as long as that
        // pointer.
        return std::make_unique<TCannedServer>(temp / ("server" + std::to_string(++servers_) + "/"), answers,
                                               status);
    }
};
