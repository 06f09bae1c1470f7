/*
 * Exercises the path, file, Base64 and zlib helpers of TdsIOUtils with googletest against real
 * files created inside a TTempFolder. The local helpers Listing and ModeOf read results back
 * through plain POSIX calls, so the checks do not rely on the helpers under test. The path tests
 * fix which inputs count as an existing folder. The file tests cover parent folder creation,
 * read-only targets, symbolic links and moves across devices. The codec tests compare against RFC
 * 4648 vectors and a zlib stream written by python3.
 */
#include "UTestSupport.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns a folder's entry names without . and .., so an exact set comparison proves that no stray
// or temporary file remains. A folder that cannot be opened yields an empty set, which an
// emptiness check cannot tell apart from an emptied folder.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

// Keeps only the nine permission bits, so 0640 compares equal whatever the file type bits are. It
// returns 0 when stat fails.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

// Each row gives a path and its expected folder (with a trailing slash, or empty), name and base
// name. The extension is cut at the last dot of the name only, so archive.tar.gz keeps
// archive.tar, and the dot in /a.d/ is not an extension. With true, ExtractBaseName keeps the
// extension, so it must equal the name column.
TEST(IOUtilsPaths, PartsOfNames) {
    struct Case {
        const char* file;
        const char* folder;
        const char* name;
        const char* base;
    } cases[] = {
        {"/base/Temp/KDR_Card_1.vtd", "/base/Temp/", "KDR_Card_1.vtd", "KDR_Card_1"},
        {"archive.tar.gz", "", "archive.tar.gz", "archive.tar"},
        {"/base/dat/", "/base/dat/", "", ""},
        {"/a.d/noext", "/a.d/", "noext", "noext"},
        {"/数据/结果.xml", "/数据/", "结果.xml", "结果"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TdsIOUtils::ExtractFolder(c.file), c.folder) << c.file;
        EXPECT_EQ(TdsIOUtils::ExtractName(c.file), c.name) << c.file;
        EXPECT_EQ(TdsIOUtils::ExtractBaseName(c.file, false), c.base) << c.file;
        EXPECT_EQ(TdsIOUtils::ExtractBaseName(c.file, true), c.name) << c.file;
    }
}

// The slash helpers and DriveRoot only answer for folders that exist. For anything else, including
// a regular file and the empty string, they return an empty string instead of reshaping the text.
TEST(IOUtilsPaths, SlashFormsAndDriveRootNeedAnExistingFolder) {
    TTempFolder tmp;
    const std::string withSlash = tmp.Path();
    // without is the same folder with its final slash removed. parent runs up to and including the
    // slash before the last component; for a folder /x/y/ it is /x/.
    const std::string without = withSlash.substr(0, withSlash.size() - 1);
    const std::string parent = withSlash.substr(0, without.rfind('/') + 1);
    // Creates sub/deeper together with its missing parent, so the DriveRoot checks have existing
    // folders to climb.
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "sub/deeper"));

    EXPECT_EQ(TdsIOUtils::ExcludeSlash(withSlash), without);
    EXPECT_EQ(TdsIOUtils::ExcludeSlash(without), without);
    EXPECT_EQ(TdsIOUtils::IncludeSlash(without), withSlash);
    EXPECT_EQ(TdsIOUtils::IncludeSlash(withSlash), withSlash);
    // The root keeps its single slash both ways, since dropping it would leave an empty path.
    EXPECT_EQ(TdsIOUtils::IncludeSlash("/"), "/");
    EXPECT_EQ(TdsIOUtils::ExcludeSlash("/"), "/");
    // DriveRoot yields the parent folder with a trailing slash, whether or not the input had one:
    // tmp/sub/deeper/ gives tmp/sub/, tmp/sub gives tmp with its slash, and / stays /.
    EXPECT_EQ(TdsIOUtils::DriveRoot(withSlash), parent);
    EXPECT_EQ(TdsIOUtils::DriveRoot(tmp / "sub/deeper/"), tmp / "sub/");
    EXPECT_EQ(TdsIOUtils::DriveRoot(tmp / "sub"), withSlash);
    EXPECT_EQ(TdsIOUtils::DriveRoot("/"), "/");

    WriteFileBytes(tmp / "file", "x");
    // A missing folder in both spellings, a plain file and the empty string are all refused the
    // same way.
    for (const std::string& missing : {tmp / "missing/", tmp / "missing", tmp / "file", std::string()}) {
        EXPECT_EQ(TdsIOUtils::ExcludeSlash(missing), "") << missing;
        EXPECT_EQ(TdsIOUtils::IncludeSlash(missing), "") << missing;
        EXPECT_EQ(TdsIOUtils::DriveRoot(missing), "") << missing;
    }
}

// FileSize reports -1 both for a missing path and for a folder, so -1 alone does not say which,
// while an empty file gives 0.
TEST(IOUtilsFiles, ExistenceAndSize) {
    TTempFolder tmp;
    WriteFileBytes(tmp / "empty", "");
    WriteFileBytes(tmp / "five", "12345");
    EXPECT_EQ(TdsIOUtils::FileSize(tmp / "missing"), -1);
    EXPECT_EQ(TdsIOUtils::FileSize(tmp / "empty"), 0);
    EXPECT_EQ(TdsIOUtils::FileSize(tmp / "five"), 5);
    EXPECT_EQ(TdsIOUtils::FileSize(tmp.Path()), -1);
    EXPECT_TRUE(TdsIOUtils::FileExists(tmp / "empty"));
    EXPECT_FALSE(TdsIOUtils::FileExists(tmp.Path()));
    EXPECT_TRUE(TdsIOUtils::FolderExists(tmp.Path()));
    EXPECT_FALSE(TdsIOUtils::FolderExists(tmp / "five"));
    // ForceFolders fails when a regular file sits where a parent folder should be, and for an
    // empty path.
    EXPECT_FALSE(TdsIOUtils::ForceFolders(tmp / "five/sub"));
    EXPECT_FALSE(TdsIOUtils::ForceFolders(""));
}

// A target ending in a slash is treated as a folder, which is created with its parents; a target
// without one names the file itself.
TEST(IOUtilsFiles, CopyFileTo) {
    TTempFolder tmp;
    const std::string source = tmp / "src/BS_Card.vtd";
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "src"));
    // The explicit length keeps the embedded NUL, so the copy is checked byte for byte and not cut
    // at the first zero.
    WriteFileBytes(source, std::string("card\0script", 11));
    chmod(source.c_str(), 0640);

    // Missing source: nothing is created.
    EXPECT_FALSE(TdsIOUtils::CopyFileTo(tmp / "src/missing.vtd", tmp / "out/"));
    // The missing source is detected before any folder is made, so out must not exist afterwards.
    EXPECT_FALSE(TdsIOUtils::FolderExists(tmp / "out"));

    // A folder target receives the source's name; folders are created with parents; mode kept.
    ASSERT_TRUE(TdsIOUtils::CopyFileTo(source, tmp / "out/a/b/"));
    EXPECT_EQ(ReadFileBytes(tmp / "out/a/b/BS_Card.vtd"), std::string("card\0script", 11));
    EXPECT_EQ(ModeOf(tmp / "out/a/b/BS_Card.vtd"), 0640u);
    // Only whole seconds of the modification time are compared, so the copy must carry the source
    // time over to at least second precision.
    struct stat s1, s2;
    stat(source.c_str(), &s1);
    stat((tmp / "out/a/b/BS_Card.vtd").c_str(), &s2);
    EXPECT_EQ(s1.st_mtim.tv_sec, s2.st_mtim.tv_sec);

    // Onto itself, also under another spelling of the path: success, content intact.
    EXPECT_TRUE(TdsIOUtils::CopyFileTo(source, source));
    // The ./ spelling is a different string for the same file. The content check below shows the
    // source was not truncated by being opened for writing onto itself.
    EXPECT_TRUE(TdsIOUtils::CopyFileTo(source, tmp / "src/./BS_Card.vtd"));
    EXPECT_EQ(ReadFileBytes(source), std::string("card\0script", 11));

    // Over a read-only target: replaced; no temporary file stays behind.
    WriteFileBytes(tmp / "out/ro.vtd", "old and longer content");
    chmod((tmp / "out/ro.vtd").c_str(), 0444);
    ASSERT_TRUE(TdsIOUtils::CopyFileTo(source, tmp / "out/ro.vtd"));
    EXPECT_EQ(ReadFileBytes(tmp / "out/ro.vtd"), std::string("card\0script", 11));
    // Exactly a and ro.vtd must remain, so any temporary name left behind fails this comparison.
    EXPECT_EQ(Listing(tmp / "out"), (std::set<std::string>{"a", "ro.vtd"}));

    // A folder standing where the target goes is not replaced.
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "out/dir"));
    // Without a trailing slash the target names a file. The existing folder of that name is kept,
    // and no side file appears.
    EXPECT_FALSE(TdsIOUtils::CopyFileTo(source, tmp / "out/dir"));
    EXPECT_TRUE(TdsIOUtils::FolderExists(tmp / "out/dir"));
    EXPECT_EQ(Listing(tmp / "out"), (std::set<std::string>{"a", "dir", "ro.vtd"}));
}

// MoveFileTo replaces a read-only target and returns false for a missing source. It returns true
// when source and target are the same path, and treats a trailing slash as a folder to move into,
// creating it.
TEST(IOUtilsFiles, MoveAndDelete) {
    TTempFolder tmp;
    WriteFileBytes(tmp / "KDR1.zip", "archive");
    WriteFileBytes(tmp / "KDR1.dat", "stale");
    chmod((tmp / "KDR1.dat").c_str(), 0444);
    ASSERT_TRUE(TdsIOUtils::MoveFileTo(tmp / "KDR1.zip", tmp / "KDR1.dat"));
    EXPECT_FALSE(TdsIOUtils::FileExists(tmp / "KDR1.zip"));
    EXPECT_EQ(ReadFileBytes(tmp / "KDR1.dat"), "archive");
    EXPECT_FALSE(TdsIOUtils::MoveFileTo(tmp / "KDR1.zip", tmp / "x"));
    EXPECT_TRUE(TdsIOUtils::MoveFileTo(tmp / "KDR1.dat", tmp / "KDR1.dat"));
    ASSERT_TRUE(TdsIOUtils::MoveFileTo(tmp / "KDR1.dat", tmp / "Temp/"));
    EXPECT_EQ(ReadFileBytes(tmp / "Temp/KDR1.dat"), "archive");

    // MoveByCopy creates the missing target folder and removes the source. A second call fails
    // because the source is gone.
    ASSERT_TRUE(TdsIOUtils::MoveByCopy(tmp / "Temp/KDR1.dat", tmp / "other/moved.dat"));
    EXPECT_FALSE(TdsIOUtils::FileExists(tmp / "Temp/KDR1.dat"));
    EXPECT_EQ(ReadFileBytes(tmp / "other/moved.dat"), "archive");
    EXPECT_FALSE(TdsIOUtils::MoveByCopy(tmp / "Temp/KDR1.dat", tmp / "other/again.dat"));

    // Deleting: missing is fine, read-only goes, a folder does not, a link goes without its target.
    EXPECT_TRUE(TdsIOUtils::DeleteFileForced(tmp / "missing"));
    WriteFileBytes(tmp / "ro", "x");
    chmod((tmp / "ro").c_str(), 0444);
    EXPECT_TRUE(TdsIOUtils::DeleteFileForced(tmp / "ro"));
    EXPECT_FALSE(TdsIOUtils::FileExists(tmp / "ro"));
    // tmp/other is a folder holding moved.dat, so DeleteFileForced must refuse it rather than
    // remove it.
    EXPECT_FALSE(TdsIOUtils::DeleteFileForced(tmp / "other"));
    // The link points at moved.dat; deleting the link must leave the target's content readable.
    ASSERT_EQ(symlink((tmp / "other/moved.dat").c_str(), (tmp / "link").c_str()), 0);
    EXPECT_TRUE(TdsIOUtils::DeleteFileForced(tmp / "link"));
    EXPECT_EQ(ReadFileBytes(tmp / "other/moved.dat"), "archive");
}

// Runs only where /dev/shm is on a different device from the temporary folder, so a rename cannot
// move the file and MoveFileTo has to copy it and remove the source.
TEST(IOUtilsFiles, MoveAcrossFileSystemsCopies) {
    TTempFolder tmp;
    struct stat a, b;
    if (stat(tmp.Path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    WriteFileBytes(tmp / "f.dat", "across");
    // The process id keeps parallel runs apart in the shared folder. The file lies outside tmp, so
    // it is unlinked by hand at the end.
    const std::string target = "/dev/shm/brindle-move-" + std::to_string(getpid()) + ".dat";
    ASSERT_TRUE(TdsIOUtils::MoveFileTo(tmp / "f.dat", target));
    EXPECT_FALSE(TdsIOUtils::FileExists(tmp / "f.dat"));
    EXPECT_EQ(ReadFileBytes(target), "across");
    unlink(target.c_str());
}

// ClearFolder must empty Temp of files, subfolders and links while keeping Temp itself. The
// read-only file inside a read-only folder shows that permissions are lifted as needed, and the
// link to keep shows that links are removed without being followed.
TEST(IOUtilsFiles, ClearFolder) {
    TTempFolder tmp;
    // TRecordingDialogs captures message boxes: a successful clear raises none, and a missing
    // folder raises exactly one error box with the exact text checked below.
    TRecordingDialogs dialogs;
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "Temp/sub/deeper"));
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "keep"));
    WriteFileBytes(tmp / "keep/precious", "mine");
    WriteFileBytes(tmp / "Temp/a.vtd", "a");
    WriteFileBytes(tmp / "Temp/sub/deeper/b", "b");
    chmod((tmp / "Temp/sub/deeper/b").c_str(), 0444);
    chmod((tmp / "Temp/sub/deeper").c_str(), 0555);
    ASSERT_EQ(symlink((tmp / "keep").c_str(), (tmp / "Temp/outside").c_str()), 0);

    EXPECT_TRUE(TdsIOUtils::ClearFolder(tmp / "Temp/"));
    EXPECT_TRUE(TdsIOUtils::FolderExists(tmp / "Temp"));
    EXPECT_TRUE(Listing(tmp / "Temp").empty());
    EXPECT_EQ(ReadFileBytes(tmp / "keep/precious"), "mine"); // the link went, not what it pointed at
    EXPECT_EQ(dialogs.Count(), 0u);

    EXPECT_FALSE(TdsIOUtils::ClearFolder(tmp / "missing/"));
    ASSERT_EQ(dialogs.Count(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].kind, "error");
    EXPECT_EQ(dialogs.Boxes()[0].text, "要清空的目录“" + (tmp / "missing/") + "”不存在！");
}

// WriteTextFile and ReadTextFile move raw bytes, so NUL, 0xFF, CR LF and multi-byte UTF-8 all
// survive. Writing shorter content over longer must truncate the file.
TEST(IOUtilsFiles, ReadAndWriteWholeFiles) {
    TTempFolder tmp;
    // Ten bytes with an explicit length, so the leading NUL is kept.
    const std::string bytes("\x00\xFF\r\n纳税\x01", 10);
    ASSERT_TRUE(TdsIOUtils::WriteTextFile("a much longer old content", tmp / "f.bin"));
    ASSERT_TRUE(TdsIOUtils::WriteTextFile(bytes, tmp / "f.bin"));
    EXPECT_EQ(TdsIOUtils::ReadTextFile(tmp / "f.bin"), bytes);
    EXPECT_EQ(TdsIOUtils::FileToBase64(tmp / "f.bin"), TdsIOUtils::Base64Encode(bytes));
    // Only f.bin remains, so writing leaves no temporary file beside the target.
    EXPECT_EQ(Listing(tmp.Path()), (std::set<std::string>{"f.bin"}));

    // TryReadTextFile clears its output on failure, which the preset x becoming empty shows. An
    // empty file reads as success with empty text.
    std::string text = "x";
    EXPECT_FALSE(TdsIOUtils::TryReadTextFile(tmp / "missing", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(TdsIOUtils::WriteTextFile("", tmp / "empty"));
    EXPECT_TRUE(TdsIOUtils::TryReadTextFile(tmp / "empty", text));
    EXPECT_EQ(text, "");

    // Writing does not create missing folders. A folder at the target path is left in place and
    // empty.
    EXPECT_FALSE(TdsIOUtils::WriteTextFile("x", tmp / "no/such/folder/f"));
    ASSERT_TRUE(TdsIOUtils::ForceFolders(tmp / "dir"));
    EXPECT_FALSE(TdsIOUtils::WriteTextFile("x", tmp / "dir"));
    EXPECT_TRUE(TdsIOUtils::FolderExists(tmp / "dir"));
    EXPECT_TRUE(Listing(tmp / "dir").empty());

    // StreamToText copies bytes as they are, including 0 and 0xFF; a null pointer with length 0
    // gives an empty string.
    EXPECT_EQ(TdsIOUtils::StreamToText(std::vector<unsigned char>{'a', 0, 0xFF}), std::string("a\0\xFF", 3));
    EXPECT_EQ(TdsIOUtils::StreamToText(nullptr, 0), "");
}

// Each vector must encode to the expected text and decode back. The 256-value loop then checks the
// round trip on every possible byte.
TEST(IOUtilsBase64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(TdsIOUtils::Base64Encode(plain), encoded);
        EXPECT_EQ(TdsIOUtils::Base64Decode(encoded), plain);
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(TdsIOUtils::Base64Decode(TdsIOUtils::Base64Encode(all)), all);
}

// 200 bytes of i*37 reduced to char encode to 268 characters, more than two 76-column lines, so
// wrapping puts at least two breaks into the text.
TEST(IOUtilsBase64, LineBreaksIgnoredWhereverTheyStandOtherDamageRaises) {
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += static_cast<char>(i * 37);
    const std::string plain = TdsIOUtils::Base64Encode(bytes);
    ASSERT_GT(plain.size(), 76u * 2);
    // Turns a thrown EdsError into a string starting with raised:, so EXPECT_EQ shows the message
    // instead of the test aborting.
    auto decode = [](const std::string& text) {
        try {
            return TdsIOUtils::Base64Decode(text);
        } catch (const EdsError& e) {
            return std::string("raised: ") + e.what();
        }
    };
    // Wrapped at 76 columns as MIME encoders do, with every kind of line end; an XML reader has already
    // turned CR LF into LF, and a settings file saved on Linux gains one trailing LF.
    for (const char* eol : {"\n", "\r", "\r\n", "\n\r"})
        EXPECT_EQ(decode(WrapLines(plain, 76, eol)), bytes) << testing::PrintToString(std::string(eol));
    EXPECT_EQ(decode(plain + "\n"), bytes);
    // Breaks inside a group, before and between the padding.
    EXPECT_EQ(decode("\nZm\r9v\n\nYg\r=\n=\r"), "foob");
    EXPECT_EQ(decode("\r\n"), "");
    // Any other damage throws. The cases are a short final group with or without a line end, a
    // character outside the alphabet, data after or before padding, a second padded group, three =
    // signs, and spaces or tabs, which, unlike CR and LF, are not skipped.
    for (const char* damaged :
         {"Zm9", "Zm9\n", "Zm9!", "Zg=a", "=Zg=", "Zg==Zm8=", "Z===", "Zm 9v", "Zm9v\tYmFy"})
        EXPECT_THROW(TdsIOUtils::Base64Decode(damaged), EdsError) << damaged;
}

// ZipText output must start with the zlib header byte 0x78 and round-trip for empty text, UTF-8
// text and 200000 patterned bytes.
TEST(IOUtilsZlib, RoundTripAndDamage) {
    std::string big;
    // (i*7)%251 repeats every 251 bytes, so the data compresses well without being a single
    // repeated byte.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>((i * 7) % 251);
    for (const std::string& data : {std::string(), std::string("纳税申报"), big}) {
        std::string packed = TdsIOUtils::ZipText(data);
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78); // RFC 1950 header
        EXPECT_EQ(TdsIOUtils::UnzipText(packed), data);
    }
    // A stream from another zlib user reads back.
    TTempFolder tmp;
    // python3 writes a level-9 zlib stream into tmp/peer.z. The test needs python3 on the path and
    // asserts that the command exits with status 0.
    ASSERT_EQ(
        RunCommand(
            "python3 -c \"import zlib,sys; sys.stdout.buffer.write(zlib.compress(b'peer text', 9))\" > " +
            tmp / "peer.z"),
        0);
    EXPECT_EQ(TdsIOUtils::UnzipText(ReadFileBytes(tmp / "peer.z")), "peer text");

    std::string packed = TdsIOUtils::ZipText(big);
    // One byte with bits flipped in mid-stream must be caught, as must a stream cut in half, an
    // empty string and text that is not zlib at all.
    std::string flipped = packed;
    flipped[packed.size() / 2] ^= 0x55;
    for (const std::string& damaged :
         {packed.substr(0, packed.size() / 2), flipped, std::string(), std::string("xyz")})
        EXPECT_THROW(TdsIOUtils::UnzipText(damaged), EdsError);
    // Decoding ZipBase64's Base64 and then unzipping the result returns the input text.
    EXPECT_EQ(TdsIOUtils::UnzipText(TdsIOUtils::Base64Decode(TdsIOUtils::ZipBase64("log entry"))),
              "log entry");
}
