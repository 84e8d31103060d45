// The way between a manifest and the record fields it stands for.
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"
#include "common/text_codec.h"
#include "archive/file_table.h"

// A format other than 2, an empty scope or "machine" all give machine scope; only a format-2
// "user" scope gives user; any other scope value gives "either", with the per-user default bit
// added only when defaultScope is "user".
uint16_t ScopeMarkerFlags(const Manifest& m) {
  if (m.format != 2 || m.scope.empty() || m.scope == "machine") return MarkerScopeMachine;
  if (m.scope == "user") return MarkerScopeUser;
  return MarkerScopeEither | (m.defaultScope == "user" ? MarkerDefaultPerUser : 0);
}

// A kind that is neither user nor either, including any unknown bits, reads back as "machine"; the
// default comes from its own bit whatever the kind.
void ScopeOfMarkerFlags(uint16_t flags, std::string* scope, std::string* defaultScope) {
  uint16_t kind = flags & MarkerScopeMask;
  *scope = kind == MarkerScopeUser ? "user" : kind == MarkerScopeEither ? "either" : "machine";
  *defaultScope = (flags & MarkerDefaultPerUser) != 0 ? "user" : "machine";
}

RecordFields RecordFieldsOf(const Manifest& m) {
  // The conversion error is dropped here; CheckManifest runs CheckTextsConvert and throws on any
  // failure before it reaches this.
  auto ansi = [](const std::string& utf8) {
    std::string out, error;
    Utf8ToAnsi(utf8, &out, &error);
    return out;
  };
  RecordFields f;
  for (const auto& file : m.files) f.fileNames.push_back(ansi(file.name));
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    f.*RecordTextSlots[i].field = ansi(m.*ManifestMemberOf(RecordTextSlots[i]));
  for (int t = 0; t < 3; ++t) f.titles[t] = ansi(m.titles[t]);
  // A '|' in front stands for no Startup shortcut.
  f.startupArgs = m.startupShortcut ? ansi(m.startupArgs) : "|";
  f.backgroundColor = m.backgroundColor;
  f.desktopShortcut = m.desktopShortcut ? 1 : 0;
  f.productOptions = m.unpackRun ? RecordOptionUnpackRun : 0;
  f.fileTable = m.format == 2;
  return f;
}

Manifest ManifestOfRecord(const RecordFields& f) {
  Manifest m;
  for (size_t i = 0; i < f.fileNames.size(); ++i) {
    ManifestFile file;
    file.name = AnsiToUtf8(f.fileNames[i]);
    // File 0 gets no source, matching the rule in CheckSources; other files get the path they
    // install to, e.g. an index at or past SamplesFirstIndex gives SamplesFolderName + "/" + name.
    if (i > 0) file.source = InstalledPathOf(file.name, i);
    m.files.push_back(file);
  }
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    m.*ManifestMemberOf(RecordTextSlots[i]) = AnsiToUtf8(f.*RecordTextSlots[i].field);
  for (int t = 0; t < 3; ++t) m.titles[t] = AnsiToUtf8(f.titles[t]);
  // An empty args text still means the shortcut is on; only a leading '|' turns it off.
  m.startupShortcut = f.startupArgs.empty() || f.startupArgs[0] != '|';
  m.startupArgs = m.startupShortcut ? AnsiToUtf8(f.startupArgs) : "";
  // Only the low 24 bits are kept, so the top byte of the stored colour is cleared.
  m.backgroundColor = f.backgroundColor & 0x00FFFFFF;
  m.desktopShortcut = f.desktopShortcut == 1;
  m.unpackRun = (f.productOptions & RecordOptionUnpackRun) != 0;
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    m.images[slot] = std::string(BackgroundImageNames[slot]) + ".bmp";
  return m;
}

std::string InstalledPathOf(const std::string& name, size_t index) {
  return index >= SamplesFirstIndex ? std::string(SamplesFolderName) + "/" + name : name;
}
