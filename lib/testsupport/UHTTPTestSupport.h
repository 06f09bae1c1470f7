#pragma once
// Fixtures for the HTTP client and downloader tests: scripted answers to the request prompts (recording
// who asked and on which thread) and environment variables set for one test.
#include "UdsHTTP.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Answers the certificate and proxy prompts from a script and records every question. Installs itself
// as the prompts backend for its lifetime. Safe to call from any thread, so a test can see a prompt
// asked where it must not be.
class TScriptedHTTPPrompts : public TdsHTTPPromptsBackend {
public:
    struct TLogin {
        bool ok;
        std::string user, password;
    };
    TScriptedHTTPPrompts();
    ~TScriptedHTTPPrompts() override;
    TScriptedHTTPPrompts(const TScriptedHTTPPrompts&) = delete;
    TScriptedHTTPPrompts& operator=(const TScriptedHTTPPrompts&) = delete;

    // "host|problem"; the next answer of CertificateAnswers, false when it is empty.
    bool AcceptServerCertificate(TdsWindow*, const std::string& host, const std::string& problem) override;
    // "proxy|user"; the next login of Logins, declined when it is empty.
    bool AskProxyCredentials(TdsWindow*, const std::string& proxy, std::string& user,
                             std::string& password) override;

    // Set before the prompts are asked.
    std::deque<bool> CertificateAnswers;
    std::deque<TLogin> Logins;

    std::vector<std::string> CertificateQuestions() const;
    std::vector<std::string> ProxyQuestions() const;
    // The thread of every question, in order.
    std::vector<std::thread::id> Threads() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> certificateQuestions_;
    std::vector<std::string> proxyQuestions_;
    std::vector<std::thread::id> threads_;
};

// Sets (or with nullptr removes) environment variables for a test and restores them afterwards.
class TEnvironment {
public:
    TEnvironment() = default;
    ~TEnvironment();
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    void Set(const std::string& name, const char* value);
    // Removes every proxy and trust-store variable, so the machine's settings do not reach a test.
    void ClearNetwork();

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
