#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/ from the project's own fixtures: the shipped
script templates, the emulator's table streams and answers, and the shapes the unit tests feed each reader."""
import base64
import glob
import io
import json
import os
import stat
import sys
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "platform-emulator"))
import emulator  # noqa: E402  (write_table: the table stream the server side writes)

OUT = sys.argv[1]


def put(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def templates():
    for path in sorted(glob.glob(os.path.join(ROOT, "db", "templates", "*.json"))):
        with open(path, encoding="utf-8") as f:
            t = json.load(f)
        cols = [{"name": c["name"], "type": c["type"], "size": c["size"], "attr": c.get("attributes", 0)}
                for c in t["fields"]]
        yield os.path.basename(path)[:-5], cols, t["rows"]


def rowset(prolog, rows):
    head = (prolog + "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
            "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
            "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n\txmlns:z='#RowsetSchema'>\n"
            "<s:Schema id='RowsetSchema'>\n  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n")
    for i, (name, length) in enumerate([("ExecStatusC", 2), ("CMDRequest", 200), ("CMDResponse", 8000),
                                        ("ErrorCMD", 20)], 1):
        head += ("    <s:AttributeType name='%s' rs:number='%d' rs:nullable='true' rs:writeunknown='true'>\n"
                 "      <s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='%d'/>\n"
                 "    </s:AttributeType>\n" % (name, i, length))
    head += "    <s:extends type='rs:rowbase'/>\n  </s:ElementType>\n</s:Schema>\n  <rs:data>\n"
    return head + "".join("    <z:row %s/>\n" % r for r in rows) + "  </rs:data>\n</xml>\n"


def envelope(data, value="0", message=""):
    return ('<?xml version="1.0" encoding="GBK"?><ROOT><RESPONSE><RESULT><RESULTVALUE>%s</RESULTVALUE>'
            "<RESULTMESSAGE>%s</RESULTMESSAGE></RESULT><DATA>%s</DATA></RESPONSE></ROOT>" % (value, message, data))


def zip_bytes(entries, symlink=None):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries:
            z.writestr(name, content)
        if symlink:
            info = zipfile.ZipInfo(symlink[0])
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, symlink[1])
    return out.getvalue()


# Table streams: the shipped scripts, an empty table, typed columns.
for name, cols, rows in templates():
    put("fuzz_table_stream", name + ".vtd", emulator.write_table(cols, rows))
put("fuzz_table_stream", "empty.vtd", emulator.write_table([], []))
put("fuzz_table_stream", "typed.vtd", emulator.write_table(
    [{"name": "FInt", "type": 3, "size": 0}, {"name": "FFloat", "type": 6, "size": 0},
     {"name": "FBool", "type": 5, "size": 0}, {"name": "FBlob", "type": 15, "size": 0}],
    [["12", "1.5", "1", b"\x00\x01\x02"], [None, None, None, None]]))

# XML rowsets: the unit tests' shapes (byte order mark, declared GBK, entities).
put("fuzz_table_xml", "bom.xml", rowset("\ufeff", ["ExecStatusC='1' CMDRequest='fc ff cc bc 53 e1 09' "
                                                  "CMDResponse='a&amp;b &#x4E2D;&#20013;&nbsp;caf&eacute;'"]))
put("fuzz_table_xml", "gbk.xml", rowset('<?xml version="1.0" encoding="GBK"?>\n',
                                        ["ExecStatusC='0' CMDRequest='{ClearCard}'"]).encode("gbk"))
put("fuzz_table_xml", "empty.xml", rowset("", []))

# Command lists for the data library: read and write rows, the 62-digit form, a placeholder.
orders = rowset("", ["ExecStatusC='0' CMDRequest='fc ff cc bc 53 e1 09' CMDResponse='00 11 22' ErrorCMD='0'",
                     "ExecStatusC='0' CMDRequest='%s' CMDResponse='AA BB' ErrorCMD='1'" % ("0" * 30 + "FCFFCCBC53E109" + "0" * 18),
                     "ExecStatusC='1' CMDRequest='{ClearCard}' CMDResponse='' ErrorCMD='0'"])
put("fuzz_order_xml", "orders.xml", orders)
put("fuzz_order_xml", "placeholder.xml", rowset("", ["ExecStatusC='0' CMDRequest='{ClearCard}' CMDResponse='1'"]))

# Platform answers: the first byte picks the download kind (data, clear-card information, result).
card = emulator.write_table(*list(templates())[0][1:])
packages = {
    0: ("KDR_Card_370101000000001.vtd", card),
    1: ("370101000000001_KDR.txt", "QK\r\n12345678901234\r\n".encode("gbk")),
    2: ("result.xml", '<?xml version="1.0" encoding="GBK"?><BSJG><FPZL id="1"><QCKC>1</QCKC></FPZL></BSJG>'.encode("gbk")),
}
for kind, (fname, content) in packages.items():
    pkg = base64.b64encode(zip_bytes([(fname, content)])).decode()
    body = ("<STATE>2</STATE><ERRCODE>0</ERRCODE><ERRINFO/><FILENAME>p.dat</FILENAME>"
            "<ATTESTRESULT>%s</ATTESTRESULT>" % pkg)
    put("fuzz_platform_answer", "done%d" % kind, bytes([kind]) + envelope(body).encode("gbk"))
put("fuzz_platform_answer", "retry", b"\x00" + envelope("<STATE>1</STATE>").encode("gbk"))
put("fuzz_platform_answer", "error", b"\x01" + envelope("<STATE>2</STATE><ERRCODE>14</ERRCODE><ERRINFO>x</ERRINFO>").encode("gbk"))
put("fuzz_platform_answer", "refusal", b"\x00" + envelope("", "1", "纳税人密码错误").encode("gbk"))
put("fuzz_platform_answer", "lower", b"\x02" + envelope("<SLXH>A1</SLXH><UPGRADE>0</UPGRADE>").lower().encode("gbk"))

# Encoded settings: first byte 0 = the text itself, 2 = XML under a sound zlib stream.
region = ('<?xml version="1.0" encoding="GBK"?><Config><Regions><Region ID="3701" Name="济南" '
          'Server="127.0.0.1:8080"/></Regions></Config>')
encoded = base64.b64encode(b"QEL" + zlib.compress(region.encode("gbk"))).decode()
put("fuzz_encoded_xml", "region.b64", b"\x00" + encoded.encode())
put("fuzz_encoded_xml", "region.xml", b"\x02" + region.encode("gbk"))
put("fuzz_encoded_xml", "raw", b"\x01QEL" + zlib.compress(b"<a/>"))

# Result documents.
figures = "".join("<%s>%d</%s>" % (f, i, f) for i, f in enumerate(
    ["QCKC", "BQLG", "BQTH", "BQKJ", "QMJY", "ZCFPFS", "ZCFPJE", "ZCFPSE", "ZFFPFS", "ZFFPJE", "ZFFPSE"]))
put("fuzz_result_inserts", "two.xml", ('<?xml version="1.0" encoding="GBK"?><BSJG><FPZL id="0">%s</FPZL>'
                                       '<FPZL id="2">%s</FPZL></BSJG>' % (figures, figures.replace("1", "-1.25"))).encode("gbk"))
put("fuzz_result_inserts", "bad.xml", '<BSJG><FPZL id="1"><QCKC>0); DROP TABLE X; --</QCKC></FPZL></BSJG>')

# Archives: plain, nested folders, backslash names, traversal, absolute, symbolic link, stored entry.
put("fuzz_archive", "plain.zip", zip_bytes([("a.txt", "abc"), ("sub/b.vtd", card)]))
put("fuzz_archive", "backslash.zip", zip_bytes([("sub\\c.txt", "c")]))
put("fuzz_archive", "traversal.zip", zip_bytes([("../evil.txt", "x")]))
put("fuzz_archive", "absolute.zip", zip_bytes([("/tmp/evil.txt", "x")]))
put("fuzz_archive", "link.zip", zip_bytes([("ok.txt", "x")], symlink=("l", "/etc")))
put("fuzz_archive", "empty.zip", zip_bytes([]))

# Hex texts and card blocks.
for i, text in enumerate(["fc ff cc bc 53 e1 09", "00A4000002EF05", "0A 00 02 90 00 98", "1", "zz 12 3",
                          "00 00 00", "00" * 300]):
    put("fuzz_hex", "h%d" % i, text)

# Card exchanges: flags, request length, request, answer.
for i, (req, ans) in enumerate([("00000300A4000002EF0593", "000002900092"),
                                ("0000020084000008", "0000046A8163C1"), ("", "")]):
    put("fuzz_transmit", "t%d" % i, bytes([0, len(req)]) + req.encode() + ans.encode())

# Notice dates in the accepted forms and others.
for i, text in enumerate(["2026-12-11", "2026/1/5", "20261211", "261211", "201211", " 2026-02-30 ", "abc", ""]):
    put("fuzz_notice_date", "d%d" % i, text)

# Filter texts.
for i, text in enumerate(["FKind <> '0' AND FTaxKind = '1'", "NOT (FCount > 2 OR FAmount <= 1.5)",
                          "FKind = FTaxKind", "FDone = TRUE", "FDate >= 46000", "FKind = '专票'"]):
    put("fuzz_table_filter", "f%d" % i, text)
