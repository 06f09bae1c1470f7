// TdsHTTP against real loopback servers: plain HTTP, HTTPS with a trusted test CA, an untrusted
// self-signed server, servers demanding a client certificate, and an authenticating proxy.
#include "UCertTestSupport.h"
#include "UHTTPTestSupport.h"
#include "UTestSupport.h"
#include "UdsBusyForm.h"
#include "UdsCAPICOM.h"
#include "UdsHTTP.h"
#include "UdsIOUtils.h"

#include "../../../tools/testservers/TestServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Texts compared by several tests. kSendFailed follows "#<status>: " for error statuses, and
// kCannotConnect is what refused connections and refused redirects report.
const std::string kSendFailed = "向服务器发送请求失败，请检查您的网络连接是否正常！";
const std::string kCannotConnect = "连接服务器失败，请检查您的网络连接是否正常！";

// Used as a path prefix: file names are appended to it directly.
const std::string& Certs() {
    return TestServerCertificates();
}

TdsCertificate CertificateFromFiles(const std::string& name) {
    TdsCertificate c;
    c.Thumbprint = name;
    c.SubjectName = name;
    c.CertificateDER = ReadFileBytes(Certs() + name + ".der");
    c.PrivateKeyDER = ReadFileBytes(Certs() + name + ".key.der");
    return c;
}

// The fields of the echo server's JSON answer. The headers stay as an ordered list so that
// duplicates and order can be checked. port is the one the server reports for the connection,
// which the keep-alive test compares between requests.
struct TEcho {
    std::string method, path, body, clientSubject;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t port = 0;

    // Names match exactly, case included.
    std::vector<std::string> Values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers)
            if (k == name)
                out.push_back(v);
        return out;
    }
    std::string Header(const std::string& name) const {
        auto v = Values(name);
        return v.empty() ? "<none>" : v.front();
    }
};

TEcho ParseEcho(const std::string& json) {
    // at() throws on a missing key, so an answer that is not an echo fails the test with an
    // exception rather than giving empty fields.
    nlohmann::json doc = nlohmann::json::parse(json);
    TEcho e;
    e.method = doc.at("method");
    e.path = doc.at("path");
    e.body = doc.at("body");
    e.port = doc.at("port");
    // The client subject is optional and is empty when no client certificate was presented.
    e.clientSubject = doc.at("client").value("subject", "");
    for (const auto& h : doc.at("headers"))
        e.headers.emplace_back(h.at(0), h.at(1));
    return e;
}

// Each test builds its own client, environment and scripted prompts. Tests set the trust store and
// proxies only through env, starting from what ClearNetwork leaves. app counts processed messages,
// dialogs counts shown dialogs, and prompts records certificate and proxy questions and answers
// them from its script.
class HTTPTest : public ::testing::Test {
protected:
    HTTPTest() { env.ClearNetwork(); }

    bool Send(const std::string& address, const std::string& path, const std::string& headers = "",
              const std::string& body = "", bool post = false, const std::string& cookie = "") {
        // SendHttpRequest takes body, cookie and headers in a different order from this helper,
        // then post before path. Keep the mapping in step when either signature changes.
        return http.SendHttpRequest(nullptr, address, error, body, cookie, headers, post, path);
    }

    // A server answering with the CA-signed certificate; clientCa demands a client certificate.
    std::unique_ptr<TTestServerProcess> TlsServer(const std::string& cert, const std::string& clientCa = "",
                                                  const std::string& allowedIssuer = "") {
        // --client-ca makes the server demand a client certificate from that CA file in the
        // handshake. --allowed-issuer additionally lets through only clients whose issuer has that
        // name, and the tests see others answered with 403.
        std::vector<std::string> args = {"--cert", Certs() + cert + ".pem", "--key", Certs() + cert + ".key"};
        if (!clientCa.empty())
            args.insert(args.end(), {"--client-ca", Certs() + clientCa});
        if (!allowedIssuer.empty())
            args.insert(args.end(), {"--allowed-issuer", allowedIssuer});
        return std::make_unique<TTestServerProcess>(args);
    }

    TEnvironment env;
    TRecordingApplication app;
    TRecordingDialogs dialogs;
    TScriptedHTTPPrompts prompts;
    TdsHTTP http;
    std::string error;
};

class PlainHTTPTest : public HTTPTest {
protected:
    // A plain HTTP echo server with no options, started for each test of this fixture.
    TTestServerProcess server{{}};
};

} // namespace

TEST_F(HTTPTest, InvalidAddressesFailBeforeAnyNetworkActivity) {
    for (const char* address :
         {"http://www.Example.com", "http://server:8080", "192.168.1.10:80800", "", "   "}) {
        EXPECT_FALSE(Send(address, "x")) << address;
        EXPECT_EQ(error, "无效的服务器地址！") << address;
        EXPECT_EQ(http.StatusCode, "") << address;
    }
    // No messages processed and no certificate question asked: the address is rejected before any
    // connection is tried.
    EXPECT_EQ(app.Processed, 0);
    EXPECT_TRUE(prompts.CertificateQuestions().empty());
}

TEST_F(PlainHTTPTest, GetSendsNormalisedHeadersInOrderAndKeepsTheAnswer) {
    // Header lines of the form "NAME=value" are sent as "NAME: value" in the order given. An empty
    // value goes as "NULL". A trailing "/" on the address is accepted.
    ASSERT_TRUE(Send("http://" + server.Address() + "/", "/sbfw/echo/", "NSRSBH=110101\r\nSWJGDM=\r\nZ=last"))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(http.StatusCode, "200");
    EXPECT_FALSE(http.IsHTTPS);
    // Path keeps what was asked, while the server sees the path without its trailing slash.
    EXPECT_EQ(http.Path, "/sbfw/echo/");
    EXPECT_GT(app.Processed, 0);

    TEcho e = ParseEcho(http.ResponseText());
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.path, "/sbfw/echo");
    EXPECT_EQ(e.Header("User-Agent"), "TdsHTTP");
    EXPECT_EQ(e.Header("Host"), server.Address());
    EXPECT_EQ(e.Header("Accept"), "*/*");
    EXPECT_EQ(e.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(e.Header("Pragma"), "no-cache");
    std::vector<std::string> names;
    for (const auto& [k, v] : e.headers)
        if (k == "NSRSBH" || k == "SWJGDM" || k == "Z")
            names.push_back(k + ": " + v);
    EXPECT_EQ(names, (std::vector<std::string>{"NSRSBH: 110101", "SWJGDM: NULL", "Z: last"}));

    EXPECT_EQ(http.ResponseHeaders.Values("Content-Type"), "application/json");
    EXPECT_EQ(http.ResponseHeaders.Values("Content-Length"), std::to_string(http.ResponseBody.size()));
    // Index 0 of ResponseHeaders is the status line; the named lookup returns the value of that
    // header.
    EXPECT_EQ(http.ResponseHeaders[0], "HTTP/1.1 200 OK");
    EXPECT_EQ(http.LastCookie, "");
}

TEST_F(PlainHTTPTest, ColonBlockKeepsEqualsAndPostBodyGoesAsItIs) {
    http.AgentName = "Brindle/1.0";
    // The length 11 is given explicitly because the literal holds a NUL byte, which would end a
    // plain char* copy.
    const std::string body("<a>\x00\xD6\xD0\xFF</a>", 11);
    // A header block in "Name: value" form keeps the "=" signs inside the value. An address
    // without a scheme is taken as plain HTTP.
    ASSERT_TRUE(Send(server.Address(), "upload", "Query: a=b&c=d\r\nEmpty:", body, true)) << error;
    TEcho e = ParseEcho(http.ResponseText());
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.Header("Query"), "a=b&c=d");
    EXPECT_EQ(e.Header("Empty"), "NULL");
    EXPECT_EQ(e.Header("User-Agent"), "Brindle/1.0");
    EXPECT_EQ(e.Header("Content-Length"), "11");
    EXPECT_EQ(e.Header("Expect"), "<none>");
    EXPECT_EQ(e.Header("Content-Type"), "<none>");
    // The echo reports the body in hex, so the embedded NUL and the high bytes are checked byte
    // for byte; no Expect or Content-Type header is added.
    EXPECT_EQ(e.body, "3c613e00d6d0ff3c2f613e");

    // An empty POST still says it carries nothing.
    ASSERT_TRUE(Send(server.Address(), "upload", "", "", true)) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).Header("Content-Length"), "0");
}

TEST_F(PlainHTTPTest, StatusAnswersBecomeTheirTexts) {
    struct {
        const char* status;
        std::string text;
    } cases[] = {
        {"404", "#404: " + kSendFailed},
        {"500", "#500: " + kSendFailed},
        {"403", "#403: " + kSendFailed}, // no client certificate involved
        {"408", "向服务器发送请求超时！"},
    };
    // A successful answer first, so that the empty body and headers after each failure show the
    // earlier answer was cleared.
    ASSERT_TRUE(Send(server.Address(), "echo")) << error;
    for (const auto& c : cases) {
        EXPECT_FALSE(Send(server.Address(), std::string("status/") + c.status)) << c.status;
        EXPECT_EQ(error, c.text);
        // 408 becomes the timeout message without a code, and every status here stays readable in
        // StatusCode.
        EXPECT_EQ(http.StatusCode, c.status);
        // The earlier answer is gone.
        EXPECT_EQ(http.ResponseBody, "");
        EXPECT_EQ(http.ResponseHeaders.Count(), 0);
    }
}

TEST_F(PlainHTTPTest, ConnectionIsKeptAliveBetweenRequests) {
    ASSERT_TRUE(Send(server.Address(), "a")) << error;
    int64_t first = ParseEcho(http.ResponseText()).port;
    ASSERT_TRUE(Send(server.Address(), "b", "", "x", true)) << error;
    // The second request reuses the first one's connection, even though it changes from GET to
    // POST.
    EXPECT_EQ(ParseEcho(http.ResponseText()).port, first);
}

TEST_F(PlainHTTPTest, CookieIsSentAndTheAnswersCookieKeptOnlyThen) {
    ASSERT_TRUE(Send(server.Address(), "cookie", "", "", false, "token=xyz")) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).Header("Cookie"), "token=xyz");
    // LastCookie holds the whole Set-Cookie value of the answer, attributes included.
    EXPECT_EQ(http.LastCookie, "sid=abc123; Path=/");
    // The server's cookie goes back to it with the client's next requests, as a browser does.
    ASSERT_TRUE(Send(server.Address(), "echo")) << error;
    // Only the name=value part goes back on later requests, and LastCookie is emptied by an answer
    // that sets none.
    EXPECT_EQ(ParseEcho(http.ResponseText()).Header("Cookie"), "sid=abc123");
    EXPECT_EQ(http.LastCookie, "");

    // A second client sends no cookie, so the cookie kept here belongs to one TdsHTTP object.
    TdsHTTP other;
    ASSERT_TRUE(other.SendHttpRequest(nullptr, server.Address(), error, "", "", "", false, "cookie"))
        << error;
    EXPECT_EQ(ParseEcho(other.ResponseText()).Header("Cookie"), "<none>");
    EXPECT_EQ(other.LastCookie, "");
}

// A redirect is followed only on the server the request was addressed to, with the same method, body
// and headers; the identification headers never go anywhere else, and HTTPS is never left.
TEST_F(HTTPTest, RedirectsStayWithTheAddressedServer) {
    TTestServerProcess plain{{}};
    const std::string identity = "NSRSBH: 110101\r\nPASSWORD: secret-1";
    // A redirect on the same server is followed, and the echo shows the new path.
    ASSERT_TRUE(Send(plain.Address(), "redirect?to=/moved/here")) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).path, "/moved/here");
    // The POST is followed as a POST, with the same body and identification headers.
    ASSERT_TRUE(Send(plain.Address(), "redirect?to=/moved/here", identity, "FILEDATA=ab", true)) << error;
    TEcho e = ParseEcho(http.ResponseText());
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.path, "/moved/here");
    EXPECT_EQ(e.body, "46494c45444154413d6162");
    EXPECT_EQ(e.Header("PASSWORD"), "secret-1");

    // Another host name for the same machine, and another port: refused before anything is sent there.
    TTempFolder folder;
    WriteFileBytes(folder / "canned.json", R"({"echo": [{"status": 200, "body": "<R/>"}]})");
    // This server writes a log only if a request reaches it, so a missing log file proves nothing
    // was sent.
    TTestServerProcess other{{"--canned", folder / "canned.json", "--log", folder / "log.txt"}};
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        for (bool post : {true, false}) {
            SCOPED_TRACE(host + (post ? " POST" : " GET"));
            const std::string to = "http://" + host + ":" + std::to_string(other.Port()) + "/echo";
            EXPECT_FALSE(
                Send(plain.Address(), "redirect?to=" + to, identity, post ? "FILEDATA=ab" : "", post));
            EXPECT_EQ(error, kCannotConnect);
            EXPECT_EQ(http.ResponseBody, "");
        }
    }
    // On failure the log's contents are printed, showing what reached the other server.
    EXPECT_FALSE(TdsIOUtils::FileExists(folder / "log.txt")) << ReadFileBytes(folder / "log.txt");

    auto secure = TlsServer("server");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    // Going from HTTPS to plain HTTP by redirect fails with the invalid-client-certificate
    // message.
    EXPECT_FALSE(Send("https://" + secure->Address(), "redirect?to=http://" + plain.Address() + "/echo"));
    EXPECT_EQ(error, "连接服务器失败，无效的客户端证书！");
}

TEST_F(PlainHTTPTest, ResponseTextIsTheAnsiBodyInUtf8) {
    ASSERT_TRUE(Send(server.Address(), "gbk")) << error;
    // ResponseBody keeps the raw bytes, and ResponseText converts them from the ANSI code page to
    // UTF-8.
    EXPECT_EQ(http.ResponseBody, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(http.ResponseText(), "中文");
}

TEST_F(PlainHTTPTest, TimeLimitAppliesPerRequest) {
    using namespace std::chrono;
    // The limit is in milliseconds: 400 ms against a 3000 ms answer must give up well under 2000
    // ms.
    http.Timeout = 400;
    auto start = steady_clock::now();
    EXPECT_FALSE(Send(server.Address(), "slow?ms=3000"));
    EXPECT_EQ(error, "向服务器发送请求超时！");
    // A timed-out request leaves no status, since no answer was read.
    EXPECT_EQ(http.StatusCode, "");
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 2000);
    // More than three message rounds while waiting shows that the front end keeps processing
    // messages during the request.
    EXPECT_GT(app.Processed, 3); // messages were processed while waiting

    // A body that stops halfway is no answer, not a short one.
    EXPECT_FALSE(Send(server.Address(), "stall"));
    EXPECT_EQ(error, "向服务器发送请求超时！");
    EXPECT_EQ(http.ResponseBody, "");

    // Raising the limit lets a 600 ms answer through, so the limit is read anew for each request.
    http.Timeout = 5000;
    EXPECT_TRUE(Send(server.Address(), "slow?ms=600")) << error;
}

TEST_F(HTTPTest, RefusedAndSilentServers) {
    // A port with no listener is refused at once and reported as cannot-connect, with no status.
    EXPECT_FALSE(Send("127.0.0.1:" + std::to_string(UnusedLoopbackPort()), "x"));
    EXPECT_EQ(error, kCannotConnect);
    EXPECT_EQ(http.StatusCode, "");

    // Connected, but the TLS handshake never gets an answer: the connection itself timed out.
    TSilentListener silent;
    http.Timeout = 300;
    // The listener accepts but never answers the TLS handshake. Within 300 ms this gives the
    // connect-timeout message, distinct from the send-timeout one.
    EXPECT_FALSE(Send("https://127.0.0.1:" + std::to_string(silent.Port()), "x"));
    EXPECT_EQ(error, "连接服务器超时，请检查您的网络连接是否正常！");
}

TEST_F(HTTPTest, HttpsWithTheTrustedTestCA) {
    auto server = TlsServer("server");
    // Pointing SSL_CERT_FILE at the test CA makes the CA-signed server trusted, so no question is
    // asked.
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    ASSERT_TRUE(Send("https://" + server->Address(), "echo")) << error;
    EXPECT_TRUE(http.IsHTTPS);
    EXPECT_EQ(ParseEcho(http.ResponseText()).path, "/echo");
    EXPECT_TRUE(prompts.CertificateQuestions().empty());

    // Without the test CA in the trust store the same server is doubtful.
    env.Set("SSL_CERT_FILE", nullptr);
    // A new client, so nothing from the trusted request carries over.
    TdsHTTP fresh;
    // With no answer scripted, the one question asked leads to the invalid-server-certificate
    // failure.
    EXPECT_FALSE(
        fresh.SendHttpRequest(nullptr, "https://" + server->Address(), error, "", "", "", false, "echo"));
    EXPECT_EQ(error, "连接服务器失败，无效的服务端证书！");
    EXPECT_EQ(prompts.CertificateQuestions().size(), 1u);
}

TEST_F(HTTPTest, DoubtfulServerCertificateAsksEveryRequest) {
    auto server = TlsServer("selfsigned");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    const std::string address = "https://" + server->Address();

    EXPECT_FALSE(Send(address, "echo"));
    EXPECT_EQ(error, "连接服务器失败，无效的服务端证书！");
    ASSERT_EQ(prompts.CertificateQuestions().size(), 1u);
    // Each question starts with the host and "|", followed by a description of the problem.
    EXPECT_EQ(prompts.CertificateQuestions()[0].rfind("127.0.0.1|", 0), 0u)
        << prompts.CertificateQuestions()[0];
    EXPECT_GT(prompts.CertificateQuestions()[0].size(), 12u); // with the problem described

    // The scripted true accepts the doubtful certificate for the next question only.
    prompts.CertificateAnswers = {true};
    ASSERT_TRUE(Send(address, "echo")) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).path, "/echo");
    EXPECT_EQ(prompts.CertificateQuestions().size(), 2u);

    // Accepting holds for that request only.
    EXPECT_FALSE(Send(address, "echo"));
    EXPECT_EQ(error, "连接服务器失败，无效的服务端证书！");
    EXPECT_EQ(prompts.CertificateQuestions().size(), 3u);
    // Questions go through prompts, so no dialog is shown.
    EXPECT_EQ(dialogs.Count(), 0u);
}

TEST_F(HTTPTest, ClientCertificateDemand) {
    // The server trusts both CAs at the TLS level but lets only the test CA's clients in.
    auto server = TlsServer("server", "both-ca.pem", "Brindle Test CA");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    const std::string address = "https://" + server->Address();

    int asked = 0;
    struct {
        // Returning false means the store holds no certificate. Returning true with an empty
        // certificate means the user cancelled.
        std::optional<std::string> certificate; // nullopt: the store holds none; "": cancelled
        bool ok;
        std::string text;
    } cases[] = {
        {std::nullopt, false, "连接服务器失败，未发现有效的客户端证书！"},
        {"", false, "连接服务器失败，未选择有效的客户端证书！"},
        {"foreign-client", false, "连接服务器失败，无效的客户端证书！"}, // answered 403
        {"client", true, ""},
    };
    for (const auto& c : cases) {
        // A new client for each case, so no earlier choice carries over.
        TdsHTTP client;
        client.ClientCertificateSource = [&](const TCertsFilter& filter, TdsCertificate& chosen) {
            ++asked;
            // The source is called with its filter disabled for this demand.
            EXPECT_FALSE(filter.Enabled);
            chosen = c.certificate && !c.certificate->empty() ? CertificateFromFiles(*c.certificate)
                                                              : TdsCertificate();
            return c.certificate.has_value();
        };
        asked = 0;
        std::string text;
        EXPECT_EQ(client.SendHttpRequest(nullptr, address, text, "", "", "", false, "echo"), c.ok)
            << c.certificate.value_or("<none>");
        EXPECT_EQ(text, c.text) << c.certificate.value_or("<none>");
        // Each request asks the source exactly once, whatever the outcome.
        EXPECT_EQ(asked, 1);
        if (c.ok) {
            EXPECT_EQ(ParseEcho(client.ResponseText()).clientSubject, "Test Client");
        }
    }
    EXPECT_TRUE(prompts.CertificateQuestions().empty());
    EXPECT_EQ(dialogs.Count(), 0u);
}

TEST_F(HTTPTest, AcceptedServerDoubtThenClientCertificateChosenOnce) {
    // A self-signed server that also demands a client from the test CA, with no trust store set,
    // so the server certificate is doubtful.
    auto server = TlsServer("selfsigned", "ca.pem");
    int asked = 0;
    http.ClientCertificateSource = [&](const TCertsFilter&, TdsCertificate& chosen) {
        ++asked;
        chosen = CertificateFromFiles("client");
        return true;
    };
    prompts.CertificateAnswers = {true};
    ASSERT_TRUE(Send("https://" + server->Address(), "echo")) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).clientSubject, "Test Client");
    // The doubt is asked once and accepted, then the client certificate is chosen once, and the
    // same request goes through.
    EXPECT_EQ(prompts.CertificateQuestions().size(), 1u);
    EXPECT_EQ(asked, 1);
}

TEST_F(HTTPTest, ClientCertificateRefusedInTheHandshake) {
    // Only the test CA's clients get through the handshake at all.
    auto server = TlsServer("server", "ca.pem");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    // The server's handshake accepts only the test CA's clients, so a foreign one fails at the TLS
    // level with the same text as a 403.
    http.ClientCertificateSource = [](const TCertsFilter&, TdsCertificate& chosen) {
        chosen = CertificateFromFiles("foreign-client");
        return true;
    };
    EXPECT_FALSE(Send("https://" + server->Address(), "echo"));
    EXPECT_EQ(error, "连接服务器失败，无效的客户端证书！");

    // A certificate without its key cannot be presented.
    TdsHTTP keyless;
    keyless.ClientCertificateSource = [](const TCertsFilter&, TdsCertificate& chosen) {
        chosen = CertificateFromFiles("client");
        // With the key removed the certificate cannot be presented, and the request fails with the
        // same message.
        chosen.PrivateKeyDER.clear();
        return true;
    };
    EXPECT_FALSE(
        keyless.SendHttpRequest(nullptr, "https://" + server->Address(), error, "", "", "", false, "x"));
    EXPECT_EQ(error, "连接服务器失败，无效的客户端证书！");
}

TEST_F(HTTPTest, ProxyAuthentication) {
    TTestServerProcess target{{}};
    TTestServerProcess proxy{{"--proxy", "agent:s3cret"}};
    const std::string proxyUrl = "http://" + proxy.Address();
    // Requests to the target go through the proxy named in http_proxy, and the proxy demands the
    // login agent:s3cret.
    env.Set("http_proxy", proxyUrl.c_str());

    EXPECT_FALSE(Send(target.Address(), "echo"));
    EXPECT_EQ(error, kCannotConnect);
    // With no login scripted, the one question ends the request as a connection failure. The
    // question shows the proxy URL followed by an empty user name.
    EXPECT_EQ(prompts.ProxyQuestions(), (std::vector<std::string>{proxyUrl + "|"}));

    // A wrong password first: the proxy asks again, the second login gets through.
    prompts.Logins = {{true, "agent", "wrong"}, {true, "agent", "s3cret"}};
    ASSERT_TRUE(Send(target.Address(), "echo", "", "payload", true)) << error;
    TEcho e = ParseEcho(http.ResponseText());
    EXPECT_EQ(e.Header("Via"), "1.1 brindle-test-proxy");
    EXPECT_EQ(e.body, "7061796c6f6164");
    EXPECT_EQ(prompts.ProxyQuestions().size(), 3u);
    // The repeat question carries the user name tried before.
    EXPECT_EQ(prompts.ProxyQuestions()[2], proxyUrl + "|agent");

    // The login holds for the client's next requests.
    ASSERT_TRUE(Send(target.Address(), "echo")) << error;
    // No new question: the accepted login is reused by the same client.
    EXPECT_EQ(prompts.ProxyQuestions().size(), 3u);
}

TEST_F(HTTPTest, ProxyAuthenticationForHttpsTunnel) {
    auto server = TlsServer("server");
    TTestServerProcess proxy{{"--proxy", "agent:s3cret"}};
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    // An HTTPS target is reached through the proxy in https_proxy, so the login must work for the
    // tunnel too.
    env.Set("https_proxy", ("http://" + proxy.Address()).c_str());
    prompts.Logins = {{true, "agent", "s3cret"}};
    ASSERT_TRUE(Send("https://" + server->Address(), "echo")) << error;
    EXPECT_EQ(ParseEcho(http.ResponseText()).path, "/echo");
    EXPECT_EQ(prompts.ProxyQuestions().size(), 1u);
}

// The same demand answered by the user's certificate store: one certificate goes without a dialog,
// several open the chooser.
TEST_F(HTTPTest, ClientCertificateFromTheStore) {
    // The same server as in ClientCertificateDemand, but no ClientCertificateSource is set here,
    // so the client certificate comes from the temporary store.
    auto server = TlsServer("server", "both-ca.pem", "Brindle Test CA");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    const std::string address = "https://" + server->Address();
    TTempCertStore store;
    TScriptedCertPrompts certPrompts;
    // Exports a PEM certificate and its key to a PKCS#12 file with password "pw" through the
    // openssl command line. The command must exit with 0.
    auto pfx = [](const std::string& name) {
        std::string file = Certs() + name + ".pfx";
        EXPECT_EQ(RunCommand("openssl pkcs12 -export -in " + Certs() + name + ".pem -inkey " + Certs() +
                             name + ".key -passout pass:pw -out " + file),
                  0);
        return file;
    };

    // Empty store: the request fails at once, no chooser.
    EXPECT_FALSE(Send(address, "echo"));
    EXPECT_EQ(error, "连接服务器失败，未发现有效的客户端证书！");
    EXPECT_TRUE(certPrompts.Choosers.empty());

    TdsCAPICOM capicom;
    // With exactly one certificate in the store it is used without opening the chooser.
    ASSERT_TRUE(capicom.ImportCertificate(pfx("client"), "pw"));
    TdsHTTP one;
    ASSERT_TRUE(one.SendHttpRequest(nullptr, address, error, "", "", "", false, "echo")) << error;
    EXPECT_EQ(ParseEcho(one.ResponseText()).clientSubject, "Test Client");
    EXPECT_TRUE(certPrompts.Choosers.empty());

    ASSERT_TRUE(capicom.ImportCertificate(pfx("foreign-client"), "pw"));
    // After these imports the store holds three certificates, and the chooser lists all three.
    ASSERT_TRUE(capicom.ImportCertificate(Certs() + "server.der", ""));
    TdsHTTP three;
    // With no choice scripted the chooser is left without a choice, and the request fails with the
    // not-selected message.
    EXPECT_FALSE(three.SendHttpRequest(nullptr, address, error, "", "", "", false, "echo"));
    EXPECT_EQ(error, "连接服务器失败，未选择有效的客户端证书！");
    ASSERT_EQ(certPrompts.Choosers.size(), 1u);
    EXPECT_EQ(certPrompts.Choosers[0].size(), 3u);

    // Chosen from the three: the first row, the test CA's client.
    certPrompts.ChooseNext(0);
    TdsHTTP chosen;
    EXPECT_TRUE(chosen.SendHttpRequest(nullptr, address, error, "", "", "", false, "echo")) << error;
    EXPECT_EQ(certPrompts.Choosers.size(), 2u);
    EXPECT_TRUE(prompts.CertificateQuestions().empty());
}

// The certificate choice is the user's time, not the server's: a choice slower than the time limit still
// gets the request through, and the busy indicator steps aside while the chooser is up.
TEST_F(HTTPTest, ClientCertificateChoiceIsNotCountedAgainstTheTimeLimit) {
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    // With TLS 1.2 the handshake still waits for the server after the choice; with 1.3 it does not.
    for (bool tls12 : {true, false}) {
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "TLS 1.3");
        std::vector<std::string> args = {"--cert",      Certs() + "server.pem",
                                         "--key",       Certs() + "server.key",
                                         "--client-ca", Certs() + "ca.pem"};
        if (tls12)
            args.push_back("--tls12");
        TTestServerProcess server{args};
        TSilentBusyForm busy;
        bool loweredWhileChoosing = false;
        TdsHTTP client;
        // A one-second limit against a 2500 ms choice: the request succeeds only if the choice is
        // not counted.
        client.Timeout = 1000;
        client.ClientCertificateSource = [&](const TCertsFilter&, TdsCertificate& chosen) {
            // Records, while the chooser is up, whether the busy indicator has stepped aside.
            loweredWhileChoosing = busy.Lowered();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // a person choosing
            chosen = CertificateFromFiles("client");
            return true;
        };
        {
            // The busy indicator runs for this block. Inside it, after the request, it must be
            // showing again and no longer lowered.
            TdsBusyScope scope = busy.StartBusy(nullptr, 2, false, 0, "正在与主服务器通讯");
            ASSERT_TRUE(client.SendHttpRequest(nullptr, "https://" + server.Address(), error, "", "", "",
                                               false, "echo"))
                << error;
            EXPECT_TRUE(busy.Showing());
            EXPECT_FALSE(busy.Lowered());
        }
        EXPECT_TRUE(loweredWhileChoosing);
        EXPECT_EQ(ParseEcho(client.ResponseText()).clientSubject, "Test Client");
    }
}

// Code of ours that throws while a request runs (the certificate source, the front end's message
// processing) ends that request with the exception, thrown from SendHttpRequest once the transport is
// out of the way; the busy indicator around it stops and the same client sends the next request.
TEST_F(HTTPTest, ExceptionDuringARequestLeavesTheClientUsable) {
    auto server = TlsServer("server", "ca.pem");
    env.Set("SSL_CERT_FILE", (Certs() + "ca.pem").c_str());
    const std::string address = "https://" + server->Address();
    // A source that presents the test CA's client, put back after each throw so that the follow-up
    // request succeeds.
    auto present = [](const TCertsFilter&, TdsCertificate& chosen) {
        chosen = CertificateFromFiles("client");
        return true;
    };
    TSilentBusyForm busy;
    // Runs one request under a busy scope and expects the given runtime_error to come out of Send.
    // Reaching the next line after Send counts as a failure. Afterwards the indicator must be gone
    // and the same client must finish a normal request.
    auto expectThrown = [&](const char* what) {
        try {
            TdsBusyScope scope = busy.StartBusy(nullptr, 2, false, 0, "正在与主服务器通讯");
            int calls = 0;
            // Only the "window gone" case throws from message processing; the other throws from
            // the certificate source.
            const bool inMessages = std::string(what) == "window gone";
            if (inMessages)
                app.OnProcessMessages = [&] {
                    // The first round comes before the send; the second while the slow answer is awaited.
                    if (++calls == 2)
                        throw std::runtime_error("window gone");
                };
            // The slow answer keeps the connection open long enough for the second round of
            // message processing to happen while waiting.
            Send(address, inMessages ? "slow?ms=300" : "echo");
            ADD_FAILURE() << "no exception, " << error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), what);
        }
        // Cleared before the follow-up request so that it does not throw again.
        app.OnProcessMessages = nullptr;
        EXPECT_FALSE(busy.Showing());
        http.ClientCertificateSource = present;
        ASSERT_TRUE(Send(address, "echo")) << error;
        EXPECT_EQ(ParseEcho(http.ResponseText()).clientSubject, "Test Client");
    };

    // This source throws, which ends the first request during the handshake; the second case then
    // runs with the working source set by the first.
    http.ClientCertificateSource = [](const TCertsFilter&, TdsCertificate&) -> bool {
        throw std::runtime_error("certificate store unreadable");
    };
    expectThrown("certificate store unreadable");
    // Now with the connection open.
    expectThrown("window gone");
}
