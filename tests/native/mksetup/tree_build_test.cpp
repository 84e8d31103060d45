// Products of folders: a manifest with `format = 2` read and checked (its
// trees walked, its rows applied), built into a setup whose file table
// decodes to exactly the rows the folder gives, and the same folder giving
// the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

#include "archive/archive.h"
#include "archive/file_table_io.h"
#include "commands.h"
#include "manifest/manifest.h"
#include "packaging/execution_level.h"
#include "manifest/product_tree.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "reading/setup_reader.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("mksetup-tree-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    for (const char* sub : {"art", "out", "product/Empty", "product/data/sub", "product/docs"})
      fs::create_directories(dir_ + "/" + sub);
    // One image per slot, named after ImageNames[slot], the same names Head points the [images]
    // table at.
    for (int slot = 0; slot < 8; ++slot)
      ASSERT_TRUE(WriteBytes(Path(std::string("art/") + ImageNames[slot] + ".bmp"), FixtureImage(slot)));
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), MakeRuntime(200000, 70001)));
    Put("product/App.exe", TextPayload(30000, 1));
    Put("product/Readme.txt", TextPayload(3000, 2));
    Put("product/docs/Copy.txt", TextPayload(3000, 2));  // the readme's bytes again
    Put("product/docs/Guide.hlp", TextPayload(2000, 3));
    Put("product/data/empty.dat", {});
    Put("product/data/sub/Deep Name.bin", RandomPayload(3000, 4));
    Put("product/skip.tmp", TextPayload(100, 5));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteBytes(Path(relative), bytes));
  }

  // The manifest's head: the product, the shortcuts and the fixture's images.
  static std::string Head() {
    std::string text =
        "format = 2\n"
        "[product]\nname = \"Harbour\"\nversion = \"2.0\"\nfolder = \"Harbour\"\nwindow_class = \"HarbourWindow\"\n"
        "[shortcuts]\ndesktop = true\n"
        "[images]\n";
    for (const char* name : ImageNames) text += std::string(name) + " = \"art/" + name + ".bmp\"\n";
    return text;
  }
  static std::string ProductRows() {
    // One tree over product without *.tmp files, keeping empty folders. The two [[file]] rows
    // change files the tree gives: App.exe becomes the main program and Readme.txt gets the
    // readonly attribute, 1 in the table.
    return "[[tree]]\nsource = \"product\"\nexclude = [\"*.tmp\"]\nempty_folders = true\n"
           "[[file]]\ndest = \"App.exe\"\nrole = \"main\"\n"
           "[[file]]\ndest = \"Readme.txt\"\nattributes = [\"readonly\"]\n";
  }

  // Builds quietly with the fixture runtime, with extra arguments such as -j1 appended. A failing
  // exit is recorded, and the code is still returned.
  int Build(const std::string& manifest, const std::string& output, std::string* out = nullptr,
            std::vector<std::string> extra = {}) {
    std::string err;
    std::vector<std::string> args = {"build", Path(manifest), "-q", "-o", Path(output), "--runtime", Path("setup.exe")};
    args.insert(args.end(), extra.begin(), extra.end());
    int code = RunTool(args, out, &err);
    EXPECT_EQ(code, ExitDone) << err;
    return code;
  }

  // Every problem the checks find in a manifest of text.
  std::string Problems(const std::string& text) {
    EXPECT_TRUE(WriteText(Path("m.toml"), text));
    // Only ManifestError is caught. Its message is the result, and "" means loading and checking
    // both passed.
    try {
      CheckManifest(LoadManifest(Path("m.toml")));
    } catch (const ManifestError& e) {
      return e.what();
    }
    return "";
  }

  // Builds the product with the manifest's compression line and checks every
  // row against its source; packed: the kind of the rows that shrink, named:
  // the compression as build --json names it.
  void BuildsIntoExactlyItsRows(const std::string& compression, RowKind packed, const std::string& named);

  std::string dir_;
};

// path is the installed path as the table gives it, with backslashes. source is the file relative
// to the test folder whose bytes the row must unpack to.
struct ExpectedRow {
  const char* path;
  RowKind kind;
  FileRole role;
  uint32_t attributes;
  const char* source;
};

// The tree once with each compression: the default (deflate) and lzhuf.
TEST_F(TreeTest, ASmallTreeBuildsIntoExactlyItsRows) {
  struct Compression {
    const char* key;  // the manifest's line
    RowKind packed;   // the kind of the rows that shrink
    const char* json;
  };
  // The native packager compresses deflate with libdeflate at its best level.
  const Compression compressions[] = {
      {"", RowKind::Deflate, "\"compression\": \"deflate\", \"encoder\": \"libdeflate 12\""},
      {"compression = \"lzhuf\"\n", RowKind::Lzhuf, "\"compression\": \"lzhuf\", \"encoder\": \"lzhuf\""}};
  for (const Compression& c : compressions) {
    SCOPED_TRACE(c.json);
    BuildsIntoExactlyItsRows(c.key, c.packed, c.json);
  }
}

void TreeTest::BuildsIntoExactlyItsRows(const std::string& compression, RowKind packed, const std::string& named) {
  const std::string format = "format = 2\n";
  // The compression line goes right after the format line: Head's own format line is cut off and
  // written again first.
  ASSERT_TRUE(WriteText(Path("m.toml"), format + compression + Head().substr(format.size()) + ProductRows()));
  std::string json;
  ASSERT_EQ(RunTool({"build", Path("m.toml"), "--json", "-o", Path("out/Setup.exe"), "--runtime", Path("setup.exe")},
                    &json),
            ExitDone);
  // 6 rows are the seven product files less skip.tmp. 5 folders include the root and the empty
  // one. 1 duplicate is Copy.txt.
  EXPECT_NE(json.find(named + ", \"table\": {\"rows\": 6, \"folders\": 5, \"shortcuts\": 4, \"duplicates\": 1"),
            std::string::npos)
      << json;

  SetupContents setup;
  std::string error;
  ASSERT_TRUE(ReadSetup(Path("out/Setup.exe"), &setup, &error)) << error;
  EXPECT_EQ(setup.record.fileNames, std::vector<std::string>{"Uninst.exe"}) << "the record lists the uninstaller alone";
  TableMarker marker;
  // The record's formatMarker must decode as a table marker, and LoadFileTable below needs that
  // marker.
  ASSERT_EQ(ReadTableMarker(setup.record.formatMarker, &marker), MarkerKind::Table);

  auto reader = std::make_unique<ArchiveReader>();
  ASSERT_TRUE(OpenInputArchive(*reader, Path("out/Setup.exe").c_str()));
  std::vector<std::string> names;
  for (const auto& entry : setup.entries) names.push_back(entry.name);
  // The first three entries must be MAIN, FILETABLE and PAYLOAD in that order.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"MAIN", "FILETABLE", "PAYLOAD"}));
  LoadedFileTable table;
  ASSERT_EQ(LoadFileTable(*reader, &marker, &table), TableStatus::Ok);
  const FileTableView& view = table.view;

  // Folders parent first, in the walk's order; the empty one kept.
  std::vector<std::string> folders;
  // The root's path is the empty string, and nested folders are joined with backslashes, as in
  // "data\\sub".
  for (uint32_t i = 0; i < view.folderCount; ++i) {
    char path[260];
    ASSERT_TRUE(TableFolderPath(view, i, path, sizeof path));
    folders.push_back(path);
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"", "Empty", "data", "data\\sub", "docs"}));

  // Files grouped by folder in walk order; the excluded one left out.
  const ExpectedRow expected[] = {
      {"App.exe", packed, FileRole::MainProgram, 0, "product/App.exe"},
      {"Readme.txt", packed, FileRole::None, 1, "product/Readme.txt"},
      {"data\\empty.dat", RowKind::Empty, FileRole::None, 0, "product/data/empty.dat"},
      {"data\\sub\\Deep Name.bin", RowKind::Stored, FileRole::None, 0, "product/data/sub/Deep Name.bin"},
      {"docs\\Copy.txt", packed, FileRole::None, 0, "product/docs/Copy.txt"},
      {"docs\\Guide.hlp", packed, FileRole::Help, 0, "product/docs/Guide.hlp"},
  };
  ASSERT_EQ(view.fileCount, sizeof expected / sizeof expected[0]);
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    SCOPED_TRACE(expected[i].path);
    TableFile row = TableFileAt(view, i);
    char folder[260];
    ASSERT_TRUE(TableFolderPath(view, row.folder, folder, sizeof folder));
    // Joins the folder path and the row's name, so a row in the root gives its bare name.
    EXPECT_EQ((folder[0] ? std::string(folder) + "\\" : "") + row.name, expected[i].path);
    EXPECT_EQ(row.kind, expected[i].kind);
    EXPECT_EQ(row.role, expected[i].role);
    EXPECT_EQ(row.attributes, expected[i].attributes);
    EXPECT_NE(row.timeHigh, 0u) << "the source's time";
    std::vector<uint8_t> source = ReadBytes(Path(expected[i].source));
    // The buffer is one byte longer than the source, so even the empty file has a valid pointer.
    // Only the source's length is compared afterward.
    std::vector<uint8_t> data(source.size() + 1);
    TransferOutcome outcome = ReadTableRowToMemory(*reader, row, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(outcome.status, TransferStatus::Done);
    data.resize(source.size());
    EXPECT_EQ(data, source);
  }
  // Rows 1 and 4 are Readme.txt and Copy.txt, which share one packed range.
  TableFile readme = TableFileAt(view, 1), copy = TableFileAt(view, 4);
  EXPECT_EQ(copy.offset, readme.offset) << "identical files are stored once";
  EXPECT_EQ(copy.packedSize, readme.packedSize);

  struct Link {
    ShortcutPlace where;
    std::string name;
    uint32_t target;
    int32_t icon;
  };
  std::vector<Link> links;
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    TableShortcut s = TableShortcutAt(view, i);
    links.push_back({s.where, s.name, s.target, s.iconIndex});
  }
  ASSERT_EQ(links.size(), 4u);
  // The uninstaller's shortcut has a NoIndex target and icon 1. The help shortcut targets row 5,
  // Guide.hlp, the row with the Help role.
  const Link wanted[] = {{ShortcutPlace::Programs, "Uninstall Harbour", NoIndex, 1},
                         {ShortcutPlace::Programs, "Harbour", 0, 0},
                         {ShortcutPlace::Desktop, "Harbour", 0, 0},
                         {ShortcutPlace::Programs, "Harbour Help", 5, 0}};
  for (size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(wanted[i].name);
    EXPECT_EQ(links[i].where, wanted[i].where);
    EXPECT_EQ(links[i].name, wanted[i].name);
    EXPECT_EQ(links[i].target, wanted[i].target);
    EXPECT_EQ(links[i].icon, wanted[i].icon);
  }
  // The table is freed before the archive it was loaded from is closed.
  FreeFileTable(&table);
  CloseArchive(*reader);
}

TEST_F(TreeTest, TheSameFolderGivesTheSameBytes) {
  ASSERT_TRUE(WriteText(Path("m.toml"), Head() + ProductRows()));
  // One job against two must give identical bytes, so the build's output does not depend on how
  // many jobs it runs.
  ASSERT_EQ(Build("m.toml", "out/one.exe", nullptr, {"-j1"}), ExitDone);
  ASSERT_EQ(Build("m.toml", "out/two.exe", nullptr, {"-j2"}), ExitDone);
  EXPECT_EQ(ReadBytes(Path("out/one.exe")), ReadBytes(Path("out/two.exe")));
}

TEST_F(TreeTest, ManifestRulesNameTheLineTheKeyAndTheRule) {
  // A link from the test folder to a file outside it, for the case that includes "outside-link".
  ASSERT_EQ(symlink("/etc/hostname", Path("outside-link").c_str()), 0);
  struct Case {
    const char* what;
    std::string text;
    const char* problem;  // a part of the message
  };
  // Head without its format line. Line numbers in messages count from there: 16 lines of head,
  // then [[files]] at 17, name at 18 and [[tree]] at 19, hence "m.toml:19". With the full 17-line
  // Head and ProductRows' ten lines, [install] is at 28 and scope at 29.
  const std::string f1Head = Head().substr(std::string("format = 2\n").size());
  // ProductRows already holds file[0] and file[1], so each added [[file]] is file[2] in the
  // messages.
  const Case cases[] = {
      {"a format-1 manifest with a tree", f1Head + "[[files]]\nname = \"Uninst.exe\"\n[[tree]]\nsource = \"product\"\n",
       "m.toml:19: tree is a key of format 2"},
      {"a format-1 manifest with an uninstaller key",
       "[product]\nuninstaller = \"U.exe\"\n" + f1Head.substr(std::string("[product]\n").size()),
       "product.uninstaller is a key of format 2"},
      {"format 3", "format = 3\n" + f1Head, "format is 3; it is 1"},
      {"a format-1 manifest with a compression", "compression = \"deflate\"\n" + f1Head + "[[files]]\nname = \"U.exe\"\n",
       "m.toml:1: compression is a key of format 2: format 1 compresses its files with lzhuf alone"},
      {"an unknown compression", "format = 2\ncompression = \"zip\"\n" + Head().substr(11) + ProductRows(),
       "m.toml:2: compression is \"zip\"; it is \"lzhuf\" or \"deflate\""},
      {"a format-1 manifest with a scope", f1Head + "[install]\nscope = \"machine\"\n[[files]]\nname = \"U.exe\"\n",
       "m.toml:18: install.scope is a key of format 2: a format-1 setup installs for all users"},
      {"a format-1 manifest with a default scope", f1Head + "[install]\ndefault_scope = \"user\"\n",
       "install.default_scope is a key of format 2"},
      {"an unknown scope", Head() + ProductRows() + "[install]\nscope = \"everyone\"\n",
       "m.toml:29: install.scope is \"everyone\"; it is \"machine\", \"user\" or \"either\""},
      {"an unknown default scope", Head() + ProductRows() + "[install]\nscope = \"either\"\ndefault_scope = \"all\"\n",
       "install.default_scope is \"all\"; it is \"machine\" or \"user\""},
      {"a default scope without a choice", Head() + ProductRows() + "[install]\nscope = \"user\"\ndefault_scope = \"machine\"\n",
       "install.default_scope is a key of scope = \"either\"; this setup installs for the current user only"},
      {"a default scope of the default scope", Head() + ProductRows() + "[install]\ndefault_scope = \"user\"\n",
       "this setup installs for all users only"},
      {"[[files]] in format 2", Head() + ProductRows() + "[[files]]\nname = \"Uninst.exe\"\n",
       "files is format 1's list"},
      {"a bad glob", Head() + "[[tree]]\nsource = \"product\"\ninclude = [\"a**/x\"]\n",
       "m.toml:20: tree[0].include[0] \"a**/x\" is not a glob"},
      {"a glob that climbs", Head() + "[[tree]]\nsource = \"product\"\nexclude = [\"../x\"]\n",
       "tree[0].exclude[0] \"../x\" is not a glob: it names the folder \"..\""},
      {"a dest escaping", Head() + "[[tree]]\nsource = \"product\"\ndest = \"../Other\"\n",
       "tree[0].dest \"../Other\": the name \"..\" is refused"},
      {"a file dest escaping", Head() + ProductRows() + "[[file]]\ndest = \"a/../../b.txt\"\nsource = \"art/BLUE.bmp\"\n",
       "file[2].dest \"a/../../b.txt\": the name \"..\" is refused"},
      {"a link out of the source",
       Head() + "[[tree]]\nsource = \".\"\ninclude = [\"outside-link\"]\n",
       "is a symbolic link to \"/etc/hostname\", outside the tree's folder"},
      {"names equal but for case",
       Head() + ProductRows() + "[[file]]\ndest = \"readme.TXT\"\nsource = \"art/BLUE.bmp\"\n",
       "file[2] installs \"readme.TXT\", which tree[0] (\"Readme.txt\") installs too"},
      {"two main programs", Head() + ProductRows() + "[[file]]\ndest = \"docs/Copy.txt\"\nrole = \"main\"\n",
       "file[2].role is \"main\", but file[0] is the main program already"},
      {"a [[file]] no tree gives", Head() + ProductRows() + "[[file]]\ndest = \"docs/Missing.txt\"\n",
       "file[2].dest \"docs/Missing.txt\" is installed by no tree"},
      {"the setup's journal", Head() + ProductRows() + "[[file]]\ndest = \"setup.JOURNAL\"\nsource = \"art/BLUE.bmp\"\n",
       "file[2] installs \"setup.JOURNAL\", which the setup (its journal, while it runs) installs too"},
      {"a device name", Head() + ProductRows() + "[[file]]\ndest = \"aux.txt\"\nsource = \"art/BLUE.bmp\"\n",
       "file[2].dest \"aux.txt\": the name \"aux.txt\" is refused"},
      {"a shortcut to nothing", Head() + ProductRows() + "[[shortcut]]\nname = \"X\"\ntarget = \"Nope.exe\"\n",
       "shortcut[0].target \"Nope.exe\" is no installed file"},
      {"the desktop link without a main program",
       Head() + "[[tree]]\nsource = \"product\"\nexclude = [\"*.tmp\"]\n", "shortcuts.desktop is true, but no file"},
      {"an unknown attribute", Head() + ProductRows() + "[[file]]\ndest = \"docs/Copy.txt\"\nattributes = [\"secret\"]\n",
       "file[2].attributes[0] \"secret\" is not an attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problems = Problems(c.text);
    EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
  }
  // The unchanged product, and the same with an explicit machine scope, must both give no problem
  // at all.
  EXPECT_EQ(Problems(Head() + ProductRows()), "") << "the product itself is sound";
  EXPECT_EQ(Problems(Head() + ProductRows() + "[install]\nscope = \"machine\"\n"), "");
}

// A setup for all users is today's setup: scope = "machine" changes no byte,
// and the record's marker says per machine (flags 0).
TEST_F(TreeTest, AMachineScopeIsTheSetupOfBefore) {
  // The same manifest is built with and without scope = "machine". Identical bytes show that
  // machine is the default and adds nothing.
  ASSERT_TRUE(WriteText(Path("m.toml"), Head() + ProductRows()));
  ASSERT_EQ(Build("m.toml", "out/plain.exe"), ExitDone);
  ASSERT_TRUE(WriteText(Path("m.toml"), Head() + ProductRows() + "[install]\nscope = \"machine\"\n"));
  ASSERT_EQ(Build("m.toml", "out/machine.exe"), ExitDone);
  EXPECT_EQ(ReadBytes(Path("out/plain.exe")), ReadBytes(Path("out/machine.exe")));
  std::string out, err;
  ASSERT_EQ(RunTool({"info", Path("out/machine.exe"), "--json"}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("\"scope\": \"machine\""), std::string::npos) << out;
}

// The marker flags each scope writes, and what the setup's reader makes of them.
TEST(ScopeFlags, EachScopeHasItsFlagsAndReadsBack) {
  struct Case {
    int format;
    const char* scope;
    const char* defaultScope;
    uint16_t flags;
    const char* level;
  } cases[] = {
      {1, "", "", MarkerScopeMachine, LevelRequireAdministrator},
      {2, "", "", MarkerScopeMachine, LevelRequireAdministrator},
      {2, "machine", "", MarkerScopeMachine, LevelRequireAdministrator},
      {2, "user", "", MarkerScopeUser, LevelAsInvoker},
      {2, "either", "", MarkerScopeEither, LevelAsInvoker},
      {2, "either", "machine", MarkerScopeEither, LevelAsInvoker},
      {2, "either", "user", MarkerScopeEither | MarkerDefaultPerUser, LevelAsInvoker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + c.scope + " " + c.defaultScope);
    Manifest m;
    m.format = c.format;
    m.scope = c.scope;
    m.defaultScope = c.defaultScope;
    // Each case's flags must be valid, and must give the manifest's execution level: administrator
    // for machine, as invoker otherwise.
    EXPECT_EQ(ScopeMarkerFlags(m), c.flags);
    EXPECT_TRUE(MarkerFlagsValid(ScopeMarkerFlags(m)));
    EXPECT_STREQ(ExecutionLevelOf(m), c.level);
    std::string scope, defaultScope;
    ScopeOfMarkerFlags(c.flags, &scope, &defaultScope);
    // Reading the flags back gives "machine" where the manifest left scope or default scope empty,
    // so an empty value reads as machine.
    EXPECT_EQ(scope, c.scope[0] != '\0' ? c.scope : "machine");
    EXPECT_EQ(defaultScope, c.defaultScope[0] != '\0' ? c.defaultScope : "machine");
  }
}

}  // namespace
