/*
 * The downloader's libcurl client. Each object owns one multi handle and one easy handle and
 * reuses them for every request. SendRequest sets up the easy handle, adds it to the multi handle
 * and runs Perform only until the final header block has arrived. The body callback pauses the
 * transfer, so curl keeps the body bytes until ReadBody resumes it and feeds the caller's sink in
 * kBlockSize pieces through TakeBlocks and Deliver. TState holds what the methods and the curl
 * callbacks share, and Close detaches the handle so that an unread body is dropped. A proxy login
 * or an accepted certificate restarts the request loop; a client that may not prompt sets
 * PromptNeeded instead.
 */
#include "UdsHTTPDownload.h"

#include "UdsApplication.h"
#include "UdsBusyForm.h"
#include "UdsHTTP.h"
#include "UdsStrUtils.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace {

const char* const kCannotConnect = "连接服务器失败，请检查您的网络连接是否正常！";
const char* const kRequestTimeout = "向服务器发送请求超时！";
const char* const kSendFailed = "向服务器发送请求失败，请检查您的网络连接是否正常！";
const char* const kConnectTimeout = "连接服务器超时，请检查您的网络连接是否正常！";
const char* const kBadServerCert = "连接服务器失败，无效的服务端证书！";
const char* const kInitError = "InitWinInet Error.";
const char* const kAnswerTooLarge = "服务器应答数据过大，已停止接收！";

using TSteady = std::chrono::steady_clock;

// An unset variable comes back as "", so callers only test empty().
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// With FollowRedirects set, OnHeader does not take a block with one of these statuses as final,
// because curl goes on to the target.
bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Shared by the methods and by the curl callbacks, which get &state as their user data.
struct TdsHTTPDownload::TState {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string postBody;
    // curl writes its detailed message here. It is cleared before each attempt and shown as the
    // problem text in the certificate prompt.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Detach removes the handle from the multi handle only while this is set.
    bool active = false; // easy is part of multi
    bool done = false;
    CURLcode result = CURLE_OK;
    bool paused = false;
    // Set on the blank line that ends a final header block; Perform(true) stops there.
    bool headersDone = false;
    // Tells "no status line seen" apart from a parsed status of 0.
    bool anyStatus = false;
    long status = 0;
    std::string rawHeaders; // the final header block
    bool headersTooLarge = false;
    // What the sink threw: kept (it must not cross curl's C frames) and thrown again by ReadBody.
    std::exception_ptr error;
    bool followRedirects = false;
    // Set at start, on each header line and after each body callback. Perform measures Timeout
    // against it, so the limit applies to each silence and not to the whole transfer.
    TSteady::time_point lastActivity;

    // Reading the body.
    bool reading = false;
    // Makes TakeBlocks return 0, which ends the transfer with a write error. ReadBody reports this
    // as a stop, not a failure.
    bool stopRequested = false;
    // Borrowed from ReadBody's arguments; its TDone guard resets them so they never outlive the
    // call.
    const std::function<bool(const char*, size_t)>* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;
    const TdsHTTPDownload::TProgress* progress = nullptr;
    // Bytes carried between callbacks until a whole block is full; ReadBody delivers the rest
    // after the transfer ends.
    std::string block;
    int64_t received = 0;

    // The count grows before the sink is called, so progress includes this block. Progress is
    // skipped when the sink refuses; the stop flag is checked last.
    bool Deliver(const char* data, size_t size) {
        received += static_cast<int64_t>(size);
        if (!(*sink)(data, size))
            return false;
        if (progress && *progress)
            (*progress)(received);
        return !(stop && stop->load());
    }

    // The easy handle leaves the multi handle first, which ends an unfinished transfer, and only
    // then is the header list it points to freed.
    void Detach() {
        if (active) {
            curl_multi_remove_handle(multi, easy);
            active = false;
        }
        if (headerList) {
            curl_slist_free_all(headerList);
            headerList = nullptr;
        }
    }
};

namespace {

using TState = TdsHTTPDownload::TState;

size_t TakeBlocks(TState* s, char* data, size_t n);

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TState*>(user);
    const size_t n = size * count;
    // Before ReadBody, pausing makes curl hold the data and stall until
    // curl_easy_pause(CURLPAUSE_CONT).
    if (!s->reading) {
        // A proxy's refusal is not read by anyone: curl ends the transfer with it.
        if (s->status == 407)
            return n;
        // The caller reads the headers first; curl keeps the bytes until the body is asked for.
        s->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Any return other than n makes curl abort the transfer.
    size_t taken = 0;
    try {
        taken = TakeBlocks(s, data, n);
    } catch (...) {
        s->error = std::current_exception();
        s->stopRequested = true;
        taken = 0;
    }
    // The server is waited for from now on, however long the sink took (a question to the user).
    s->lastActivity = TSteady::now();
    return taken;
}

// Example: block holds 1000 bytes and n = 10000. 3096 bytes fill it and it is delivered; one whole
// block goes straight from data (pos 7192); the last 2808 bytes are carried.
size_t TakeBlocks(TState* s, char* data, size_t n) {
    size_t pos = 0;
    // Fill the carried block first, then whole blocks straight from curl's buffer.
    if (!s->block.empty()) {
        size_t take = std::min(n, TdsHTTPDownload::kBlockSize - s->block.size());
        s->block.append(data, take);
        pos = take;
        if (s->block.size() == TdsHTTPDownload::kBlockSize) {
            bool go = s->Deliver(s->block.data(), s->block.size());
            s->block.clear();
            if (!go) {
                s->stopRequested = true;
                return 0;
            }
        }
    }
    while (n - pos >= TdsHTTPDownload::kBlockSize) {
        if (!s->Deliver(data + pos, TdsHTTPDownload::kBlockSize)) {
            s->stopRequested = true;
            return 0;
        }
        pos += TdsHTTPDownload::kBlockSize;
    }
    s->block.append(data + pos, n - pos);
    return n;
}

// A function-try-block, so nothing escapes into curl. Each "HTTP/" line (interim, proxy or
// redirect answers) starts a new block, so rawHeaders ends up holding only the last one. Example:
// "HTTP/1.1 206 Partial Content" parses to 206; a line without a space gives 0.
size_t OnHeader(char* data, size_t size, size_t count, void* user) try {
    auto* s = static_cast<TState*>(user);
    const size_t n = size * count;
    s->lastActivity = TSteady::now();
    std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        s->rawHeaders.clear();
        size_t sp = line.find(' ');
        long status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
        s->status = status;
        s->anyStatus = true;
    }
    // Only the current block counts, since it is cleared at each status line; returning 0 aborts
    // the transfer.
    if (s->rawHeaders.size() + n > TdsHTTPDownload::kMaxHeaderBytes) {
        s->headersTooLarge = true;
        return 0;
    }
    s->rawHeaders += line;
    // A proxy's refusal is no answer to wait for: curl sends again with the login it has, or ends.
    if ((line == "\r\n" || line == "\n") && s->status >= 200 && s->status != 407 &&
        !(s->followRedirects && IsRedirect(s->status)))
        s->headersDone = true;
    return n;
} catch (...) {
    static_cast<TState*>(user)->error = std::current_exception();
    return 0;
}

// Runs once per process, even when several threads construct clients at the same time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// A handle that fails to open stays null; SendRequest then fails with kInitError.
TdsHTTPDownload::TdsHTTPDownload() : state_(std::make_unique<TState>()) {
    GlobalInit();
    state_->multi = curl_multi_init();
    state_->easy = curl_easy_init();
}

// The easy handle must leave the multi handle before either is cleaned up.
TdsHTTPDownload::~TdsHTTPDownload() {
    state_->Detach();
    if (state_->easy)
        curl_easy_cleanup(state_->easy);
    if (state_->multi)
        curl_multi_cleanup(state_->multi);
}

bool TdsHTTPDownload::Connect(const std::string& address) {
    Close();
    std::string path;
    SplitURL(TdsStrUtils::Trim(address), hostPart_, path);
    if (!TdsStrUtils::StartsText("http://", hostPart_) && !TdsStrUtils::StartsText("https://", hostPart_))
        hostPart_ = "http://" + hostPart_;
    defaultPath_ = path.empty() ? "/" : path;
    return true;
}

// Status and headers are kept, so HeaderValue still answers after Close.
void TdsHTTPDownload::Close() {
    state_->Detach();
    state_->reading = false;
    state_->paused = false;
}

// Connect and resolve failures map to kCannotConnect, and time-outs depend on whether the request
// got past connecting. Any other code becomes "#" plus the code and curl's description, for
// example "#56 …".
void TdsHTTPDownload::FailWith(int code, bool connected) {
    const auto result = static_cast<CURLcode>(code);
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        ErrorText = kCannotConnect;
        return;
    case CURLE_OPERATION_TIMEDOUT:
        ErrorText = connected ? kRequestTimeout : kConnectTimeout;
        return;
    default:
        break;
    }
    const char* message = curl_easy_strerror(result);
    ErrorText =
        TdsStrUtils::Format("#%d %s", {std::to_string(code), message && *message ? message : kCannotConnect});
}

// Drives the transfer until its headers are complete (untilHeaders) or it ends. False on a time-out.
bool TdsHTTPDownload::Perform(bool untilHeaders) {
    // Each pass runs curl, collects the end message for this easy handle, pumps the front end,
    // checks the idle time and waits. The poll waits at most 50 ms while messages are processed
    // and 200 ms otherwise, and wakes early on socket activity.
    TState& s = *state_;
    while (!s.done) {
        int running = 0;
        // A multi-level failure is recorded as an ended transfer with CURLE_FAILED_INIT.
        if (curl_multi_perform(s.multi, &running) != CURLM_OK) {
            s.done = true;
            s.result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(s.multi, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == s.easy) {
                s.done = true;
                s.result = m->data.result;
            }
        if (s.done || (untilHeaders && s.headersDone))
            break;
        if (ProcessMessages)
            TdsApplication::ProcessMessages();
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(TSteady::now() - s.lastActivity);
        // Returns with the handle still attached; callers Close it.
        if (Timeout > 0 && idle.count() > Timeout)
            return false;
        curl_multi_poll(s.multi, nullptr, 0, ProcessMessages ? 50 : 200, nullptr);
    }
    return true;
}

bool TdsHTTPDownload::SendRequest(const std::string& path, const std::string& headers, bool isPost,
                                  const std::string& body) {
    ErrorText.clear();
    StatusCode.clear();
    PromptNeeded = false;
    Close();
    TState& s = *state_;
    if (!s.multi || !s.easy) {
        ErrorText = kInitError;
        return false;
    }
    const std::string object = path.empty() ? defaultPath_ : path;
    requestURL_ = object.empty() || object[0] != '/' ? JoinPath(hostPart_, object) : hostPart_ + object;
    const bool https = TdsStrUtils::StartsText("https://", hostPart_);

    // Each pass is one attempt. A successful proxy or certificate prompt comes back here with the
    // new login or the accepted host.
    for (;;) {
        s.Detach();
        TdsStrings lines;
        lines.SetText(headers);
        for (const auto& line : lines.Items)
            if (!TdsStrUtils::Trim(line).empty())
                s.headerList = curl_slist_append(s.headerList, line.c_str());
        s.headerList = curl_slist_append(s.headerList, "Cache-Control: no-cache");
        s.headerList = curl_slist_append(s.headerList, "Pragma: no-cache");
        // An empty "Expect:" stops curl from sending Expect: 100-continue with a POST body and
        // waiting for the answer.
        s.headerList = curl_slist_append(s.headerList, "Expect:");
        // CURLOPT_POSTFIELDS does not copy the data, so the body is kept in the state for the
        // whole transfer.
        s.postBody = body;

        CURL* e = s.easy;
        s.errorBuffer[0] = 0;
        // Keyed by hostPart_, so an accepted certificate covers only that scheme, host and port.
        const bool verify = AcceptedCertificates.count(hostPart_) == 0;
        curl_easy_setopt(e, CURLOPT_URL, requestURL_.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, AgentName.c_str());
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errorBuffer);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Timeout > 0 ? Timeout : 0));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headerList);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, FollowRedirects ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // An https request may be redirected only to https; an http one may go to either.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
        if (isPost) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.postBody.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.postBody.data());
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        const std::string caFile =
            !Env("CURL_CA_BUNDLE").empty() ? Env("CURL_CA_BUNDLE") : Env("SSL_CERT_FILE");
        if (!caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
        // Without a user the login options are reset to nullptr, so nothing from an earlier
        // attempt is sent.
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, ProxyUser.empty() ? nullptr : ProxyUser.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, ProxyUser.empty() ? nullptr : ProxyPassword.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, ProxyUser.empty() ? CURLAUTH_BASIC : CURLAUTH_ANY);

        // Every field the callbacks read is reset before the handle is added again.
        s.done = false;
        s.result = CURLE_OK;
        s.paused = false;
        s.headersDone = false;
        s.anyStatus = false;
        s.status = 0;
        s.rawHeaders.clear();
        s.headersTooLarge = false;
        s.error = nullptr;
        s.followRedirects = FollowRedirects;
        s.reading = false;
        s.block.clear();
        s.received = 0;
        s.lastActivity = TSteady::now();
        if (curl_multi_add_handle(s.multi, e) != CURLM_OK) {
            ErrorText = kInitError;
            return false;
        }
        s.active = true;
        if (ProcessMessages)
            TdsApplication::ProcessMessages();
        const bool inTime = Perform(true);
        long connectStatus = 0;
        // A proxy's 407 can also come as its answer to CONNECT for a tunnel.
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        long status = s.anyStatus ? s.status : 0;
        StatusCode = status > 0 ? std::to_string(status) : "";
        if (s.error) {
            Close();
            // std::exchange clears the stored exception before it is thrown.
            std::rethrow_exception(std::exchange(s.error, nullptr));
        }
        if (s.headersTooLarge) {
            Close();
            StatusCode.clear(); // no answer to judge
            ErrorText = kAnswerTooLarge;
            return false;
        }

        if (status == 407 || connectStatus == 407) {
            Close();
            ErrorText = kCannotConnect;
            if (!MayPrompt) {
                PromptNeeded = true;
                return false;
            }
            // The proxy name is only for the dialog: https_proxy or http_proxy first, then
            // HTTPS_PROXY or all_proxy.
            std::string proxy = Env(https ? "https_proxy" : "http_proxy");
            if (proxy.empty())
                proxy = Env(https ? "HTTPS_PROXY" : "all_proxy");
            std::string user = ProxyUser, password;
            bool retry = false;
            {
                TdsBusyLowered lowered;
                retry = TdsHTTPPrompts::Backend().AskProxyCredentials(OwnerWindow, proxy, user, password);
            }
            if (!retry)
                return false;
            ProxyUser = user;
            ProxyPassword = password;
            ErrorText.clear();
            continue;
        }
        // Tested after the proxy check, so a proxy refusal leads to the prompt rather than the
        // time-out text.
        if (!inTime) {
            Close();
            // Connected and asked, but the server stayed silent.
            ErrorText = kRequestTimeout;
            return false;
        }
        if (!s.headersDone && s.done && s.result != CURLE_OK) {
            const CURLcode result = s.result;
            Close();
            // Certificate errors are offered to the user only while verifying; once accepted, the
            // retry runs with checks off for that host.
            if (verify && (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_ISSUER_ERROR ||
                           result == CURLE_SSL_INVALIDCERTSTATUS)) {
                ErrorText = kBadServerCert;
                if (!MayPrompt) {
                    PromptNeeded = true;
                    return false;
                }
                bool accepted = false;
                {
                    TdsBusyLowered lowered;
                    accepted = TdsHTTPPrompts::Backend().AcceptServerCertificate(OwnerWindow, hostPart_,
                                                                                 s.errorBuffer);
                }
                if (!accepted)
                    return false;
                AcceptedCertificates.insert(hostPart_);
                ErrorText.clear();
                continue;
            }
            // A pretransfer time above 0 means the request got past connecting, which picks
            // kRequestTimeout over kConnectTimeout.
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            FailWith(static_cast<int>(result), pretransfer > 0);
            return false;
        }
        // On success the handle stays attached and paused, with the body waiting for ReadBody.
        if (status == 200 || status == 206 || status == 301 || status == 302)
            return true;
        Close();
        // Status 0 means no status line arrived. Any other status becomes, for example, "#404: "
        // plus kSendFailed.
        if (status == 0 || status == 408)
            ErrorText = kRequestTimeout;
        else
            ErrorText = "#" + StatusCode + ": " + kSendFailed;
        return false;
    }
}

bool TdsHTTPDownload::ReadBody(const std::function<bool(const char*, size_t)>& sink,
                               const std::atomic<bool>* stop, const TProgress& progress) {
    ErrorText.clear();
    stopped_ = false;
    TState& s = *state_;
    if (!s.active) {
        ErrorText = kRequestTimeout;
        return false;
    }
    // The answer is dropped on every way out, an exception from the sink or the front end included.
    struct TDone {
        TdsHTTPDownload* http;
        ~TDone() {
            TState& s = *http->state_;
            s.sink = nullptr;
            s.stop = nullptr;
            s.progress = nullptr;
            s.error = nullptr;
            http->Close();
        }
    } done{this};
    s.reading = true;
    s.stopRequested = false;
    s.sink = &sink;
    s.stop = stop;
    s.progress = &progress;
    s.error = nullptr;
    s.lastActivity = TSteady::now();
    bool ok = true;
    // Resuming may call OnBody right away with the held bytes, so stopRequested may already be set
    // afterwards.
    if (s.paused) {
        s.paused = false;
        curl_easy_pause(s.easy, CURLPAUSE_CONT); // may hand over the kept bytes at once
    }
    if (!s.stopRequested && !(stop && stop->load())) {
        if (!Perform(false)) {
            ErrorText = kRequestTimeout;
            ok = false;
        }
    }
    if (s.error)
        std::rethrow_exception(s.error);
    // A stop is checked before the curl result, because a sink refusal also ends curl with a write
    // error.
    if (s.stopRequested || (stop && stop->load())) {
        stopped_ = true;
        ok = false;
    } else if (ok && s.result != CURLE_OK) {
        FailWith(static_cast<int>(s.result), true);
        ok = false;
    } else if (ok && !s.block.empty()) {
        std::string last;
        last.swap(s.block);
        if (!s.Deliver(last.data(), last.size()))
            stopped_ = true;
    }
    return ok && !stopped_;
}

// A Content-Length above maxBytes is refused before anything is read. Otherwise the sink refuses
// the first block that would exceed the limit; with maxBytes 1000, the first 4096-byte block
// already does. stopped_ is reset so the result reads as a failure with text.
bool TdsHTTPDownload::ReadBody(std::string& body, size_t maxBytes, const std::atomic<bool>* stop,
                               const TProgress& progress) {
    // Swapping with an empty string also frees the old capacity.
    std::string().swap(body);
    const int64_t length = ContentLength();
    bool tooLarge = length > static_cast<int64_t>(maxBytes);
    if (!tooLarge) {
        if (length > 0)
            body.reserve(static_cast<size_t>(length));
        const bool ok = ReadBody(
            [&](const char* data, size_t size) {
                if (body.size() + size > maxBytes) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, size);
                return true;
            },
            stop, progress);
        if (!tooLarge)
            return ok;
    }
    Close();
    std::string().swap(body);
    stopped_ = false;
    ErrorText = kAnswerTooLarge;
    return false;
}

// Parses the final header block on each call. The status line has no colon and is skipped, and the
// first matching name wins.
std::string TdsHTTPDownload::HeaderValue(const std::string& name) const {
    TdsStrings lines;
    lines.SetText(state_->rawHeaders);
    for (const auto& line : lines.Items) {
        size_t colon = line.find(':');
        if (colon != std::string::npos &&
            TdsStrUtils::SameText(TdsStrUtils::Trim(line.substr(0, colon)), name))
            return TdsStrUtils::Trim(line.substr(colon + 1));
    }
    return "";
}

// A missing, unparsable or negative value gives -1.
int64_t TdsHTTPDownload::ContentLength() const {
    long long value = -1;
    if (!TdsStrUtils::TryStrToInt(HeaderValue("Content-Length"), value) || value < 0)
        return -1;
    return value;
}
