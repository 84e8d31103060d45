// The rules a manifest, and a record read back from a setup, must meet.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>

#include "packaging/bundled_art.h"
#include "manifest/manifest.h"
#include "manifest/manifest_internal.h"
#include "manifest/manifest_keys.h"
#include "manifest/product_tree.h"
#include "startup/locale_gate.h"
#include "startup/product_program.h"
#include "startup/publisher_block.h"
#include "common/text_codec.h"
#include "packaging/version_info.h"

namespace fs = std::filesystem;

// The text is upper-cased byte by byte: ASCII a–z and bytes E0–FE other than F7 drop by 0x20,
// three bytes drop by 0x10 and FF becomes 9F, so "readme.Txt" becomes "README.TXT". Names compared
// after this match without regard to case.
std::string FoldCase(const std::string& ansi) {
  std::string out = ansi;
  for (char& c : out) {
    uint8_t b = static_cast<uint8_t>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) b = static_cast<uint8_t>(b - 0x20);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) b = static_cast<uint8_t>(b - 0x10);
    else if (b == 0xFF) b = 0x9F;
    c = static_cast<char>(b);
  }
  return out;
}

// Returns the reason a name cannot be a Windows file or folder name, or "" when none of these
// checks fails; the first check that fails decides the message.
std::string WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it names a folder, not a file";
  for (char c : name) {
    if (static_cast<uint8_t>(c) < 0x20) return "it holds a control character";
    if (std::strchr("<>:\"/\\|?*", c) != nullptr) return std::string("it holds '") + c + "'";
  }
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a space, which Windows drops";
  // The stem is the text before the first dot, or the whole name when there is none, upper-cased
  // and with trailing spaces cut, so "con .txt" gives "CON" and is refused.
  std::string stem = FoldCase(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = false;
  for (const char* d : Devices) device = device || stem == d;
  // Only COM1–COM9 and LPT1–LPT9 count; "COM0" or "COM10" pass.
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    device = true;
  if (device) return "it is the reserved device name " + stem;
  return "";
}

// Each "%%" is skipped as a literal, each "%s" is counted, and any other conversion stops the scan
// at once. For example, "Remove %s (100%%)" passes, while "%s %s" fails on the count of 2.
std::string FormatProblem(const std::string& format) {
  int strings = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // A '%' as the last character has nothing after it to read, so it is refused before next is
    // taken.
    if (i + 1 == format.size()) return "it ends in a lone %";
    char next = format[i + 1];
    ++i;
    if (next == '%') continue;  // a literal percent sign
    if (next == 's') {
      ++strings;
      continue;
    }
    return std::string("it holds the conversion %") + next + "; only one %s is allowed";
  }
  if (strings != 1) return "it holds " + std::to_string(strings) + " %s; exactly one is needed";
  return "";
}

// The folder the setup proposes on a system that keeps the usual Program Files
// path; the runtime refuses any installed path longer than 255 characters.
constexpr char DefaultProgramFiles[] = "C:\\Program Files";
constexpr size_t InstalledPathLimit = 255;

// Every installed path under the default directory within the runtime's limit:
// a setup that breaks it would fail and roll back on every machine.
void CheckInstalledPathLengths(const RecordFields& f, std::vector<std::string>* problems) {
  // An empty folder is reported by CheckRecordRules itself, so this check is skipped.
  if (f.productFolder.empty()) return;
  // With folder "App", dir is "C:\Program Files\App\", 21 characters, before any file name is
  // added.
  std::string dir = std::string(DefaultProgramFiles) + "\\" + f.productFolder + "\\";
  auto tooLong = [&](const std::string& what, const std::string& installed) {
    problems->push_back(what + " makes the installed path " + Quoted(AnsiToUtf8(installed)) + " " +
                        std::to_string(installed.size()) + " characters long; the limit is " +
                        std::to_string(InstalledPathLimit));
  };
  for (size_t i = 0; i < f.fileNames.size(); ++i) {
    // Files at SamplesFirstIndex and above sit one folder deeper, so their paths grow by the
    // Samples folder name and a backslash.
    std::string folder = i >= SamplesFirstIndex ? std::string(SamplesFolderName) + "\\" : "";
    std::string installed = dir + folder + f.fileNames[i];
    if (installed.size() > InstalledPathLimit)
      tooLong("files[" + std::to_string(i) + "].name " + Quoted(AnsiToUtf8(f.fileNames[i])), installed);
  }
  // The main program's unpack path is checked whenever the folder is set, even when the file list
  // is empty.
  std::string unpack = dir + ProductUnpackName;
  if (unpack.size() > InstalledPathLimit)
    tooLong("product.folder " + Quoted(AnsiToUtf8(f.productFolder)) + " (with the main program's unpack name)",
            unpack);
}

// Every broken rule is collected rather than stopping at the first. Each message begins with its
// key, which ManifestProblems::Add uses to find the line.
void CheckRecordRules(const RecordFields& f, std::vector<std::string>* problems) {
  auto problem = [&](const std::string& text) { problems->push_back(text); };
  auto shown = [](const std::string& ansi) { return Quoted(AnsiToUtf8(ansi)); };

  for (size_t i = 0; i < RecordTextSlotCount; ++i) {
    const RecordTextSlot& slot = RecordTextSlots[i];
    const std::string& value = f.*slot.field;
    // slot.size holds the terminating NUL, so a slot of 64 bytes takes at most 63 bytes of text.
    if (value.size() >= slot.size)
      problem(std::string(slot.key) + " is " + std::to_string(value.size()) + " bytes; the limit is " +
              std::to_string(slot.size - 1));
  }
  for (int t = 0; t < 3; ++t)
    if (f.titles[t].size() >= TitleSlotSize)
      problem("texts.titles[" + std::to_string(t) + "] is " + std::to_string(f.titles[t].size()) +
              " bytes; the limit is " + std::to_string(TitleSlotSize - 1));
  if (f.productName.empty()) problem("product.name is empty");
  if (f.productVersion.empty()) problem("product.version is empty");
  if (f.productWindowClass.empty()) problem("product.window_class is empty");
  // An empty folder gets its own message here instead of the name check.
  if (f.productFolder.empty()) {
    problem("product.folder is empty; the installation folder would be Program Files itself");
  } else if (std::string why = WindowsNameProblem(f.productFolder); !why.empty()) {
    problem("product.folder " + shown(f.productFolder) + " is not a valid folder name: " + why);
  }
  // The group subfolder is optional; its name is checked only when it is set.
  if (!f.groupSubfolder.empty())
    if (std::string why = WindowsNameProblem(f.groupSubfolder); !why.empty())
      problem("product.group_subfolder " + shown(f.groupSubfolder) + " is not a valid folder name: " + why);
  if (std::string why = FormatProblem(f.uninstallShortcutFormat); !why.empty())
    problem("shortcuts.uninstall_name " + shown(f.uninstallShortcutFormat) +
            " must hold exactly one %s and no other conversion: " + why);
  if (std::string why = FormatProblem(f.progressTextFormat); !why.empty())
    problem("texts.progress " + shown(f.progressTextFormat) +
            " must hold exactly one %s and no other conversion: " + why);
  if (f.desktopShortcut != 0 && f.desktopShortcut != 1)
    problem("shortcuts.desktop is stored as " + std::to_string(f.desktopShortcut) + "; 0 or 1 is expected");

  const std::vector<std::string>& names = f.fileNames;
  // A record with a file table lists only the uninstaller; without one it needs at least two
  // names. Both counts are checked so each layout gets its own message.
  if (f.fileTable && names.size() != 1)
    problem("files holds " + std::to_string(names.size()) +
            " file(s); the record of a setup with a file table lists the uninstaller alone");
  if (!f.fileTable && names.size() < 2)
    problem("files holds " + std::to_string(names.size()) +
            " file(s); a setup needs at least the uninstaller (file 0) and the main program (file 1)");
  if (names.size() > MaxFiles)
    problem("files holds " + std::to_string(names.size()) + " files; the limit is " +
            std::to_string(MaxFiles) + " (32 archive entries: MAIN, 8 images and files 1 to 23)");
  size_t nameBytes = FileNamesBytes(names);
  if (nameBytes > FileNamesSize)
    problem("files: the names take " + std::to_string(nameBytes) + " bytes with their NULs; the limit is " +
            std::to_string(FileNamesSize));
  // The message on an empty list comes from the count checks above, so the name check needs at
  // least one entry.
  if (!names.empty() && !SelectsUninstaller(names[0].c_str()))
    problem("files[0].name " + shown(names[0]) +
            " must contain \"uninst\" (in any case): the program runs as the uninstaller only under such a name");
  // A top-level file can clash with the Samples folder only when there is at least one entry at
  // SamplesFirstIndex or above.
  bool hasSamples = names.size() > SamplesFirstIndex;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string key = "files[" + std::to_string(i) + "].name";
    // An invalid name skips the duplicate and folder checks for that entry, since they would
    // compare a name that cannot exist.
    if (std::string why = WindowsNameProblem(names[i]); !why.empty()) {
      problem(key + " " + shown(names[i]) + " is not a valid Windows file name: " + why);
      continue;
    }
    const char* folder = i >= SamplesFirstIndex ? "the Samples folder" : "the installation folder";
    // Each name is compared only with earlier ones in the same folder, so a repeat is reported
    // once, on the later index. The break stops after the first match, and the same name may
    // appear in both folders.
    for (size_t j = 0; j < i; ++j) {
      bool sameFolder = (i >= SamplesFirstIndex) == (j >= SamplesFirstIndex);
      if (sameFolder && FoldCase(names[i]) == FoldCase(names[j])) {
        problem(key + " " + shown(names[i]) + " repeats files[" + std::to_string(j) + "].name " +
                shown(names[j]) + " in " + folder + " (names are compared without case)");
        break;
      }
    }
    if (hasSamples && i < SamplesFirstIndex && FoldCase(names[i]) == FoldCase(SamplesFolderName))
      problem(key + " " + shown(names[i]) + " is the name of the Samples folder, which holds files 4 and above");
  }
  CheckInstalledPathLengths(f, problems);
}

// Each image must parse and have its slot's exact size; among those with a colour table, every
// table must equal the first one found.
void CheckImages(const std::vector<uint8_t> images[BackgroundImageCount],
                 const std::string labels[BackgroundImageCount], std::vector<std::string>* problems) {
  int paletteReference = -1;
  BitmapFacts reference;
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    std::string label = std::string("images.") + ManifestImageKeys[slot] + " (" + labels[slot] + ")";
    BitmapFacts facts;
    if (std::string why = ReadBitmapFacts(images[slot], &facts); !why.empty()) {
      problems->push_back(label + " " + why);
      continue;
    }
    int32_t w = BackgroundImageWidths[slot], h = BackgroundImageHeights[slot];
    if (facts.width != w || facts.height != h) {
      problems->push_back(label + " is " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                          "; it must be " + std::to_string(w) + " x " + std::to_string(h));
      continue;
    }
    // An image without a colour table is never compared and never becomes the reference.
    if (facts.colourCount == 0) continue;
    // The first slot with a colour table becomes the reference; the ones after it are compared to
    // it.
    if (paletteReference < 0) {
      paletteReference = slot;
      reference = facts;
      continue;
    }
    if (facts.colourTable == reference.colourTable) continue;
    std::string where;
    if (facts.colourCount != reference.colourCount) {
      where = std::to_string(facts.colourCount) + " colours against " + std::to_string(reference.colourCount);
    } else {
      // The counts are equal and the tables differ, so the loop stops at the first differing entry
      // before the end; k / 4 gives the reported colour number, so k of 9 reports colour 2.
      size_t k = 0;
      while (facts.colourTable[k] == reference.colourTable[k]) ++k;
      where = "colour " + std::to_string(k / 4) + " differs";
    }
    problems->push_back(label + " does not share the colour table of images." +
                        ManifestImageKeys[paletteReference] + " (" + where +
                        "); the palette-indexed images are drawn through one palette");
  }
}

namespace {

// The problems of one manifest. Each message begins with the key it is about;
// the line of that key (or, for a key left to its default, of nothing) follows
// the file's name.
class ManifestProblems {
 public:
  // m_ is kept by reference, so the Manifest must outlive this object, as it does inside
  // CheckManifest.
  explicit ManifestProblems(const Manifest& m) : m_(m) {}
  void Add(const std::string& given) {
    // A format-2 manifest names its uninstaller in product.uninstaller, which
    // becomes the record's file 0.
    std::string text = given;
    // 13 is the length of "files[0].name", so "files[0].name \"x\" ..." becomes
    // "product.uninstaller \"x\" ...".
    if (m_.format == 2 && text.rfind("files[0].name", 0) == 0) text = "product.uninstaller" + text.substr(13);
    // The key ends at the first space, colon or parenthesis; for example, "files[3].name \"a\" is
    // ..." gives "files[3].name".
    std::string key = text.substr(0, text.find_first_of(" :("));
    // A key the manifest does not hold itself ("tree[0].include[2]") takes
    // the line of the nearest one that holds it.
    auto line = m_.keyLines.find(key);
    while (line == m_.keyLines.end() && key.find_first_of(".[") != std::string::npos) {
      // The last "[n]" or ".part" is cut each round: "tree[0].include[2]" becomes
      // "tree[0].include", then "tree[0]", then "tree". The loop stops once no '.' or '[' is left.
      key = key.substr(0, key.back() == ']' ? key.rfind('[') : key.rfind('.'));
      line = m_.keyLines.find(key);
    }
    bool known = line != m_.keyLines.end();
    // Messages take the form "path:line: text", or "path: text" when no ancestor key has a line.
    list_.push_back(m_.path + (known ? ":" + std::to_string(line->second) : "") + ": " + text);
  }
  // The text in code page 1252; a text without that form is a problem.
  std::string Convert(const std::string& key, const std::string& value) {
    // On failure a problem is added, and whatever Utf8ToAnsi left in ansi is still returned.
    std::string ansi, error;
    if (!Utf8ToAnsi(value, &ansi, &error)) Add(key + " " + Quoted(value) + " " + error);
    return ansi;
  }
  // Throws one ManifestError carrying every message gathered so far; with none it returns and does
  // nothing.
  void ThrowIfAny() const {
    if (!list_.empty()) throw ManifestError(list_);
  }

 private:
  const Manifest& m_;
  std::vector<std::string> list_;
};

// Every record text must have a code page 1252 form; the rules then apply to that.
void CheckTextsConvert(const Manifest& m, ManifestProblems* problems) {
  // The converted texts are dropped; only the problems matter, because RecordFieldsOf converts
  // again later.
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    problems->Convert(RecordTextSlots[i].key, m.*ManifestMemberOf(RecordTextSlots[i]));
  for (int t = 0; t < 3; ++t) problems->Convert("texts.titles[" + std::to_string(t) + "]", m.titles[t]);
  for (size_t i = 0; i < m.files.size(); ++i)
    problems->Convert("files[" + std::to_string(i) + "].name", m.files[i].name);
}

// The values: the version information's, the Startup shortcut's and the record's rules.
void CheckValues(const Manifest& m, ManifestProblems* problems) {
  if (size_t length = Utf16Length(m.copyright); length > MaxCopyrightLength)
    problems->Add("product.copyright is " + std::to_string(length) + " characters; the limit is " +
                  std::to_string(MaxCopyrightLength));
  // numeric only receives the parsed parts; just the success of the parse is used here.
  uint16_t numeric[4];
  if (!NumericVersion(m.productVersion, numeric))
    problems->Add("product.version " + Quoted(m.productVersion) +
                  " has a number above 65535, the most a part of a file version holds");
  // This mirrors the '|' marker that RecordFieldsOf writes when there is no Startup shortcut, so
  // real args must not begin with it.
  if (m.startupShortcut && !m.startupArgs.empty() && m.startupArgs[0] == '|')
    problems->Add("shortcuts.startup_args " + Quoted(m.startupArgs) +
                  " begins with '|', which the setup program reads as \"no Startup shortcut\"");
  if (!m.startupShortcut && !m.startupArgs.empty())
    problems->Add("shortcuts.startup_args is set but shortcuts.startup is false");

  std::vector<std::string> recordProblems;
  // The record rules run on the converted fields; their messages go through Add so each finds its
  // manifest line.
  CheckRecordRules(RecordFieldsOf(m), &recordProblems);
  for (const auto& text : recordProblems) problems->Add(text);
}

// The publisher's texts, which go into the runtime's publisher block.
void CheckPublisher(const Manifest& m, CheckedInputs* inputs, ManifestProblems* problems) {
  // Each entry pairs a manifest text, the place its converted form is stored and its byte limit;
  // both URLs share one limit.
  const std::tuple<std::string Manifest::*, std::string*, size_t> publisher[] = {
      {&Manifest::publisherName, &inputs->publisherName, PublisherNameLimit},
      {&Manifest::publisherUrl, &inputs->publisherUrl, PublisherUrlLimit},
      {&Manifest::publisherSupportUrl, &inputs->publisherSupportUrl, PublisherUrlLimit}};
  for (const auto& [member, ansi, limit] : publisher) {
    std::string key = ManifestKeyName(*ManifestKeyOf(member));
    *ansi = problems->Convert(key, m.*member);
    // Here the limit itself is allowed (size > limit), unlike the record slots, where the limit
    // counts the NUL.
    if (ansi->size() > limit)
      problems->Add(key + " is " + std::to_string(ansi->size()) + " bytes; the limit is " + std::to_string(limit));
  }
}

// Sources: file 0 has none; every other one must be a readable file, and all
// of them together within the progress range.
void CheckSources(const Manifest& m, CheckedInputs* inputs, ManifestProblems* problems) {
  // One size per file, zero for file 0 and for any file that fails, so the total counts only
  // sources that were read.
  inputs->fileSizes.assign(m.files.size(), 0);
  for (size_t i = 0; i < m.files.size(); ++i) {
    std::string key = "files[" + std::to_string(i) + "].source";
    const ManifestFile& file = m.files[i];
    if (i == 0) {
      if (!file.source.empty())
        problems->Add("files[0].source is set, but file 0 is the uninstaller, which the setup program builds "
                      "at install time: give it a name only");
      continue;
    }
    if (file.source.empty()) {
      problems->Add(key + " is missing");
      continue;
    }
    std::error_code ec;
    // With an error code set, is_directory returns false, and the open below then reports why the
    // path cannot be read.
    if (fs::is_directory(file.source, ec)) {
      problems->Add(key + " " + Quoted(file.source) + " is a folder, not a file");
      continue;
    }
    std::ifstream in(file.source, std::ios::binary);
    if (!in) {
      problems->Add(key + " " + Quoted(file.source) + " cannot be read: " + std::strerror(errno));
      continue;
    }
    uint64_t size = fs::file_size(file.source, ec);
    if (ec) {
      problems->Add(key + " " + Quoted(file.source) + " cannot be read: " + ec.message());
      continue;
    }
    inputs->fileSizes[i] = size;
  }
  uint64_t total = 0;
  for (uint64_t size : inputs->fileSizes) total += size;
  // MostPayload is 2147483647 bytes, the largest signed 32-bit value.
  constexpr uint64_t MostPayload = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (total > MostPayload)
    problems->Add("files: the sources total " + std::to_string(total) + " bytes; the limit is " +
                  std::to_string(MostPayload) + " (the progress range is a signed 32-bit count)");
}

// The background images: the bundled ones unless overridden. False when one
// could not be read, so that their rules are not checked.
bool ReadBackgroundImages(const Manifest& m, CheckedInputs* inputs, ManifestProblems* problems) {
  bool imagesRead = true;
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    std::string key = std::string("images.") + ManifestImageKeys[slot];
    // A named path overrides the bundled image; the label shows the path in messages.
    if (!m.images[slot].empty()) {
      inputs->imageLabels[slot] = m.images[slot];
      std::string error;
      if (!ReadWholeFile(m.images[slot], &inputs->images[slot], &error)) {
        problems->Add(key + " " + Quoted(m.images[slot]) + " cannot be read: " + error);
        imagesRead = false;
      }
    } else if (BundledArt[slot].bytes != nullptr) {
      inputs->imageLabels[slot] = "bundled";
      inputs->images[slot].assign(BundledArt[slot].bytes, BundledArt[slot].bytes + BundledArt[slot].size);
    } else {
      problems->Add(key + " is not set, and this mksetup carries no bundled " + BackgroundImageNames[slot] +
                    " image: name a BMP file");
      imagesRead = false;
    }
  }
  return imagesRead;
}

// Icons: read and understood here; whether they fit the runtime's icons is
// known once build has the runtime.
void ReadIcons(const Manifest& m, CheckedInputs* inputs, ManifestProblems* problems) {
  const std::pair<std::string Manifest::*, std::vector<IconImage>*> icons[] = {
      {&Manifest::icon, &inputs->icon}, {&Manifest::uninstallIcon, &inputs->uninstallIcon}};
  for (const auto& [member, images] : icons) {
    const std::string& path = m.*member;
    // An empty path means no icon; the target vector is left untouched.
    if (path.empty()) continue;
    std::string key = ManifestKeyName(*ManifestKeyOf(member));
    std::vector<uint8_t> bytes;
    std::vector<IconImage> read;
    std::string error;
    // The icon list is filled only when both reading and parsing succeed.
    if (!ReadWholeFile(path, &bytes, &error)) {
      problems->Add(key + " " + Quoted(path) + " cannot be read: " + error);
    } else if (std::string why = ReadIconFile(bytes, &read); !why.empty()) {
      problems->Add(key + " " + Quoted(path) + " " + why);
    } else {
      *images = std::move(read);
    }
  }
}

// Side pictures: BMPs the program draws; whether they fit the runtime's is
// known once build has the runtime.
void ReadSidePictures(const Manifest& m, CheckedInputs* inputs, ManifestProblems* problems) {
  const std::pair<std::string Manifest::*, std::vector<uint8_t>*> sides[] = {
      {&Manifest::sideImage, &inputs->side}, {&Manifest::sidePaletteImage, &inputs->sidePalette}};
  for (const auto& [member, bytes] : sides) {
    const std::string& path = m.*member;
    if (path.empty()) continue;
    std::string key = ManifestKeyName(*ManifestKeyOf(member));
    std::string error;
    BitmapFacts facts;
    // The bytes go straight into inputs, so they stay there even when the bitmap is rejected; the
    // problem still makes CheckManifest throw.
    if (!ReadWholeFile(path, bytes, &error))
      problems->Add(key + " " + Quoted(path) + " cannot be read: " + error);
    else if (std::string why = ReadBitmapFacts(*bytes, &facts); !why.empty())
      problems->Add(key + " " + Quoted(path) + " " + why);
  }
}

}  // namespace

// Problems from every step are gathered and thrown together at the end; text conversion alone is
// checked and thrown first.
CheckedInputs CheckManifest(const Manifest& m) {
  ManifestProblems problems(m);
  CheckTextsConvert(m, &problems);
  // Later steps work on the code page 1252 forms, which are dropped unchecked in RecordFieldsOf,
  // so any conversion failure ends the check here.
  problems.ThrowIfAny();
  CheckValues(m, &problems);
  CheckedInputs inputs;
  CheckPublisher(m, &inputs, &problems);
  CheckSources(m, &inputs, &problems);
  // Only format 2 has a product tree; it is kept in inputs even when its check reports problems,
  // since the throw below then discards inputs.
  if (m.format == 2) {
    auto tree = std::make_shared<ProductTree>();
    std::vector<std::string> treeProblems;
    CheckProductTree(m, tree.get(), &treeProblems);
    for (const auto& text : treeProblems) problems.Add(text);
    inputs.tree = tree;
  }
  bool imagesRead = ReadBackgroundImages(m, &inputs, &problems);
  ReadIcons(m, &inputs, &problems);
  ReadSidePictures(m, &inputs, &problems);
  // Images are compared only when every slot was read, so a missing file does not bring a second
  // message about its size or palette.
  if (imagesRead) {
    std::vector<std::string> imageProblems;
    CheckImages(inputs.images, inputs.imageLabels, &imageProblems);
    for (const auto& text : imageProblems) problems.Add(text);
  }
  // Any problem from the reading or rule steps throws here; otherwise the sizes, images, icons and
  // tree gathered above are returned.
  problems.ThrowIfAny();
  return inputs;
}
