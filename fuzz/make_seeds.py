#!/usr/bin/env python3
"""Writes the small valid inputs the fuzz harnesses start from (seeds/).

Run again only to change the seeds; the files it writes are kept in the tree.
"""
import os, sqlite3, tempfile, zipfile, zlib

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "seeds")

SHEET = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
         '<row r="2"><c r="A2" t="inlineStr"><is><t>高雄市&amp;大道</t></is></c><c r="B2"><v>1.5E20</v></c>'
         '<c r="C2" t="b"><v>1</v></c><c r="D2" t="e"><v>#DIV/0!</v></c><c r="E2" t="str"><f>A1</f><v>x_x000D_y</v></c></row>'
         '<row r="4"><c r="AA4"><v>45000.25</v></c></row></sheetData></worksheet>')
SHARED = ('<?xml version="1.0" encoding="UTF-8"?>'
          '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
          '<si><t>姓名</t></si><si><r><t>地</t></r><r><t xml:space="preserve"> 址 </t></r></si></sst>')
WORKBOOK = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<bookViews><workbookView activeTab="0"/></bookViews>'
            '<sheets><sheet name="工作表1" sheetId="1" r:id="rId1"/></sheets></workbook>')
WB_RELS = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
           '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
           '</Relationships>')
RELS = ('<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>')
TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/></Types>')


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def xlsx():
    path = os.path.join(seeds, "xlsx", "small.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("_rels/.rels", RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WB_RELS)
        z.writestr("xl/worksheets/sheet1.xml", SHEET)
        z.writestr("xl/sharedStrings.xml", SHARED)


def xml_scanner():
    docs = {
        "sheet.bin": SHEET,
        "shared.bin": SHARED,
        "tricky.bin": '<?xml version="1.0"?><!-- c --><a:r xmlns:a="u" a:t=\'1&#x41;&lt;\'>'
                      '<![CDATA[<not a tag>]]>&#25991;<b/><?pi x?>\r\ntext</a:r>',
        # just past the deepest nesting read
        "deep.bin": "<a>" * 256 + "<b/>" + "</a>" * 256,
    }
    for name, doc in docs.items():
        write(os.path.join(seeds, "xml_scanner", name), bytes([7, 0, 3, 8, 1, 200, 5, 2]) + doc.encode("utf-8"))


def database(path):
    con = sqlite3.connect(path)
    cols = ", ".join(f"item{i} text" for i in range(1, 31))
    con.execute(f"create table commerce ({cols}, note text, photo blob, random text)")
    con.execute("insert into commerce (item1, item2, note, random) values ('王小明', '高雄市', '備註', '20240315143000123')")
    con.commit()
    con.close()


SETTINGS = ("\ufeff[SETUP]\r\ndatabase_name_Text=data\r\nForm1_Width=800\r\nhave_grid_Checked=1\r\n"
            "StringGrid1_ColWidths_1=$40\r\n; a comment\r\n[Style]\r\nName=Windows10\r\nno equals sign\r\n"
            "[setup]\r\nitem_1_Caption=姓名\r\n")


def archive():
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "data.db")
        database(db)
        path = os.path.join(seeds, "archive", "small.backup")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("setup.ini", SETTINGS.encode("utf-8"), zipfile.ZIP_STORED)
            z.write(db, "data.db", zipfile.ZIP_DEFLATED)
        # Entries libzip unpacks itself: bzip2 and stored.
        with zipfile.ZipFile(os.path.join(seeds, "archive", "bzip2.backup"), "w") as z:
            z.writestr("setup.ini", SETTINGS.encode("utf-8"), zipfile.ZIP_BZIP2)
            z.write(db, "data.db", zipfile.ZIP_STORED)


def settings():
    write(os.path.join(seeds, "settings", "setup.ini"), SETTINGS.encode("utf-8"))
    write(os.path.join(seeds, "settings", "big5.ini"), "[SETUP]\r\nitem_1_Caption=姓名\r\n".encode("big5"))


def restore_record():
    # The folder the harness sets up: a restore that can be finished, one
    # whose new database is cut short (it goes back), one going back from a
    # file held aside with no new one, and leftovers of a finished one.
    new_ini = "[SETUP]\r\nSetup_Edit_1_Text=after\r\n".encode("utf-8")
    new_db = b"new database"
    # Each new file's device and inode: numbers no file of the harness's
    # folder has, so only the files' presence counts.
    lines = ["remove\tdata.db-journal\t.data.db-journal.morvane-Ab12Cd.old",
             "replace\tdata.db\t.data.db.morvane-Ab12Cd.tmp\t.data.db.morvane-Ab12Cd.old\t%d\t%08x\t1\t1\t2",
             "replace\tsetup.ini\t.setup.ini.morvane-Xy34Zw.tmp\t.setup.ini.morvane-Xy34Zw.old\t%d\t%08x\t1\t1\t4"
             % (len(new_ini), zlib.crc32(new_ini))]
    record = lambda body: ("MORVANE RESTORE 3\n" + "".join(l + "\n" for l in body) + "end\n").encode("utf-8")
    os.makedirs(os.path.join(seeds, "restore_record"), exist_ok=True)
    write(os.path.join(seeds, "restore_record", "finish.rec"),
          record([lines[0], lines[1] % (len(new_db), zlib.crc32(new_db)), lines[2]]))
    write(os.path.join(seeds, "restore_record", "back.rec"),
          record([lines[0], lines[1] % (99, 0), lines[2]]))
    write(os.path.join(seeds, "restore_record", "held.rec"),
          record(["replace\ta.db\t.a.db.morvane-Qq1Ww2.tmp\t.a.db.morvane-Qq1Ww2.old\t5\t00000000\t1\t1\t6"]))
    write(os.path.join(seeds, "restore_record", "leftovers.rec"),
          record(["leftover\ta.db\t.a.db.morvane-Qq1Ww2.old", "leftover\tdata.db-wal\t.data.db-wal.morvane-Ab12Cd.old"]))

xlsx()
xml_scanner()
archive()
settings()
restore_record()
