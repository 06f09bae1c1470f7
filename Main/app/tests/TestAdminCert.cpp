/*
 * Runs the brindle-admin cert command as a child process against a temporary certificate store and
 * checks its output, exit codes and the DefaultCert.dat file under the --base folder. Q quotes
 * paths for the shell, Admin merges stderr into the captured text, and Lines splits that text for
 * exact comparisons. The first test walks import, list, default and remove in order, each step
 * relying on the state the previous one left. The second test checks that malformed argument lists
 * exit 2 with the usage text.
 */
#include "UCertTestSupport.h"
#include "UTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Single quotes keep a temporary path with spaces as one shell argument.
std::string Q(const std::string& text) {
    return "'" + text + "'";
}

// "2>&1" puts error messages into out, so failure reasons are found with out.find.
int Admin(const std::string& args, std::string* out = nullptr) {
    return RunCommand(std::string(BRINDLE_ADMIN) + " cert " + args + " 2>&1", out);
}

// A trailing newline adds no empty last line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps the
// empty middle line and "" gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace

TEST(AdminCert, ImportListDefaultRemove) {
    TTempCertStore home;
    TTempFolder files;
    TTempFolder base;
    TTestCertificates ca(files.Path());
    TTestCert a = ca.Make("a", "/CN=张三", "");
    TTestCert b = ca.Make("b", "/CN=B", "pw");

    std::string out;
    ASSERT_EQ(Admin("import " + Q(a.CerDer), &out), 0) << out;
    EXPECT_EQ(out, a.Thumbprint + "\t张三\n");
    WriteFileBytes(files / "pw.txt", "pw\n");
    WriteFileBytes(files / "wrong.txt", "wrong\n");
    // The password reaches the command on standard input through the shell redirect, not as an
    // argument.
    ASSERT_EQ(Admin("import " + Q(b.PfxLegacy) + " --password <" + Q(files / "pw.txt"), &out), 0) << out;
    EXPECT_EQ(out, b.Thumbprint + "\tB\twith private key\n");

    EXPECT_EQ(Admin("import " + Q(b.Pfx) + " --password-file " + Q(files / "wrong.txt"), &out), 1);
    EXPECT_NE(out.find("私钥密码不正确"), std::string::npos) << out;

    ASSERT_EQ(Admin("list --base " + Q(base.Path()), &out), 0) << out;
    // Columns are thumbprint, subject, issuer, valid from, valid to and a last column that stays
    // empty while no default is set.
    EXPECT_EQ(Lines(out),
              (std::vector<std::string>{
                  a.Thumbprint + "\t张三\tBrindle Test CA\t" + a.NotBefore + "\t" + a.NotAfter + "\t",
                  b.Thumbprint + "\tB\tBrindle Test CA\t" + b.NotBefore + "\t" + b.NotAfter + "\t"}));

    // The default is written as the manager writes it and listed with "*".
    std::string lower = b.Thumbprint;
    for (auto& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The thumbprint is typed in lower case, yet the file must hold the form list prints.
    ASSERT_EQ(Admin("default " + lower + " --base " + Q(base.Path()), &out), 0) << out;
    EXPECT_EQ(ReadFileBytes(base / "DefaultCert.dat"), b.Thumbprint);
    ASSERT_EQ(Admin("list --base " + Q(base.Path()), &out), 0);
    ASSERT_EQ(Lines(out).size(), 2u);
    EXPECT_EQ(Lines(out)[0].back(), '\t');
    // The default row ends in "\t*" and the other row in an empty last column.
    EXPECT_EQ(Lines(out)[1].substr(Lines(out)[1].size() - 2), "\t*");
    ASSERT_EQ(Admin("list --json --base " + Q(base.Path()), &out), 0) << out;
    nlohmann::json list = nlohmann::json::parse(out);
    ASSERT_EQ(list["data"]["rows"].size(), 2u) << out;
    EXPECT_EQ(list["data"]["rows"][1]["thumbprint"], b.Thumbprint);
    EXPECT_EQ(list["data"]["rows"][1]["subject"], "B");
    EXPECT_EQ(list["data"]["rows"][1]["validTo"], b.NotAfter);
    EXPECT_EQ(list["data"]["rows"][0]["default"], false);
    EXPECT_EQ(list["data"]["rows"][1]["default"], true);

    // Removing another certificate keeps the default; removing the default empties the file.
    ASSERT_EQ(Admin("remove " + a.Thumbprint + " --base " + Q(base.Path()), &out), 0) << out;
    EXPECT_EQ(ReadFileBytes(base / "DefaultCert.dat"), b.Thumbprint);
    ASSERT_EQ(Admin("remove " + b.Thumbprint + " --base " + Q(base.Path()), &out), 0) << out;
    EXPECT_TRUE(std::filesystem::exists(base / "DefaultCert.dat"));
    // Removing the default keeps DefaultCert.dat but leaves it empty.
    EXPECT_EQ(ReadFileBytes(base / "DefaultCert.dat"), "");
    ASSERT_EQ(Admin("list", &out), 0);
    EXPECT_EQ(out, "");

    // Failures: exit 1 with a reason, nothing changed.
    EXPECT_EQ(Admin("remove " + b.Thumbprint, &out), 1);
    EXPECT_NE(out.find("no certificate"), std::string::npos) << out;
    EXPECT_EQ(Admin("default " + a.Thumbprint + " --base " + Q(base.Path()), &out), 1);
    EXPECT_EQ(ReadFileBytes(base / "DefaultCert.dat"), "");
    // A --base folder that does not exist exits 6, not 1.
    EXPECT_EQ(Admin("list --base " + Q(base / "missing"), &out), 6);
}

TEST(AdminCert, UsageErrorsExitTwo) {
    TTempCertStore home;
    for (const char* args : {"", "nothing", "list extra", "import", "import a.cer --base x", "remove",
                             "default ABCD", "list --base", "list --colour red", "remove A B"}) {
        std::string out;
        // Every case must exit 2 and print the usage line.
        EXPECT_EQ(Admin(args, &out), 2) << args;
        EXPECT_NE(out.find("usage: brindle-admin cert"), std::string::npos) << out;
    }
}
