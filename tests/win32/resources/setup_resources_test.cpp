// The resources of the built setup program: every dialog template control by
// control (kind, id, text, place, style), the side pictures, the icon groups
// in their order, and the manifest. Then every dialog is created from the
// program's own resources, as the installer and uninstaller do.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/wine_host.h"

namespace {

// Class ordinals of dialog templates.
const int ButtonClass = 0x80;
const int StaticClass = 0x82;

const DWORD DialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER | DS_SETFOREGROUND | DS_SETFONT;
const DWORD DialogExStyle = WS_EX_CONTROLPARENT | WS_EX_NOPARENTNOTIFY;

// The bits of a control's style that name its kind.
const DWORD StaticKindMask = SS_TYPEMASK;
const DWORD ButtonKindMask = BS_TYPEMASK;

struct ControlCase {
  int id;                  // -1: none
  int classOrdinal;        // 0: a class named by className
  const char* className;
  const char* text;        // text of the control; nullptr when it names a resource
  int resource;            // resource ordinal shown by a picture or icon
  short x, y, cx, cy;
  DWORD kind;              // SS_* or BS_* type
  DWORD flags;             // further style bits that must be set
};

struct DialogCase {
  int id;
  const char* title;
  short cx, cy;
  std::vector<ControlCase> controls;  // the Part's controls; others may follow
};

std::vector<ControlCase> WelcomeControls(int picture) {
  return {
      {108, StaticClass, nullptr, "", 0, 110, 13, 167, 56, SS_LEFT, WS_GROUP},
      {6, ButtonClass, nullptr, "Finish", 0, 167, 145, 54, 15, BS_DEFPUSHBUTTON, WS_TABSTOP},
      {7, ButtonClass, nullptr, "Cancel", 0, 232, 145, 54, 15, BS_PUSHBUTTON, WS_TABSTOP},
      {-1, StaticClass, nullptr, "", 0, 8, 138, 277, 2, SS_ETCHEDFRAME, 0},
      {-1, StaticClass, nullptr, nullptr, picture, 9, 10, 87, 118, SS_BITMAP,
       SS_REALSIZEIMAGE | WS_BORDER},
      // Added to the welcome column: the directory line, Browse, the hint.
      {115, StaticClass, nullptr, "", 0, 110, 72, 167, 12, SS_LEFT, SS_NOPREFIX | SS_PATHELLIPSIS},
      {114, ButtonClass, nullptr, "Browse...", 0, 223, 88, 54, 15, BS_PUSHBUTTON, WS_TABSTOP},
      {110, StaticClass, nullptr, "", 0, 110, 112, 167, 18, SS_LEFT, 0},
  };
}

std::vector<ControlCase> FinishControls(int picture, const char* checkText, short checkWidth) {
  return {
      {108, StaticClass, nullptr, "", 0, 110, 13, 167, 94, SS_LEFT, WS_GROUP},
      {6, ButtonClass, nullptr, "Finish", 0, 232, 145, 54, 15, BS_DEFPUSHBUTTON, WS_TABSTOP},
      {-1, StaticClass, nullptr, "", 0, 8, 138, 277, 2, SS_ETCHEDFRAME, 0},
      {-1, StaticClass, nullptr, nullptr, picture, 9, 10, 87, 118, SS_BITMAP,
       SS_REALSIZEIMAGE | WS_BORDER},
      {1001, ButtonClass, nullptr, checkText, 0, 110, 112, checkWidth, 11, BS_AUTOCHECKBOX,
       WS_TABSTOP},
  };
}

std::vector<ControlCase> ProgressControls(bool withBar) {
  std::vector<ControlCase> controls = {
      {2, ButtonClass, nullptr, "Cancel", 0, 72, 51, 54, 15, BS_DEFPUSHBUTTON, WS_TABSTOP},
      {105, StaticClass, nullptr, "", 0, 6, 10, 138, 9, SS_LEFT, WS_GROUP},
      {106, StaticClass, nullptr, "", 0, 6, 19, 200, 9, SS_LEFT, WS_GROUP},
  };
  if (withBar)
    controls.push_back({1002, 0, "msctls_progress32", "Progress1", 0, 6, 33, 187, 14, 0,
                        PBS_SMOOTH | WS_BORDER});
  return controls;
}

std::vector<DialogCase> DialogCases() {
  return {
      {101, "Install", 293, 167, WelcomeControls(103)},
      {201, "Install", 293, 167, WelcomeControls(107)},
      {102, "Finished", 293, 167, FinishControls(103, "", 80)},
      {202, "Finished", 293, 167, FinishControls(107, "Run the program", 71)},
      {103, "Installing", 197, 69, ProgressControls(true)},
      {109, "Installing", 197, 69, ProgressControls(false)},
      {301, "Uninstall", 227, 125,
       {
           {-1, StaticClass, nullptr, nullptr, 301, 7, 14, 20, 20, SS_ICON, SS_REALSIZEIMAGE},
           {108, StaticClass, nullptr, "Static", 0, 37, 13, 182, 87, SS_LEFT, WS_GROUP},
           {2, ButtonClass, nullptr, "Cancel", 0, 116, 106, 51, 15, BS_DEFPUSHBUTTON, WS_TABSTOP},
           {1, ButtonClass, nullptr, "Uninstall", 0, 59, 106, 51, 15, BS_PUSHBUTTON, WS_TABSTOP},
       }},
      {302, "Finished", 227, 125,
       {
           {-1, StaticClass, nullptr, nullptr, 301, 7, 14, 20, 20, SS_ICON, SS_REALSIZEIMAGE},
           {108, StaticClass, nullptr, "Static", 0, 37, 13, 182, 87, SS_LEFT, WS_GROUP},
           {1, ButtonClass, nullptr, "OK", 0, 86, 106, 51, 15, BS_PUSHBUTTON, WS_TABSTOP},
       }},
  };
}

// A control or dialog as the template stores it.
struct TemplateItem {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;
  int classOrdinal = 0;
  std::string className;
  int textOrdinal = 0;  // the text names a resource
  std::string text;
};

struct TemplateDialog {
  TemplateItem header;
  int pointSize = 0;
  std::string faceName;
  std::vector<TemplateItem> items;
};

// Reads the 16-bit words of a dialog template. Strings are UTF-16; the
// templates hold ASCII only.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  WORD Word() {
    if (at_ + 2 > size_) {
      ok_ = false;
      return 0;
    }
    WORD value = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return value;
  }
  DWORD Dword() {
    DWORD low = Word();
    return low | (static_cast<DWORD>(Word()) << 16);
  }
  std::string String() {
    std::string text;
    for (WORD c = Word(); ok_ && c != 0; c = Word()) text += static_cast<char>(c);
    return text;
  }
  // A string or a 0xFFFF-marked ordinal.
  void NameOrOrdinal(int& ordinal, std::string& name) {
    ordinal = 0;
    name.clear();
    WORD first = Word();
    if (first == 0xFFFF) {
      ordinal = Word();
    } else if (first != 0) {
      name += static_cast<char>(first);
      name += String();
    }
  }
  void AlignDword() { at_ = (at_ + 3) & ~static_cast<size_t>(3); }
  void Skip(size_t bytes) { at_ += bytes; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool ParseTemplate(const BYTE* data, size_t size, TemplateDialog& dialog) {
  TemplateReader reader(data, size);
  bool extended = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
  int count;
  if (extended) {
    reader.Skip(4);
    reader.Dword();  // help id
    dialog.header.exStyle = reader.Dword();
    dialog.header.style = reader.Dword();
  } else {
    dialog.header.style = reader.Dword();
    dialog.header.exStyle = reader.Dword();
  }
  count = reader.Word();
  dialog.header.x = static_cast<short>(reader.Word());
  dialog.header.y = static_cast<short>(reader.Word());
  dialog.header.cx = static_cast<short>(reader.Word());
  dialog.header.cy = static_cast<short>(reader.Word());
  int ordinal;
  std::string name;
  reader.NameOrOrdinal(ordinal, name);  // menu
  reader.NameOrOrdinal(dialog.header.classOrdinal, dialog.header.className);
  dialog.header.text = reader.String();
  if (dialog.header.style & DS_SETFONT) {
    dialog.pointSize = reader.Word();
    if (extended) {
      reader.Word();  // weight
      reader.Word();  // italic, character set
    }
    dialog.faceName = reader.String();
  }
  for (int i = 0; i < count && reader.ok(); ++i) {
    TemplateItem item;
    reader.AlignDword();
    if (extended) {
      reader.Dword();  // help id
      item.exStyle = reader.Dword();
      item.style = reader.Dword();
    } else {
      item.style = reader.Dword();
      item.exStyle = reader.Dword();
    }
    item.x = static_cast<short>(reader.Word());
    item.y = static_cast<short>(reader.Word());
    item.cx = static_cast<short>(reader.Word());
    item.cy = static_cast<short>(reader.Word());
    item.id = extended ? static_cast<int>(reader.Dword()) : static_cast<short>(reader.Word());
    reader.NameOrOrdinal(item.classOrdinal, item.className);
    reader.NameOrOrdinal(item.textOrdinal, item.text);
    reader.Skip(reader.Word());  // creation data
    dialog.items.push_back(item);
  }
  return reader.ok();
}

std::string RuntimePath() {
  const char* path = std::getenv("SETUP_RUNTIME");
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

class SetupResources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(RuntimePath().empty()) << "SETUP_RUNTIME is not set";
    module_ = LoadLibraryExA(RuntimePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << "cannot load " << RuntimePath();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of a resource, or an empty vector.
  std::vector<BYTE> Resource(const char* type, int id) {
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const BYTE* data = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) return {};
    return std::vector<BYTE>(data, data + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(SetupResources, DialogTemplatesHoldTheirControls) {
  for (const DialogCase& expected : DialogCases()) {
    SCOPED_TRACE("dialog " + std::to_string(expected.id));
    std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEA(5), expected.id);  // RT_DIALOG
    ASSERT_FALSE(bytes.empty()) << "no such dialog template";
    TemplateDialog dialog;
    ASSERT_TRUE(ParseTemplate(bytes.data(), bytes.size(), dialog));

    EXPECT_EQ(dialog.header.style, DialogStyle);
    EXPECT_EQ(dialog.header.exStyle, DialogExStyle);
    EXPECT_EQ(dialog.header.text, expected.title);
    EXPECT_EQ(dialog.header.cx, expected.cx);
    EXPECT_EQ(dialog.header.cy, expected.cy);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.faceName, "MS Sans Serif");
    ASSERT_EQ(dialog.items.size(), expected.controls.size());

    for (size_t i = 0; i < expected.controls.size(); ++i) {
      const ControlCase& want = expected.controls[i];
      const TemplateItem& got = dialog.items[i];
      SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
      EXPECT_EQ(got.id, want.id);
      // A system class is stored as its ordinal or by its name; both are valid.
      const char* wantName = want.classOrdinal == ButtonClass   ? "Button"
                             : want.classOrdinal == StaticClass ? "Static"
                                                                : want.className;
      if (got.classOrdinal != 0) {
        EXPECT_EQ(got.classOrdinal, want.classOrdinal);
      } else {
        EXPECT_EQ(lstrcmpiA(got.className.c_str(), wantName), 0) << got.className;
      }
      if (want.text != nullptr) {
        EXPECT_EQ(got.textOrdinal, 0);
        EXPECT_EQ(got.text, want.text);
      } else {
        EXPECT_EQ(got.textOrdinal, want.resource);
      }
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.cx, want.cx);
      EXPECT_EQ(got.cy, want.cy);
      EXPECT_TRUE(got.style & WS_CHILD);
      EXPECT_TRUE(got.style & WS_VISIBLE);
      if (want.classOrdinal == StaticClass) {
        EXPECT_EQ(got.style & StaticKindMask, want.kind);
      } else if (want.classOrdinal == ButtonClass) {
        EXPECT_EQ(got.style & ButtonKindMask, want.kind);
      }
      EXPECT_EQ(got.style & want.flags, want.flags) << std::hex << got.style;
    }
  }
}

// The controls added to the welcome dialogs stay inside the text column and
// no two controls of a welcome dialog overlap.
TEST_F(SetupResources, WelcomeControlsDoNotOverlap) {
  for (int id : {101, 201}) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEA(5), id);
    TemplateDialog dialog;
    ASSERT_TRUE(ParseTemplate(bytes.data(), bytes.size(), dialog));
    for (size_t a = 0; a < dialog.items.size(); ++a) {
      const TemplateItem& p = dialog.items[a];
      if (p.id == 110 || p.id == 114 || p.id == 115) {
        EXPECT_GE(p.x, 110) << "control " << p.id;
        EXPECT_LE(p.x + p.cx, 110 + 167) << "control " << p.id;
        EXPECT_LE(p.y + p.cy, 138) << "control " << p.id << " reaches the separator";
      }
      for (size_t b = a + 1; b < dialog.items.size(); ++b) {
        const TemplateItem& q = dialog.items[b];
        bool apart = p.x + p.cx <= q.x || q.x + q.cx <= p.x || p.y + p.cy <= q.y ||
                     q.y + q.cy <= p.y;
        EXPECT_TRUE(apart) << "controls " << a << " (id " << p.id << ") and " << b << " (id "
                           << q.id << ") overlap";
      }
    }
  }
}

TEST_F(SetupResources, SidePicturesHaveTheirSizesAndColours) {
  struct BitmapCase {
    int id;
    DWORD colours;
  };
  for (const BitmapCase& c : {BitmapCase{103, 73}, BitmapCase{107, 8}}) {
    SCOPED_TRACE("bitmap " + std::to_string(c.id));
    std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEA(2), c.id);  // RT_BITMAP
    ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 129);
    EXPECT_EQ(header.biHeight, 190);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biClrUsed, c.colours);
    EXPECT_EQ(bytes.size(), 40 + 4 * c.colours + 132 * 190);
  }
}

// Icon index 0 of the program is the setup icon, index 1 the uninstall icon:
// the groups come in the order 104, 301 and no other group precedes them.
TEST_F(SetupResources, IconGroupsInOrder) {
  std::vector<int> groups;
  EnumResourceNamesA(
      module_, MAKEINTRESOURCEA(14),  // RT_GROUP_ICON
      [](HMODULE, LPCSTR, LPSTR name, LONG_PTR list) -> BOOL {
        if (IS_INTRESOURCE(name))
          reinterpret_cast<std::vector<int>*>(list)->push_back(
              static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
        else
          reinterpret_cast<std::vector<int>*>(list)->push_back(-1);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&groups));
  EXPECT_EQ(groups, (std::vector<int>{104, 301}));
  for (int id : {104, 301}) {
    SCOPED_TRACE("icon group " + std::to_string(id));
    std::vector<BYTE> group = Resource(MAKEINTRESOURCEA(14), id);
    ASSERT_GE(group.size(), 6u);
    int count = group[4] | (group[5] << 8);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) sizes.push_back(group[6 + 14 * i] == 0 ? 256 : group[6 + 14 * i]);
    for (int size : {16, 32, 48})
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size << " pixels";
  }
}

TEST_F(SetupResources, ManifestAsksForAdministratorWithoutCommonControls6) {
  std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEA(24), 1);  // RT_MANIFEST
  ASSERT_FALSE(bytes.empty());
  std::string manifest(bytes.begin(), bytes.end());
  EXPECT_NE(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Each template makes a dialog with the program's resources: every control is
// created where the template puts it, the pictures and icons load, and the
// texts are as stored.
TEST_F(SetupResources, EveryDialogIsCreated) {
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&classes));
  for (const DialogCase& expected : DialogCases()) {
    SCOPED_TRACE("dialog " + std::to_string(expected.id));
    // Made hidden: a shown window takes Wine two seconds to withdraw on a
    // display without a window manager. Everything else is the template's.
    std::vector<BYTE> bytes = Resource(MAKEINTRESOURCEA(5), expected.id);
    ASSERT_GE(bytes.size(), 16u);
    size_t styleAt = bytes[2] == 0xFF && bytes[3] == 0xFF ? 12 : 0;
    bytes[styleAt + 3] &= ~static_cast<BYTE>(WS_VISIBLE >> 24);
    HWND dialog = CreateDialogIndirectParamA(
        module_, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), nullptr, QuietDialogProc, 0);
    ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
    char text[256];
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, expected.title);
    for (const ControlCase& want : expected.controls) {
      if (want.id == -1) continue;
      SCOPED_TRACE("control " + std::to_string(want.id));
      HWND control = GetDlgItem(dialog, want.id);
      ASSERT_NE(control, nullptr);
      GetWindowTextA(control, text, sizeof text);
      EXPECT_STREQ(text, want.text);
      // Where the dialog manager put it: the template's place in dialog units.
      RECT place = {want.x, want.y, want.x + want.cx, want.y + want.cy};
      MapDialogRect(dialog, &place);
      RECT actual;
      GetWindowRect(control, &actual);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
      EXPECT_EQ(actual.left, place.left);
      EXPECT_EQ(actual.top, place.top);
    }
    // The side picture or the icon of the dialog.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      char className[32];
      GetClassNameA(child, className, sizeof className);
      if (lstrcmpiA(className, "Static") != 0) continue;
      LONG style = GetWindowLongA(child, GWL_STYLE);
      if ((style & SS_TYPEMASK) == SS_BITMAP) {
        HBITMAP picture = reinterpret_cast<HBITMAP>(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(picture, nullptr);
        BITMAP info;
        ASSERT_NE(GetObjectA(picture, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 129);
        EXPECT_EQ(info.bmHeight, 190);
      } else if ((style & SS_TYPEMASK) == SS_ICON) {
        EXPECT_NE(SendMessageA(child, STM_GETICON, 0, 0), 0);
      }
    }
    DestroyWindow(dialog);
  }
}

}  // namespace
