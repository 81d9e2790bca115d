// moviq-cfg refuses a malformed project with the file, the line and what is
// wrong, and leaves no store behind (and an older store as it was).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_project.h"

namespace {

using cfgtest::Files;
using cfgtest::fs::path;

// A sound project; each case changes or adds files.
const Files kGood = {
    {"project.cfg",
     "taskclass 1 cycle 400us\n"
     "configuration nc.xml\n"
     "deployment MOVIQMAP map.xml\n"},
    {"nc.xml",
     "<NcConfiguration ManagerTaskClass=\"1\">\n"
     "  <Powerlink Name=\"IF1\"><Node Number=\"3\"/></Powerlink>\n"
     "</NcConfiguration>\n"},
    {"map.xml",
     "<NcDeployment>\n"
     "  <NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" "
     "NodeNumber=\"1\" Channel=\"1\"/>\n"
     "</NcDeployment>\n"},
};

const std::string kProject =
    "taskclass 1 cycle 400us\nconfiguration nc.xml\ndeployment MOVIQMAP map.xml\n";
const std::string kNc1 = "<NcConfiguration>\n  <Powerlink Name=\"IF1\">\n";
// Closes what kNc1 opened. The case with the wrong end tag leaves it out and writes its own ending
// instead.
const std::string kNcEnd = "  </Powerlink>\n</NcConfiguration>\n";

// One malformed project, described as its difference from kGood, and the full message that the
// build must return for it.
struct BadCase {
  // Printed when an expectation fails; the scratch folders carry only a number, so this text is
  // what identifies the case in the output.
  const char* what;
  // Laid over kGood by name: a name that is already there replaces that file's whole text, a new
  // name adds a file, and files not named stay sound. The case of an axis on a configured node
  // relies on this: it changes only map.xml and collides with node 3 of the untouched nc.xml.
  Files files;
  // Compared as a whole and not searched for, so the wording and the line number both count. A
  // message that itself contains a full path writes "<dir>" for the project folder, which the test
  // fills in.
  std::string error;  // behind "<project folder>/"
};

// Built by a function on each call; the test calls it once. The position in the list gives the
// scratch folder its number (the first case runs in bad0), so inserting a case renumbers the
// folders of those after it.
std::vector<BadCase> cases() {
  // Many values sit just past a limit: node 254 where 253 is the highest, a name of 32 characters
  // where 31 fit, 65536 for a 2-byte field, and a u16 at offset 1227, whose second byte would lie
  // outside the 1228 bytes. The node number 18446744073709551617 is 2^64 + 1, which would wrap to
  // the valid node 1 in 64-bit arithmetic. Unprintable bytes are expected in the message as \x and
  // two hexadecimal digits, never raw.
  return {
      // project.cfg
      {"unknown line",
       {{"project.cfg", kProject + "\nfrobnicate x\n"}},
       "project.cfg:5: 'frobnicate' is not a line of a project file"},
      {"controller line as controller.cfg checks it",
       {{"project.cfg", "taskclass 9 cycle 1ms\n" + kProject}},
       "project.cfg:1: task class 9 is out of range 1..8"},
      {"process variable declared twice",
       {{"project.cfg", kProject + "variable v 4\nvariable v 8\n"}},
       "project.cfg:5: variable 'v' is declared twice (first on line 4)"},
      {"file outside the folder",
       {{"project.cfg", kProject + "error-texts etx ../etx.txt\n"}},
       "project.cfg:4: file ../etx.txt leaves the project folder"},
      {"absolute file",
       {{"project.cfg", kProject + "data-block d1 /etc/passwd\n"}},
       "project.cfg:4: file /etc/passwd is not a name inside the project folder"},
      {"missing file",
       {{"project.cfg", kProject + "data-block d1 none.dbl\n"}},
       "project.cfg:4: <dir>/none.dbl: no such file"},
      {"a name through a folder that does not exist",
       {{"project.cfg", kProject + "data-block d1 none/../d.dbl\n"},
        {"d.dbl", "node 1\npar-id 1\ndata 00\n"}},
       "project.cfg:4: <dir>/none/../d.dbl: no such file"},
      {"a name that is a folder",
       {{"project.cfg", kProject + "data-block d1 sub/..\n"}, {"sub/x", ""}},
       "project.cfg:4: <dir>/sub/..: not a regular file"},
      {"bytes that are not text in a line",
       {{"project.cfg", kProject + "\x01\x1b[2J x\n"}},
       "project.cfg:4: '\\x01\\x1B[2J' is not a line of a project file"},
      {"module twice",
       {{"project.cfg", kProject + "deployment MOVIQMAP map.xml\n"}},
       "project.cfg:4: module MOVIQMAP given twice"},
      {"bad module name",
       {{"project.cfg", kProject + "data-block much_too_long d.dbl\n"}},
       "project.cfg:4: module name much_too_long is not 1..10 characters a-z A-Z 0-9 _"},
      {"unknown deliverable",
       {{"project.cfg", kProject + "deliverable moviqcnc\n"}},
       "project.cfg:4: deliverable moviqcnc is not moviqman, moviq_mc, moviqsim or moviqkpd"},
      {"deliverable without its code",
       {{"project.cfg", kProject + "deliverable moviq_mc\n"}},
       "project.cfg:4: no code folder given (--code) for moviq_mc.so"},
      {"no configuration",
       {{"project.cfg", "taskclass 1 cycle 1ms\n"}},
       "project.cfg: no configuration line"},
      // The NC configuration
      {"wrong root",
       {{"nc.xml", "<?xml version=\"1.0\"?>\n<NcConfig/>\n"}},
       "nc.xml:2: the first element is NcConfig, not NcConfiguration"},
      {"unknown attribute",
       {{"nc.xml", "<NcConfiguration\n  Colour=\"red\"/>\n"}},
       "nc.xml:2: attribute Colour is not one of NcConfiguration"},
      {"bad number",
       {{"nc.xml", "<NcConfiguration ManagerTaskClass=\"9\"/>\n"}},
       "nc.xml:1: ManagerTaskClass=\"9\" is not a number 0..8"},
      {"a switch above 1",
       {{"nc.xml", "<NcConfiguration BroadcastDownload=\"2\"/>\n"}},
       "nc.xml:1: BroadcastDownload=\"2\" is not a number 0..1"},
      {"a coupling flag that is no flag",
       {{"nc.xml", "<NcConfiguration><Powerlink Name=\"IF1\" NetworkCoupling=\"2\"/>"
                   "</NcConfiguration>"}},
       "nc.xml:1: NetworkCoupling=\"2\" is not a number 0..1"},
      {"the broadcast format of an interface that has none",
       {{"nc.xml", "<NcConfiguration><DriveOverIo Name=\"K1\" ExtendedBroadcast=\"1\"/>"
                   "</NcConfiguration>"}},
       "nc.xml:1: attribute ExtendedBroadcast is not one of a DriveOverIo"},
      {"node above the maximum",
       {{"nc.xml", kNc1 + "    <Node Number=\"254\"/>\n" + kNcEnd}},
       "nc.xml:3: Number=\"254\" is not a number 0..253"},
      {"element inside an interface",
       {{"nc.xml", kNc1 + "    <Nodes Number=\"2\"/>\n" + kNcEnd}},
       "nc.xml:3: element Nodes inside Powerlink (expected Node)"},
      {"node twice",
       {{"nc.xml", kNc1 + "    <Node Number=\"2\"/>\n    <Node Number=\"2\"/>\n" + kNcEnd}},
       "nc.xml:4: node 2 listed twice"},
      {"interface without name",
       {{"nc.xml", "<NcConfiguration>\n<Powerlink/>\n</NcConfiguration>\n"}},
       "nc.xml:2: Powerlink has no Name"},
      {"name too long",
       {{"nc.xml", "<NcConfiguration><DriveOverIo Name=\"" + std::string(32, 'k') +
                       "\"/></NcConfiguration>"}},
       "nc.xml:1: Name of a drive-over-I/O interface has 1..31 characters"},
      {"end tag of another element",
       {{"nc.xml", kNc1 + "  </Can>\n</NcConfiguration>\n"}},
       "nc.xml:3: end tag </Can> does not close <Powerlink>"},
      {"a NUL byte in a start tag",
       {{"nc.xml", "<NcConfiguration" + std::string(1, '\0') + " ManagerTaskClass=\"1\"/>\n"}},
       "nc.xml:1: the first element is NcConfiguration\\x00, not NcConfiguration"},
      {"binary bytes in an element name",
       {{"nc.xml", "<NcConfiguration>\n<Power\x1b[31mlink\xff/>\n</NcConfiguration>\n"}},
       "nc.xml:2: element Power\\x1B[31mlink\\xFF (expected Powerlink, Can or DriveOverIo)"},
      {"unquoted value",
       {{"nc.xml", "<NcConfiguration ManagerTaskClass=1/>"}},
       "nc.xml:1: attribute ManagerTaskClass has no quoted value"},
      {"text ends inside",
       {{"nc.xml", "<NcConfiguration>\n<Powerlink Name=\"IF1\">\n"}},
       "nc.xml:2: element Powerlink does not end"},
      // Deployment: the structure here, the objects by the manager's reader
      {"element not NcObject",
       {{"map.xml", "<NcDeployment>\n\n<NcAxis/>\n</NcDeployment>"}},
       "map.xml:3: element NcAxis inside NcDeployment (expected NcObject)"},
      {"axis on a node of the configuration",
       {{"map.xml",
         "<NcDeployment>\n<NcObject Type=\"ncMANAGER\" Name=\"m\"/>\n"
         "<NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\"/>\n</NcDeployment>"}},
       "map.xml:3: 3; NodeNr also in HwCfg (see info) (3)"},
      {"negative node number",
       {{"map.xml",
         "<NcDeployment>\n<NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF1\" NodeNumber=\"-1\" Channel=\"1\"/>\n</NcDeployment>"}},
       "map.xml:2: NodeNumber=\"-1\" is not a number 1..253"},
      {"node number past 2^64",
       {{"map.xml",
         "<NcDeployment>\n<NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF1\" NodeNumber=\"18446744073709551617\" Channel=\"1\"/>\n"
         "</NcDeployment>"}},
       "map.xml:2: NodeNumber=\"18446744073709551617\" is not a number 1..253"},
      {"interface not configured",
       {{"map.xml",
         "<NcDeployment>\n<NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF9\" NodeNumber=\"1\" Channel=\"1\"/>\n</NcDeployment>"}},
       "map.xml:2: IF9; IF Type: Powerlink; IF not in NC configuration"},
      // Init parameters
      {"init parameters: unknown field",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type axis\nspeed = 3\n"}},
       "ip1.ipar:2: speed is not a field of the axis structure"},
      {"init parameters: value too large",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type vaxis\noverride_a = 65536\n"}},
       "ip1.ipar:2: override_a takes a number (2 bytes)"},
      {"init parameters: too many bytes",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type axis\nbasis_move = " +
                         [] {
                           // Builds 25 well-formed bytes, one more than the 24 that basis_move
                           // takes, so the count is at fault and not the digits.
                           std::string s;
                           for (int k = 0; k < 25; ++k) s += "00 ";
                           return s;
                         }() +
                         "\n"}},
       "ip1.ipar:2: basis_move takes hexadecimal bytes (24 bytes)"},
      {"init parameters: offset outside the axis structure",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type axis\nu16 1227 = 1\n"}},
       "ip1.ipar:2: expected: u16 <offset> = <value>, inside the axis structure (1228 bytes)"},
      {"init parameters: offset field set twice",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type axis\nf32 376 = 1\nf32 376 = 2\n"}},
       "ip1.ipar:3: byte 376 set twice"},
      {"init parameters: interface not configured",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "type axis\nat IF2 node 1 channel 1\noverride_a = 1\n"}},
       "ip1.ipar:2: interface IF2 is not in the NC configuration"},
      {"init parameters: no type",
       {{"project.cfg", kProject + "init-parameters ip1 ip1.ipar\n"},
        {"ip1.ipar", "override_a = 1\n"}},
       "ip1.ipar:1: no type line (axis or vaxis)"},
      // Drive-parameter tables
      {"drive parameters: Parameter without Value",
       {{"project.cfg", kProject + "drive-parameters vp1 vp.xml\n"},
        {"vp.xml",
         "<VantorParameters>\n  <Parameter ID=\"1\" Value=\"2\"/>\n  <Parameter "
         "ID=\"3\"/>\n</VantorParameters>\n"}},
       "vp.xml:3: Parameter without Value"},
      {"drive parameters: Value too long",
       {{"project.cfg", kProject + "drive-parameters vp1 vp.xml\n"},
        {"vp.xml", "<VantorParameters>\n<Parameter ID=\"1\" Value=\"" + std::string(80, '9') +
                       "\"/>\n</VantorParameters>\n"}},
       "vp.xml:2: Value longer than 79 characters"},
      // Error texts
      {"error texts: keys not ascending",
       {{"project.cfg", kProject + "error-texts etx et.txt\n"},
        {"et.txt", "[errors]\n5 five\n4 four\n65535 end\n[parameters]\n65535 end\n"}},
       "et.txt:3: key 4 does not ascend"},
      {"error texts: last key not 65535",
       {{"project.cfg", kProject + "error-texts etx et.txt\n"},
        {"et.txt", "[errors]\n1 one\n65535 end\n[parameters]\n1052 Boot state\n"}},
       "et.txt:5: the last key of [parameters] is not 65535"},
      {"error texts: key without text",
       {{"project.cfg", kProject + "error-texts etx et.txt\n"}, {"et.txt", "[errors]\n1 \t \n"}},
       "et.txt:2: key 1 has no text"},
      {"error texts: no key",
       {{"project.cfg", kProject + "error-texts etx et.txt\n"}, {"et.txt", "[errors]\none\n"}},
       "et.txt:2: expected: <key 0..65535> <text> [| <info text>]"},
      // Drive operating-system modules
      {"os module: another name",
       {{"project.cfg", kProject + "os-module moviqxyz s.osm\n"}},
       "project.cfg:4: os-module moviqxyz is not moviqbsl or moviqsys"},
      {"os module: no module",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"}, {"s.osm", "version 0x5082\n"}},
       "s.osm:1: no module line"},
      {"os module: another download ParID",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"}, {"s.osm", "module 1003 1\n"}},
       "s.osm:1: expected: module <1001|1002> <version>"},
      {"os module: a range upside down",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"},
        {"s.osm", "module 1002 0x5086\nvantor 8 4\n"}},
       "s.osm:2: vantor takes the lowest and the highest, 0..15, or one VANTOR ID 1..254"},
      {"os module: a line before its module",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"}, {"s.osm", "hw 1 3\n"}},
       "s.osm:1: hw belongs to a module (a module line first)"},
      {"os module: no payload",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"},
        {"s.osm", "module 1002 0x5086\nhw 1 3\n"}},
       "s.osm:1: the module has no payload line"},
      {"os module: a payload outside the project",
       {{"project.cfg", kProject + "os-module moviqsys s.osm\n"},
        {"s.osm", "module 1002 0x5086\npayload ../x.bin\n"}},
       "project.cfg:4: file ../x.bin leaves the project folder"},
      // Data blocks
      {"data block: bad hexadecimal",
       {{"project.cfg", kProject + "data-block d1 d.dbl\n"},
        {"d.dbl", "node 1\npar-id 1000\ndata 00 0g\n"}},
       "d.dbl:3: data takes hexadecimal bytes (two digits each)"},
      {"data block: no node",
       {{"project.cfg", kProject + "data-block d1 d.dbl\n"}, {"d.dbl", "par-id 1000\ndata 01\n"}},
       "d.dbl:1: no node line"},
      // Cam profiles
      {"cam profile: a coefficient that is no number",
       {{"project.cfg", kProject + "cam-profile c1 c.cam\n"},
        {"c.cam", "master-period 10\nslave-period 1\npoly 0 nan 0 0 0 0 0 10\n"}},
       "c.cam:3: poly takes a0 .. a6 and the end master position (numbers)"},
      {"cam profile: master period 0",
       {{"project.cfg", kProject + "cam-profile c1 c.cam\n"},
        {"c.cam", "master-period 0\nslave-period 1\npoly 0 0.1 0 0 0 0 0 10\n"}},
       "c.cam:1: master-period is 1..2147483647"},
      {"cam profile: ends falling",
       {{"project.cfg", kProject + "cam-profile c1 c.cam\n"},
        {"c.cam", "master-period 10\nslave-period 1\npoly 0 0 0 0 0 0 0 6\npoly 0 0 0 0 0 0 0 5\n"}},
       "c.cam:4: the end master position falls below the one before"},
      {"cam profile: the last end is not the period",
       {{"project.cfg", kProject + "cam-profile c1 c.cam\n"},
        {"c.cam", "master-period 10\nslave-period 1\npoly 0 0.1 0 0 0 0 0 9\n"}},
       "c.cam:3: the last polynomial does not end at the master period"},
      {"cam profile: no polynomial",
       {{"project.cfg", kProject + "cam-profile c1 c.cam\n"},
        {"c.cam", "master-period 10\nslave-period 1\n"}},
       "c.cam:1: no poly line"},
  };
}

// Runs the whole table in one test. The checks in the loop are EXPECTs, so a case that fails one
// of them does not keep the later ones from running.
TEST(CfgBadInput, EachFaultIsNamedWithFileAndLineAndNoStoreIsLeft) {
  int n = 0;
  for (const BadCase& c : cases()) {
    // A folder of its own for each case, holding the project and the store side by side. The count
    // of entries further down needs it to start out empty.
    const path dir = cfgtest::scratch("bad" + std::to_string(n++));
    // A fresh copy for each case, so that one case's change does not carry over into the next.
    Files files = kGood;
    // Replaces or adds whole files; nothing is merged. A case that changes project.cfg must
    // therefore repeat its sound lines, which is what kProject is for.
    for (const auto& [name, text] : c.files) files[name] = text;
    // A name may contain a folder, such as sub/x, and the case of a name that is a folder needs
    // that folder to exist on disk.
    cfgtest::write_files(dir / "project", files);
    // An older store of the same name stays as it was.
    cfgtest::write_files(dir / "store", {{"controller.cfg", "# old\n"}});
    // For the first case this gives the path of bad0/project, then "/project.cfg:5: 'frobnicate'
    // is not a line of a project file".
    std::string expected = (dir / "project").generic_string() + "/" + c.error;
    // Some messages name the resolved file as well as the place that refers to it, so the project
    // folder occurs in them a second time, behind the line number.
    const size_t placeholder = expected.find("<dir>");
    // Messages without the placeholder must skip the replacement: replace() throws
    // std::out_of_range when it is given npos as its position.
    if (placeholder != std::string::npos) {
      // 5 is the length of "<dir>". The folder goes in without a slash at its end because the text
      // brings its own, as in "<dir>/none.dbl". Only the first placeholder is filled in, so a
      // message can hold one.
      expected.replace(placeholder, 5, (dir / "project").generic_string());
    }
    // build() returns the message, or an empty string on success. The call passes no code folder,
    // unlike the one in cell_store(), and the case of a deliverable without its code depends on
    // that.
    EXPECT_EQ(cfgtest::build(dir / "project", dir / "store"), expected) << c.what;
    // Only the number of entries is compared, since a directory iterator gives them in no fixed
    // order. It does not descend, so a temporary folder left beside the store would count as a
    // third entry.
    std::vector<std::string> left;
    for (const auto& e : cfgtest::fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), 2u) << c.what;  // project and the old store, nothing else
    // 6 is the length of "# old\n". This overload of file_size() throws when the file does not
    // exist, so a store that was removed fails the test too.
    EXPECT_EQ(cfgtest::fs::file_size(dir / "store" / "controller.cfg"), 6u) << c.what;
  }
}

// The name in project.cfg looks harmless, with no ".." and no leading slash; only following the
// link shows that the file lies elsewhere.
TEST(CfgBadInput, LinkOutOfTheProjectFolderIsRefused) {
  const path dir = cfgtest::scratch("link");
  Files files = kGood;
  files["project.cfg"] = kProject + "data-block d1 d.dbl\n";
  cfgtest::write_files(dir / "project", files);
  // The data block itself is well formed, so its place is the only reason for a refusal.
  cfgtest::write_files(dir / "outside", {{"d.dbl", "node 1\npar-id 1\ndata 00\n"}});
  // The project folder must have been written before the link can be made in it. A relative link
  // target is resolved from the link's own folder, so this needs scratch() to return an absolute
  // path.
  cfgtest::fs::create_symlink(dir / "outside" / "d.dbl", dir / "project" / "d.dbl");
  // The fault is reported at the line of project.cfg that names the file, the fourth, and under
  // the name as written there, not the link's target.
  EXPECT_EQ(
      cfgtest::build(dir / "project", dir / "store"),
      (dir / "project").generic_string() + "/project.cfg:4: file d.dbl leaves the project folder");
  // No older store was written here, so this also covers a refused build that would create a store
  // where there was none.
  EXPECT_FALSE(cfgtest::fs::exists(dir / "store"));
}

// Builds twice into the same place with a foreign file added in between, to tell a store that is
// replaced as a whole from one whose files are overwritten singly.
TEST(CfgBadInput, GoodProjectReplacesTheStoreItWroteWhole) {
  const path dir = cfgtest::scratch("good");
  cfgtest::write_files(dir / "project", kGood);
  // An ASSERT, because the rest makes sense only once a first store exists.
  ASSERT_EQ(cfgtest::build(dir / "project", dir / "store"), "");
  // Stands for a module that an earlier project had and the present one does not; if it survived,
  // the store would hold a module that no line of project.cfg asks for.
  cfgtest::write_files(dir / "store", {{"stale.img", "x"}});
  ASSERT_EQ(cfgtest::build(dir / "project", dir / "store"), "");
  EXPECT_FALSE(cfgtest::fs::exists(dir / "store" / "stale.img"));
  // The image takes its name from the module name in the deployment line of kGood, not from
  // map.xml.
  EXPECT_TRUE(cfgtest::fs::exists(dir / "store" / "MOVIQMAP.img"));
  std::vector<std::string> left;
  for (const auto& e : cfgtest::fs::directory_iterator(dir)) left.push_back(e.path().filename());
  // The project and the store: replacing an existing store leaves no temporary or set-aside copy
  // next to it.
  EXPECT_EQ(left.size(), 2u);
}

// A node number with leading zeros is read by the manager as written.
TEST(CfgBadInput, NodeNumberWithLeadingZerosIsTaken) {
  const path dir = cfgtest::scratch("zeros");
  Files files = kGood;
  // The same axis as in kGood, with the node written as 0001. The range 1..253 applies to the
  // value and not to the number of digits, so this is node 1.
  files["map.xml"] =
      "<NcDeployment>\n<NcObject Type=\"ncAXIS\" Name=\"a1\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"0001\" Channel=\"1\"/>\n</NcDeployment>\n";
  cfgtest::write_files(dir / "project", files);
  EXPECT_EQ(cfgtest::build(dir / "project", dir / "store"), "");
}

// Names are judged as they resolve: through a folder and back stays inside.
TEST(CfgBadInput, NameThroughAFolderAndBackStaysInside) {
  const path dir = cfgtest::scratch("back");
  Files files = kGood;
  // Both names leave sub again through "..", one of them with a leading "./", and resolve to the
  // sound files directly in the project folder.
  files["project.cfg"] = "taskclass 1 cycle 400us\nconfiguration sub/../nc.xml\n"
                         "deployment MOVIQMAP ./sub/../map.xml\n";
  // An empty file whose only use is to make the folder sub exist. Without it the names would fail
  // as "no such file", as none/../d.dbl does in the table above.
  files["sub/readme.txt"] = "";
  cfgtest::write_files(dir / "project", files);
  EXPECT_EQ(cfgtest::build(dir / "project", dir / "store"), "");
  // Shows that the deployment was really read through its roundabout name and became a module.
  EXPECT_TRUE(cfgtest::fs::exists(dir / "store" / "MOVIQMAP.img"));
}

}  // namespace
