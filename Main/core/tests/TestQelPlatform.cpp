// The platform protocol's answers: the envelope, the upload and the three downloads with their packages.
#include "UPlatformTestBase.h"
#include "UdsEncoding.h"

#include "SysLog.h"
#include "USetSystemBiz.h"
#include "UdsDialogs.h"

#include <algorithm>
#include <filesystem>

// Fixture built on a canned server: each operation answers with its listed texts in turn.
class QelPlatform : public TPlatformTest {
protected:
    // Replaced on each Use call; it records every request it receives.
    std::unique_ptr<TCannedServer> server;
    // Starts a server with the given answers and points the client's main server at it.
    void Use(const std::map<std::string, std::vector<std::string>>& answers) {
        server = Serve(answers);
        Platform().SetMainServer(server->Address());
    }
    // A zip package of the named files (name -> content), as Base64.
    std::string Package(const std::map<std::string, std::string>& files) {
        // Each package gets its own numbered folder, so files from earlier packages never end up
        // in a later zip.
        std::string folder = temp / ("pkg" + std::to_string(++packages_) + "/");
        TdsIOUtils::ForceFolders(folder);
        std::vector<std::string> paths;
        // The map iterates in name order, so the files are zipped sorted by name.
        for (const auto& [name, content] : files) {
            WriteFileBytes(folder + name, content);
            paths.push_back(folder + name);
        }
        // A failed zip is reported, but the test goes on.
        EXPECT_TRUE(TdsIOUtils::ZipFiles(paths, folder + "p.zip"));
        return TdsIOUtils::Base64Encode(ReadFileBytes(folder + "p.zip"));
    }
    // A finished answer: state 2, error code 0, the server's file name, and the Base64 package in
    // ATTESTRESULT, all passed through Answer.
    static std::string Done(const std::string& fileName, const std::string& package) {
        return Answer("<STATE>2</STATE><ERRCODE>0</ERRCODE><ERRINFO/><FILENAME>" + fileName +
                      "</FILENAME><ATTESTRESULT>" + package + "</ATTESTRESULT>");
    }
    int packages_ = 0;
};

// The answers, in order: a full lower-case envelope; a refusal with result value 1 and a message;
// text that is not XML; an envelope with no result value; an answer with Status but no WaitTime.
TEST_F(QelPlatform, AnswerEnvelope) {
    Use({{"status.do",
          {"<root><response><result><resultvalue>0</resultvalue></result><data><Status>1</Status>"
           "<WaitTime>30</WaitTime></data></response></root>",
           Answer("", "1", "纳税人密码错误"), "not xml <", "<ROOT><RESPONSE><DATA/></RESPONSE></ROOT>",
           Answer("<Status>1</Status>")}}});
    bool isBusy = false;
    int wait = 0;
    // Lower-case markup is accepted.
    ASSERT_TRUE(Platform().GetStatus(nullptr, isBusy, wait)) << dialogs.Transcript();
    EXPECT_TRUE(isBusy);
    EXPECT_EQ(wait, 30);
    EXPECT_EQ(dialogs.Count(), 0u);

    // A refusal shows the server's message and logs it.
    std::string logFile = TSysLog().FileName();
    std::string before;
    TdsIOUtils::TryReadTextFile(logFile, before);
    EXPECT_FALSE(Platform().GetStatus(nullptr, isBusy, wait));
    EXPECT_EQ(dialogs.Transcript(), "[error] 纳税人密码错误\n");
    std::string after = ReadFileBytes(logFile);
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(
        TdsEncoding::AnsiToUtf8(after.substr(before.size())).find("--服务端返回错误信息：纳税人密码错误\r\n"),
        std::string::npos);

    // Unreadable, no result value, a DATA item missing: failures with a message, nothing read.
    for (const char* expected : {"服务器端出现未知异常！", "服务器端出现未知异常！",
                                 "服务器应答不完整，缺少数据项“DATA/WAITTIME”！"}) {
        dialogs.Clear();
        // wait is preset to -7 to show that a failed call leaves it untouched.
        wait = -7;
        EXPECT_FALSE(Platform().GetStatus(nullptr, isBusy, wait));
        EXPECT_EQ(dialogs.Transcript(), "[error] " + std::string(expected) + "\n");
        EXPECT_EQ(wait, -7);
    }
}

TEST_F(QelPlatform, UploadSendsTheFileAndTakesTheAnswer) {
    // The first answer carries the upgrade text 1x, which gives flag 1. The second carries 3,
    // outside 0..2, and the third carries none.
    Use({{"UploadData.do",
          {Answer("<SLXH>A-77</SLXH><UPGRADE>1x</UPGRADE><INFORMSERVER>10.9.8.7:8000</INFORMSERVER>"),
           Answer("<SLXH>A-78</SLXH><UPGRADE>3</UPGRADE>"), Answer("<SLXH>A-79</SLXH>")}}});
    // Bytes whose Base64 holds "+", "/" and "=".
    std::string data = TdsIOUtils::Base64Encode(std::string("\xfb\xff\xbf\x01", 4));
    // These bytes make the Base64 text contain "+", "/" and "=", and the body check below shows
    // that it is sent without escaping.
    ASSERT_NE(data.find_first_of("+/="), std::string::npos);
    int flag = -1;
    std::string slxh;
    ASSERT_TRUE(
        Platform().UploadData(nullptr, "/some/folder/BS201.dat", flag, slxh, "BS201", "0", "", "", data, 4))
        << dialogs.Transcript();
    EXPECT_EQ(slxh, "A-77");
    EXPECT_EQ(flag, 1);
    // INFORMSERVER becomes the notice server and is also saved to the configuration under
    // Network/InformServer.
    EXPECT_EQ(Platform().NoticeServer, "10.9.8.7:8000");
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "InformServer"), "10.9.8.7:8000");

    auto r = server->Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Body, "FILEDATA=" + data);
    // The headers from LENGTH on are pinned. FILENAME keeps only the name part of the uploaded
    // path.
    auto length = std::find(r[0].Headers.begin(), r[0].Headers.end(), "LENGTH: 4");
    ASSERT_GE(std::distance(length, r[0].Headers.end()), 7);
    std::vector<std::string> tail(length, length + 7);
    EXPECT_EQ(tail, (std::vector<std::string>{"LENGTH: 4", "FILENAME: BS201.dat", "ICCODE: NULL",
                                              "EXTCODE: NULL", "EXTNUM: 0", "STEPID: BS201", "SLXH: NULL"}));

    // An upgrade flag outside 0..2, or none at all, fails the upload; the serial number stays.
    for (int i = 0; i < 2; ++i) {
        dialogs.Clear();
        EXPECT_FALSE(Platform().UploadData(nullptr, "a.dat", flag, slxh, "BS202", "0", "", "", data, 4));
        EXPECT_EQ(dialogs.Transcript(), "[error] 服务器处理异常，无效的升级标识！\n");
        // A failed upload leaves the held serial number as it was.
        EXPECT_EQ(slxh, "A-77");
    }
    // The second request sends the held A-77 as SLXH.
    EXPECT_EQ(server->Requests()[1].Value("SLXH"), "A-77");
}

// The acceptance number goes back in later headers and into the records: anything but a plain token is a
// malformed answer, and the number held stays.
TEST_F(QelPlatform, AcceptanceNumberMustBeAPlainToken) {
    // The rejected values are: empty, an inner space, encoded CR LF followed by header text, an
    // encoded LF, non-ASCII text, ";" and "/".
    const std::string bad[] = {"", "A 77", "A-77&#13;&#10;PASSWORD: x", "A-77&#10;X", "甲-1", "A;77", "A/77"};
    std::vector<std::string> answers;
    for (const std::string& s : bad)
        answers.push_back(Answer("<SLXH>" + s + "</SLXH><UPGRADE>0</UPGRADE>"));
    // The last answer is accepted: its surrounding spaces are trimmed, and Z_9-a with letters,
    // digits, underscore and hyphen passes.
    answers.push_back(Answer("<SLXH> Z_9-a </SLXH><UPGRADE>0</UPGRADE>"));
    Use({{"UploadData.do", answers}});
    const std::string data = TdsIOUtils::Base64Encode("abcd");
    int flag = -1;
    // Preset so the loop can show that the held number survives every rejected answer.
    std::string slxh = "S-1";
    for (const std::string& s : bad) {
        // Labels any failure with the value being tested.
        SCOPED_TRACE(s);
        dialogs.Clear();
        EXPECT_FALSE(Platform().UploadData(nullptr, "a.dat", flag, slxh, "BS202", "0", "", "", data, 4));
        EXPECT_EQ(dialogs.Transcript(), "[error] 服务器应答的数据项“DATA/SLXH”格式不正确！\n");
        EXPECT_EQ(slxh, "S-1");
    }
    ASSERT_TRUE(Platform().UploadData(nullptr, "a.dat", flag, slxh, "BS202", "0", "", "", data, 4))
        << dialogs.Transcript();
    EXPECT_EQ(slxh, "Z_9-a");
}

// A server message with line breaks and control characters stays one entry of the system log.
TEST_F(QelPlatform, ServerTextCannotForgeSystemLogLines) {
    // The message carries character references for CR, LF and tab, followed by text shaped like a
    // further log entry.
    Use({{"status.do", {Answer("", "1", "密码错误&#13;&#10;2026-01-01 00:00:00--伪造的记录&#9;尾")}}});
    std::string logFile = TSysLog().FileName();
    std::string before;
    TdsIOUtils::TryReadTextFile(logFile, before);
    bool isBusy = false;
    int wait = 0;
    EXPECT_FALSE(Platform().GetStatus(nullptr, isBusy, wait));
    const std::string added = TdsEncoding::AnsiToUtf8(ReadFileBytes(logFile).substr(before.size()));
    // substr(19) skips the entry's 19-character time stamp. CR, LF and tab are written as \r, \n
    // and \t, so only one real line ending remains.
    EXPECT_EQ(added.substr(19),
              "--服务端返回错误信息：密码错误\\r\\n2026-01-01 00:00:00--伪造的记录\\t尾\r\n");
    // The console's one line does not pass the terminal's escape character either.
    EXPECT_EQ(dialogs.Count(), 1u);
    // OneLine turns ESC into \x1B and CR LF into \n, and keeps tab.
    EXPECT_EQ(TdsConsoleDialogs::OneLine("a\x1b[2Jb\r\nc\td"), "a\\x1B[2Jb\\nc\td");
}

TEST_F(QelPlatform, DownloadStates) {
    // The answers, in order: states 0 and 1 mean pending; state 7 is unknown; state 2 with error
    // 12 keeps its format marks literally; a blank file name; an empty package; a package that
    // fails to unpack; and lastly an answer with no STATE.
    Use({{"DownloadData.do",
          {Answer("<STATE>0</STATE>"), Answer("<STATE>1</STATE>"), Answer("<STATE>7</STATE>"),
           Answer("<STATE>2</STATE><ERRCODE>12</ERRCODE><ERRINFO>税号 %s 不符 %d</ERRINFO>"),
           Answer("<STATE>2</STATE><ERRCODE>0</ERRCODE><FILENAME> </FILENAME>"),
           Answer("<STATE>2</STATE><ERRCODE>0</ERRCODE><FILENAME>p.dat</FILENAME><ATTESTRESULT/>"),
           Answer("<STATE>2</STATE><ERRCODE>0</ERRCODE><FILENAME>p.dat</FILENAME><ATTESTRESULT>QUJD"
                  "</ATTESTRESULT>"),
           Answer("<ERRCODE>0</ERRCODE>")}}});
    // Each of these seven returns true with failed false, and reports its outcome only in the
    // result text.
    for (const char* expected :
         {"RETRY;上传的数据正在待处理状态！", "RETRY;上传的数据正在处理中！",
          "ERROR;常规报税出错（上传的受理序号错误！）", "ERROR;常规报税出错（#12 税号 %s 不符 %d）",
          "ERROR;常规报税出错（受理序号为“S-1”的数据包为空！）",
          "ERROR;常规报税出错（受理序号为“S-1”的数据包中无数据！）",
          "ERROR;常规报税出错（受理序号为“S-1”的数据包解压缩失败！）"}) {
        bool failed = true;
        std::string result;
        EXPECT_TRUE(Platform().DownloadData(nullptr, "S-1", failed, result, "BS202")) << dialogs.Transcript();
        EXPECT_FALSE(failed);
        EXPECT_EQ(result, std::string(expected));
    }
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    bool failed = true;
    std::string result;
    // A missing STATE returns false with a dialog, but failed stays false because the request
    // itself got an answer.
    EXPECT_FALSE(Platform().DownloadData(nullptr, "S-1", failed, result, "BS202"));
    EXPECT_FALSE(failed);
    EXPECT_EQ(dialogs.Transcript(), "[error] 服务器应答不完整，缺少数据项“DATA/STATE”！\n");
    auto r = server->Requests();
    // The download request carries the serial number and the step.
    EXPECT_EQ(r[0].Value("SLXH"), "S-1");
    EXPECT_EQ(r[0].Value("STEPID"), "BS202");

    // No answer at all is a failed request.
    Platform().SetMainServer("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    // With no server listening, the call fails and failed is set to true.
    EXPECT_FALSE(Platform().DownloadData(nullptr, "S-1", failed, result, "BS202"));
    EXPECT_TRUE(failed);
}

TEST_F(QelPlatform, PackagesGiveTheChosenFile) {
    // The card package also holds a readme, and the clear package also holds other.txt, so the
    // tests show which file is chosen.
    std::string cardPackage = Package({{"a_readme.txt", "r"}, {"X_KDR_Card_0001.dat", "card"}});
    std::string clearPackage = Package({{"C_KDR.dat", "clear"}, {"other.txt", "o"}});
    std::string resultPackage = Package({{"result.xml", "<r/>"}});
    std::string wrongPackage = Package({{"nothing.txt", "n"}});
    // An entry that would leave the folder it is unpacked into.
    std::string evilFolder = temp / "evil/";
    TdsIOUtils::ForceFolders(evilFolder);
    // python3 writes a zip whose single entry name climbs out of the folder with "../".
    ASSERT_EQ(RunCommand("cd '" + evilFolder +
                         "' && python3 -c \"import zipfile; z=zipfile.ZipFile('e.zip','w'); "
                         "z.writestr('../escaped_KDR_Card_1.dat','x'); z.close()\""),
              0);
    std::string evilPackage = TdsIOUtils::Base64Encode(ReadFileBytes(evilFolder + "e.zip"));
    // The first file name carries backslashed ".." parts. The second package holds no wanted file.
    // The third holds the climbing entry. The clear query answers once normally and once with an
    // empty package.
    Use({{"DownloadData.do",
          {Done("..\\..\\pkg.dat", cardPackage), Done("pkg.dat", wrongPackage),
           Done("pkg.dat", evilPackage)}},
         {"getLastClearICInfo.do", {Done("clear.pkg", clearPackage), Done("clear.pkg", "")}},
         {"DownloadBSData.do", {Done("bs.pkg", resultPackage)}}});
    std::string tempFolder = Global->PathInfo->GetTempFolder();
    std::string taxpayerTemp = Global->PathInfo->GetTaxpayerTempFolder();

    bool failed = true;
    std::string result;
    // The chosen card file is unpacked into the temporary folder, and its path is the result.
    ASSERT_TRUE(Platform().DownloadData(nullptr, "S-2", failed, result, "BS202"));
    EXPECT_EQ(result, tempFolder + "X_KDR_Card_0001.dat");
    EXPECT_EQ(ReadFileBytes(result), "card");
    // The server's file name is kept inside the temporary folder; the package stays there.
    EXPECT_TRUE(TdsIOUtils::FileExists(tempFolder + "pkg.zip"));
    EXPECT_FALSE(TdsIOUtils::FileExists(temp / "base/pkg.zip"));

    ASSERT_TRUE(Platform().DownloadData(nullptr, "S-2", failed, result, "BS202"));
    EXPECT_EQ(result, "ERROR;常规报税出错（受理序号为“S-2”的数据包中没有所需的文件！）");
    ASSERT_TRUE(Platform().DownloadData(nullptr, "S-2", failed, result, "BS202"));
    EXPECT_EQ(result, "ERROR;常规报税出错（受理序号为“S-2”的数据包解压缩失败！）");
    // The climbing entry fails the unpack and is never written into the taxpayer folder.
    EXPECT_FALSE(TdsIOUtils::FileExists(Global->PathInfo->GetTaxpayerFolder() + "escaped_KDR_Card_1.dat"));

    ASSERT_TRUE(Platform().GetLastClearICInfo(nullptr, "QK202", failed, result));
    EXPECT_EQ(result, tempFolder + "C_KDR.dat");
    ASSERT_TRUE(Platform().GetLastClearICInfo(nullptr, "QK202", failed, result));
    // An empty clear package reports no data, and this message names no serial number.
    EXPECT_EQ(result, "ERROR;常规报税出错（数据包中无数据！）");

    // The result query empties the taxpayer's temporary folder and drops the package.
    WriteFileBytes(taxpayerTemp + "aaa_left_over.txt", "old");
    ASSERT_TRUE(Platform().DownloadBSData(nullptr, "S-3", result)) << dialogs.Transcript();
    EXPECT_EQ(result, tempFolder + "result.xml");
    EXPECT_EQ(ReadFileBytes(result), "<r/>");
    EXPECT_FALSE(TdsIOUtils::FileExists(taxpayerTemp + "aaa_left_over.txt"));
    EXPECT_FALSE(TdsIOUtils::FileExists(tempFolder + "bs.zip"));
    // Every request reached the main server, so only its busy text appears.
    EXPECT_EQ(busy->Texts, (std::vector<std::string>{"正在与主服务器通讯, 请稍候..."}));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
}

// A package wrapped at 76 columns, with LF (as the XML reader hands CR LF over) or a bare CR (given as a
// character reference), is unpacked like an unwrapped one.
TEST_F(QelPlatform, WrappedPackagesAreDecoded) {
    // 300 bytes make the Base64 package longer than 76 characters, so wrapping really inserts line
    // breaks.
    const std::string content(300, 'c');
    std::string package = Package({{"X_KDR_Card_0002.dat", content}});
    ASSERT_GT(package.size(), 76u);
    // The first answer wraps with LF; the second wraps with CR written as a character reference.
    Use({{"DownloadData.do",
          {Done("lf.dat", WrapLines(package, 76, "\n")), Done("cr.dat", WrapLines(package, 76, "&#13;"))}}});
    for (const char* lineEnd : {"LF", "CR"}) {
        SCOPED_TRACE(lineEnd);
        bool failed = true;
        std::string result;
        // Both wrapped forms unpack to the same file with identical content.
        ASSERT_TRUE(Platform().DownloadData(nullptr, "S-4", failed, result, "BS202")) << dialogs.Transcript();
        EXPECT_EQ(result, Global->PathInfo->GetTempFolder() + "X_KDR_Card_0002.dat");
        EXPECT_EQ(ReadFileBytes(result), content);
    }
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
}

TEST_F(QelPlatform, ComparisonResult) {
    // A verdict of 0 is read and returned like any other value.
    Use({{"GetBDJG.do", {Answer("<BDJG>2</BDJG>"), Answer("<BDJG>0</BDJG>")}}});
    int bdjg = -1;
    ASSERT_TRUE(Platform().GetBDJG(nullptr, "S-4", bdjg));
    EXPECT_EQ(bdjg, 2);
    ASSERT_TRUE(Platform().GetBDJG(nullptr, "S-4", bdjg));
    EXPECT_EQ(bdjg, 0);
    // The comparison request carries the serial number as SLXH.
    EXPECT_EQ(server->Requests()[0].Value("SLXH"), "S-4");
}
