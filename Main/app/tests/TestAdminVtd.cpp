// brindle-admin vtd dump / write, run as a user would.
#include "UTableStreamBytes.h"
#include "UTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// Text columns (one with a Chinese name), integer, float, boolean and an unknown type code 0x1234.
const std::string kStream =
    U16(3) + U16(6) + Def("CMDRequest", 1, 200, 0) + Def("\xB1\xB8\xD7\xA2", 1, 100, 2) + Def("N", 3, 0, 0) +
    Def("F", 6, 0, 0) + Def("B", 5, 0, 0) + Def("X", 0x1234, 7, 0xDEADBEEF) + U16(0) + U32(2) + Val("00 84") +
    Val("\xD6\xB8\xC1\xEE\xB2\xBB\xCF\xEA") + Val("\xFE\xFF\xFF\xFF") +
    Val("\x9A\x99\x99\x99\x99\x99\xB9\x3F") + Val("\xFF\xFF") + Val(std::string("\x00\x01\xFF", 3)) +
    Val("") + Val("") + Val("") + Val("") + Val(std::string("\x00\x00", 2)) + Val("");

// The exact dump of kStream: one line per row after the fields, type codes and attributes in
// decimal, and a value of unknown type as a hex object. Empty numeric and unknown values become
// null, empty text stays "", and the two zero bytes in the boolean column become false.
const std::string kJson = "{\"fields\":[{\"name\":\"CMDRequest\",\"type\":1,\"size\":200,\"attributes\":0},"
                          "{\"name\":\"备注\",\"type\":1,\"size\":100,\"attributes\":2},"
                          "{\"name\":\"N\",\"type\":3,\"size\":0,\"attributes\":0},"
                          "{\"name\":\"F\",\"type\":6,\"size\":0,\"attributes\":0},"
                          "{\"name\":\"B\",\"type\":5,\"size\":0,\"attributes\":0},"
                          "{\"name\":\"X\",\"type\":4660,\"size\":7,\"attributes\":3735928559}],\"rows\":[\n"
                          "[\"00 84\",\"指令不详\",-2,0.1,true,{\"hex\":\"0001ff\"}],\n"
                          "[\"\",\"\",null,null,false,null]\n"
                          "]}\n";

// Paths are joined to these command lines unquoted, so the temporary folder must hold no blanks.
std::string Admin(const std::string& args) {
    return std::string(BRINDLE_ADMIN) + " vtd " + args;
}

} // namespace

// A binary stream is dumped to JSON and written back and must come back byte for byte; then
// hand-written JSON is written and dumped to show the form dump gives it.
TEST(AdminVtd, DumpAndWriteRoundTripByteForByte) {
    TTempFolder folder;
    WriteFileBytes(folder / "in.vtd", kStream);
    std::string out;
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "in.vtd"), &out), 0);
    EXPECT_EQ(out, kJson);

    // The dump itself is fed to write, so any field, value or attribute that dump dropped would
    // change the bytes.
    WriteFileBytes(folder / "t.json", out);
    ASSERT_EQ(RunCommand(Admin("write " + folder / "t.json " + folder / "out.vtd")), 0);
    EXPECT_EQ(ReadFileBytes(folder / "out.vtd"), kStream);

    // JSON written by hand: full float precision, 64-bit integers, escapes and blocks come back unchanged.
    const std::string json =
        "{\"fields\":[{\"name\":\"T\",\"type\":1},{\"name\":\"L\",\"type\":25},"
        "{\"name\":\"F\",\"type\":6},{\"name\":\"W\",\"type\":24,\"size\":9}],\"rows\":[\n"
        "[\"a\\\"b\\\\c\\n\\u4e2d\",-9223372036854775808,0.33333333333333331,\"宽\"],\n"
        "[{\"hex\":\"d6d0\"},9223372036854775807,-1e+300,null]\n"
        "]}\n";
    WriteFileBytes(folder / "hand.json", json);
    ASSERT_EQ(RunCommand(Admin("write " + folder / "hand.json " + folder / "hand.vtd")), 0);
    // Fields given without size or attributes are dumped with 0 for both, and the null in the W
    // column comes back as an empty string.
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "hand.vtd"), &out), 0);
    EXPECT_EQ(out, "{\"fields\":[{\"name\":\"T\",\"type\":1,\"size\":0,\"attributes\":0},"
                   "{\"name\":\"L\",\"type\":25,\"size\":0,\"attributes\":0},"
                   "{\"name\":\"F\",\"type\":6,\"size\":0,\"attributes\":0},"
                   "{\"name\":\"W\",\"type\":24,\"size\":9,\"attributes\":0}],\"rows\":[\n"
                   // the shortest text of the same double
                   "[\"a\\\"b\\\\c\\n中\",-9223372036854775808,0.3333333333333333,\"宽\"],\n"
                   // raw bytes in a text column are written as they are: CP936 for 中
                   "[\"中\",9223372036854775807,-1e+300,\"\"]\n"
                   "]}\n");
}

// 64-bit integers and doubles keep their exact value through dump, write and dump again: the extremes,
// an integer no double holds (2^53 + 1), the smallest subnormal, negative zero.
TEST(AdminVtd, NumbersKeepTheirExactValue) {
    // Returns the sizeof v raw bytes of v in memory, in host byte order, as a string.
    auto bytes = [](auto v) {
        std::string out(sizeof v, '\0');
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    };
    using TInt = std::numeric_limits<int64_t>;
    using TFloat = std::numeric_limits<double>;
    const std::pair<int64_t, double> rows[] = {
        {TInt::max(), 0.1},
        {TInt::min(), 1e300},
        {9007199254740993, TFloat::denorm_min()},
        {-1, TFloat::max()},
        {0, -0.0},
        {123456789012345678, 0.30000000000000004},
        {1, 1e15},
    };
    // The header has the same shape as kStream's: U16(3), a field count of 2, the two definitions,
    // U16(0), then the row count as U32.
    std::string stream = U16(3) + U16(2) + Def("L", 25, 0, 0) + Def("F", 6, 0, 0) + U16(0) +
                         U32(static_cast<uint32_t>(std::size(rows)));
    for (const auto& [n, d] : rows)
        stream += Val(bytes(n)) + Val(bytes(d));
    TTempFolder folder;
    WriteFileBytes(folder / "in.vtd", stream);
    std::string first, second;
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "in.vtd"), &first), 0);
    // Only the integers are searched as text because their decimal form is fixed; the doubles are
    // covered by the byte comparison after write.
    for (const char* text :
         {"9223372036854775807,", "-9223372036854775808,", "9007199254740993,", "123456789012345678,"})
        EXPECT_NE(first.find(text), std::string::npos) << text << " in " << first;
    WriteFileBytes(folder / "t.json", first);
    ASSERT_EQ(RunCommand(Admin("write " + folder / "t.json " + folder / "out.vtd")), 0);
    EXPECT_EQ(ReadFileBytes(folder / "out.vtd"), stream) << first;
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "out.vtd"), &second), 0);
    // Dumping the rewritten stream must give the same text, so dump is stable across a round trip.
    EXPECT_EQ(second, first);
}

// A table in XML rowset form is read by dump and also taken by write, which turns it into the
// binary stream.
TEST(AdminVtd, XmlRowsetInput) {
    TTempFolder folder;
    // The file starts with a UTF-8 byte order mark and puts &amp; and &eacute; in an attribute;
    // both entities come out decoded.
    const std::string xml =
        "\xEF\xBB\xBF<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>\n"
        "<s:AttributeType name='ExecStatusC' rs:number='1'>"
        "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='2'/></s:AttributeType>\n"
        "<s:AttributeType name='CMDRemark' rs:number='2'>"
        "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='100'/></s:AttributeType>\n"
        "<s:extends type='rs:rowbase'/></s:ElementType></s:Schema>\n"
        "  <rs:data>\n    <z:row ExecStatusC='0' CMDRemark='指令&amp;不详&eacute;'/>\n"
        "    <z:row ExecStatusC='1'/>\n  </rs:data>\n</xml>\n";
    WriteFileBytes(folder / "x.vtd", xml);
    const std::string expected =
        "{\"fields\":[{\"name\":\"ExecStatusC\",\"type\":1,\"size\":2,\"attributes\":0},"
        "{\"name\":\"CMDRemark\",\"type\":1,\"size\":100,\"attributes\":0}],\"rows\":[\n"
        "[\"0\",\"指令&不详é\"],\n"
        "[\"1\",%s]\n"
        "]}\n";
    std::string out;
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "x.vtd"), &out), 0);
    // The missing CMDRemark on the second row dumps as null from the XML, but as "" once it has
    // passed through the binary stream, so the two expected texts differ only there.
    EXPECT_EQ(out, std::string(expected).replace(expected.find("%s"), 2, "null"));

    // write takes a table file of either form as its input too: here it converts the rowset.
    ASSERT_EQ(RunCommand(Admin("write " + folder / "x.vtd " + folder / "b.vtd")), 0);
    // The first four bytes must be what U16(3) + U16(2) give, so write made the binary form rather
    // than copying the XML.
    EXPECT_EQ(ReadFileBytes(folder / "b.vtd").substr(0, 4), std::string("\x03\x00\x02\x00", 4));
    ASSERT_EQ(RunCommand(Admin("dump " + folder / "b.vtd"), &out), 0);
    EXPECT_EQ(out, std::string(expected).replace(expected.find("%s"), 2, "\"\""));
}

// Each failure exits 1 with its message, and a failed write leaves no output file; wrong arguments
// or an unknown subcommand exit 2 with the vtd usage.
TEST(AdminVtd, FailuresAndUsage) {
    TTempFolder folder;
    // The header is well formed, but the single row's data is a bare U32(0x40000000) rather than
    // what Val builds, and dump must refuse the file as not a table stream.
    WriteFileBytes(folder / "bad.vtd",
                   U16(3) + U16(1) + Def("A", 1, 0, 0) + U16(0) + U32(1) + U32(0x40000000));
    struct Case {
        std::string json; // empty: dump bad.vtd instead
        const char* message;
    } cases[] = {
        {"", "not a table stream: "},
        {"{\"fields\":[{\"name\":\"A\"}],\"rows\":[[\"x\"],]}", "invalid JSON"},
        {"{\"fields\":[{\"name\":\"A\"}],\"rows\":[[\"x\",\"y\"]]}", "row 1 must be an array of 1 values"},
        {"{\"fields\":[{\"name\":\"N\",\"type\":2}],\"rows\":[[40000]]}", "out of range"},
        {"{\"fields\":[{\"name\":\"N\",\"type\":3}],\"rows\":[[1.5]]}", "row 1, field 1: an integer column"},
        {"{\"fields\":[{\"name\":\"X\",\"type\":999}],\"rows\":[[{\"hex\":\"abc\"}]]}", "even number of hex"},
        {"{\"fields\":[{\"name\":\"A\",\"type\":70000}],\"rows\":[]}", "\"type\" must be a whole number"},
        {"{\"rows\":[]}", "\"fields\" and \"rows\""},
    };
    for (const auto& c : cases) {
        std::string out;
        int rc = 0;
        if (c.json.empty()) {
            rc = RunCommand(Admin("dump " + folder / "bad.vtd") + " 2>&1", &out);
        } else {
            WriteFileBytes(folder / "in.json", c.json);
            rc = RunCommand(Admin("write " + folder / "in.json " + folder / "out.vtd") + " 2>&1", &out);
            // No case here writes successfully, so after each write out.vtd must be absent and
            // nothing partial left.
            EXPECT_FALSE(std::filesystem::exists(folder / "out.vtd")) << c.json;
        }
        EXPECT_EQ(rc, 1) << c.message << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // No arguments at all, dump without a file, write with only one path, and an unknown
    // subcommand.
    for (const char* args : {"", "dump", "write only-one", "frob x"}) {
        std::string out;
        EXPECT_EQ(RunCommand(Admin(args) + " 2>&1", &out), 2) << args;
        EXPECT_NE(out.find("usage: brindle-admin vtd"), std::string::npos) << out;
    }
}
