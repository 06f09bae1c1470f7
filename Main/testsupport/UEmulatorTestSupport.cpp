/*
 * Runs the platform emulator script as a child process for one test and reads back what it logged.
 * The constructor deep-merges the test's overrides into the default scenario and writes it to the
 * folder. It then forks python3 on the emulator with port 0 and polls the port file until the
 * child reports the port it bound. Requests re-reads the JSONL log on every call, so it always
 * sees everything logged so far, and the static helpers pick headers and path members out of one
 * logged entry. Control speaks raw HTTP/1.1 to the same port, and Stop and the destructor end the
 * child with SIGTERM and reap it.
 */
#include "UEmulatorTestSupport.h"

#include "UdsClock.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef BRINDLE_SOURCE_DIR
#error BRINDLE_SOURCE_DIR must name the source tree
#endif

namespace {

std::string ReadAll(const std::string& file) {
    std::string text;
    TdsIOUtils::TryReadTextFile(file, text);
    return text;
}

bool WriteAll(const std::string& file, const std::string& text) {
    return TdsIOUtils::WriteTextFile(text, file);
}

void SleepMs(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

} // namespace

// Recursion happens only where both sides are objects; anywhere else b wins whole, so arrays are
// replaced, not appended. Example: a {"p":{"x":1,"y":2},"l":[1,2]} with b {"p":{"y":3},"l":[3]}
// gives {"p":{"x":1,"y":3},"l":[3]}.
nlohmann::json TPlatformEmulator::Merge(const nlohmann::json& a, const nlohmann::json& b) {
    if (!a.is_object() || !b.is_object())
        return b;
    nlohmann::json out = a;
    for (const auto& [key, value] : b.items())
        out[key] = a.contains(key) ? Merge(a[key], value) : value;
    return out;
}

TPlatformEmulator::TPlatformEmulator(const std::string& folder, const std::string& overrides,
                                     const std::vector<std::string>& extraArguments)
    : folder_(folder), scenario_(folder + "scenario.json"), portFile_(folder + "port"),
      log_(folder + "requests.jsonl") {
    const std::string source = BRINDLE_SOURCE_DIR;
    TdsIOUtils::ForceFolders(folder_);
    std::string defaults = ReadAll(source + "/tools/scenarios/default.json");
    if (defaults.empty())
        throw EdsError("cannot read the default scenario");
    // nlohmann::json::parse throws on malformed text, so bad overrides fail the constructor before
    // any process is started.
    scenarioValue_ = Merge(nlohmann::json::parse(defaults), nlohmann::json::parse(overrides));
    if (!WriteAll(scenario_, scenarioValue_.dump()))
        throw EdsError("cannot write " + scenario_);
    // Stale files must go: the poll below takes any number found in the port file as this child's
    // port, and Requests would otherwise return entries from an earlier run in the same folder.
    std::remove(portFile_.c_str());
    std::remove(log_.c_str());

    std::vector<std::string> argv = {"python3",       source + "/tools/platform-emulator/emulator.py",
                                     "--scenario",    scenario_,
                                     "--port",        "0",
                                     "--port-file",   portFile_,
                                     "--log",         log_,
                                     "--max-seconds", "300"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    pid_ = fork();
    // In the child, fork has copied argv, so the char* array can point into its strings. If execvp
    // fails, _exit(127) leaves the child without running the parent's destructors or atexit
    // handlers.
    if (pid_ == 0) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // Its "PORT n" line is not needed: the port file says the same.
        FILE* null = freopen("/dev/null", "w", stdout);
        (void)null;
        execvp(args[0], args.data());
        _exit(127);
    }
    // Up to 200 rounds of 50 ms, about ten seconds. A number in the port file ends the loop. If
    // the child has already exited, WNOHANG reaps it and pid_ is cleared so Stop will not signal a
    // reaped pid. Otherwise the loop sleeps and tries again.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        long long code = 0;
        std::string text = TdsStrUtils::Trim(ReadAll(portFile_));
        if (!text.empty() && TdsStrUtils::TryStrToInt(text, code))
            port_ = static_cast<int>(code);
        else if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        } else
            SleepMs(50);
    }
    if (port_ == 0) {
        // The destructor does not run when a constructor throws, so the child has to be stopped
        // here.
        Stop();
        throw EdsError("the platform emulator did not start");
    }
}

TPlatformEmulator::~TPlatformEmulator() {
    Stop();
}

// The blocking waitpid reaps the child after SIGTERM, and resetting pid_ makes a second call, such
// as the destructor after an explicit Stop, do nothing.
void TPlatformEmulator::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::vector<nlohmann::json> TPlatformEmulator::Requests() const {
    std::vector<nlohmann::json> out;
    std::vector<std::string> lines;
    // Each non-blank line is parsed as one JSON object; a line that is not complete JSON makes
    // parse throw.
    TdsStrUtils::SplitText(ReadAll(log_), "\n", false, lines);
    for (const std::string& line : lines)
        if (!TdsStrUtils::Trim(line).empty())
            out.push_back(nlohmann::json::parse(line));
    return out;
}

std::vector<nlohmann::json> TPlatformEmulator::Requests(const std::string& name) const {
    std::vector<nlohmann::json> out;
    // The vector from Requests() is a temporary owned by the loop, so its matching entries can be
    // moved out.
    for (nlohmann::json& r : Requests())
        if (Text(r, "name") == name)
            out.push_back(std::move(r));
    return out;
}

std::vector<std::pair<std::string, std::string>> TPlatformEmulator::Headers(const nlohmann::json& request) {
    std::vector<std::pair<std::string, std::string>> out;
    // Only [string, string] pairs are kept, in logged order, so a repeated header yields several
    // entries; any other entry is skipped without error.
    if (request.contains("headers"))
        for (const nlohmann::json& pair : request["headers"])
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    return out;
}

std::vector<std::string> TPlatformEmulator::Values(const nlohmann::json& request, const std::string& name) {
    std::vector<std::string> out;
    // Every header whose name matches under SameText contributes its value, in logged order.
    for (const auto& [key, value] : Headers(request))
        if (TdsStrUtils::SameText(key, name))
            out.push_back(value);
    return out;
}

std::string TPlatformEmulator::Value(const nlohmann::json& request, const std::string& name) {
    auto v = Values(request, name);
    return v.empty() ? "<none>" : v.front();
}

namespace {

// The member at a path of names, or null.
const nlohmann::json* AtPath(const nlohmann::json& value, const std::string& path) {
    std::vector<std::string> parts;
    // Example: "answer/body" steps into "answer", then into "body". A step on a non-object or a
    // missing member gives null.
    TdsStrUtils::SplitText(path, "/", false, parts);
    const nlohmann::json* v = &value;
    for (const std::string& p : parts) {
        if (!v->is_object() || !v->contains(p))
            return nullptr;
        v = &(*v)[p];
    }
    return v;
}

} // namespace

std::string TPlatformEmulator::Text(const nlohmann::json& value, const std::string& path) {
    const nlohmann::json* v = AtPath(value, path);
    // The type check turns a missing or wrong-typed member into "" instead of letting get<> throw.
    return v && v->is_string() ? v->get<std::string>() : "";
}

nlohmann::json TPlatformEmulator::Array(const nlohmann::json& value, const std::string& path) {
    const nlohmann::json* v = AtPath(value, path);
    return v && v->is_array() ? *v : nlohmann::json::array();
}

nlohmann::json TPlatformEmulator::Control(const std::string& json) const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        throw EdsError("cannot reach the platform emulator");
    }
    // "Connection: close" makes the emulator close the socket after answering, which is what ends
    // the recv loop below.
    std::string request = "POST /__control HTTP/1.1\r\nHost: " + Address() +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(json.size()) + "\r\n\r\n" + json;
    size_t sent = 0;
    // send may accept only part of the buffer, so the loop continues from the offset. On an error
    // it stops sending and still reads whatever answer arrives.
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, 0);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    size_t body = answer.find("\r\n\r\n");
    // Only a 200 status under either HTTP version counts as success; anything else throws with the
    // status line.
    if (answer.compare(0, 12, "HTTP/1.0 200") != 0 && answer.compare(0, 12, "HTTP/1.1 200") != 0)
        throw EdsError("control request failed: " + answer.substr(0, answer.find("\r\n")));
    // The body starts after the first blank line. When there is none, "" is parsed, and nlohmann
    // throws on empty input.
    return nlohmann::json::parse(body == std::string::npos ? "" : answer.substr(body + 4));
}
