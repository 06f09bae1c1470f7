/*
 * Scripted answers to the HTTP prompts and a guard for environment variables. TScriptedHTTPPrompts
 * registers itself with TdsHTTPPrompts while it lives; under one mutex it answers each prompt from
 * the front of its public queues and logs the question and the calling thread. TEnvironment keeps
 * each variable's value from before the first Set and puts it back on destruction.
 */
#include "UHTTPTestSupport.h"

#include <cstdlib>

TScriptedHTTPPrompts::TScriptedHTTPPrompts() {
    TdsHTTPPrompts::SetBackend(this);
}

TScriptedHTTPPrompts::~TScriptedHTTPPrompts() {
    TdsHTTPPrompts::SetBackend(nullptr);
}

bool TScriptedHTTPPrompts::AcceptServerCertificate(TdsWindow*, const std::string& host,
                                                   const std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    certificateQuestions_.push_back(host + "|" + problem);
    threads_.push_back(std::this_thread::get_id());
    // An empty queue answers false; otherwise the front answer is returned and removed, so
    // successive questions get successive answers.
    bool answer = !CertificateAnswers.empty() && CertificateAnswers.front();
    if (!CertificateAnswers.empty())
        CertificateAnswers.pop_front();
    return answer;
}

bool TScriptedHTTPPrompts::AskProxyCredentials(TdsWindow*, const std::string& proxy, std::string& user,
                                               std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The recorded user is the one the caller passed in, before the scripted login overwrites it.
    proxyQuestions_.push_back(proxy + "|" + user);
    threads_.push_back(std::this_thread::get_id());
    // With no scripted login, user and password are left untouched and the prompt is declined.
    if (Logins.empty())
        return false;
    TLogin login = Logins.front();
    Logins.pop_front();
    user = login.user;
    password = login.password;
    return login.ok;
}

// The copy is taken under the lock, so a test can read it while prompts still arrive on other
// threads.
std::vector<std::string> TScriptedHTTPPrompts::CertificateQuestions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return certificateQuestions_;
}

std::vector<std::string> TScriptedHTTPPrompts::ProxyQuestions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proxyQuestions_;
}

std::vector<std::thread::id> TScriptedHTTPPrompts::Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

TEnvironment::~TEnvironment() {
    // A name that was unset before its first Set is removed again rather than set to an empty
    // value.
    for (auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void TEnvironment::Set(const std::string& name, const char* value) {
    // Only the first Set of a name saves the old value; a later Set would otherwise save the
    // test's own value.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name.c_str(), value, 1);
    else
        unsetenv(name.c_str());
}

void TEnvironment::ClearNetwork() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
          "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"})
        Set(name, nullptr);
}
