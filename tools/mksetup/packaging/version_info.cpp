/*
 * Encodes and decodes the VS_VERSIONINFO resource tree and writes it into a program image in
 * place. NodeWriter writes each node with a zero length, and End fills in that length once the
 * node's value and children are written, so nodes must be closed innermost first, as
 * EncodeVersionInfo does. ReadNode and ChildrenOf walk the same layout back, and each sibling
 * starts at the previous node's end rounded up to four bytes. The two UTF converters serve both
 * directions, so names and values move between VersionInfo's UTF-8 strings and the resource's
 * UTF-16.
 */
#include "packaging/version_info.h"

#include "packaging/pe_resources.h"
#include "platform/byte_order.h"
#include "platform/unicode_text.h"

namespace {

constexpr uint32_t FixedSignature = 0xFEEF04BD;
// Thirteen 32-bit words: the fixed part EncodeVersionInfo writes with Dword, and the value length
// DecodeVersionInfo requires of the root.
constexpr size_t FixedSize = 52;
const char* const TranslationKey = "040904E4";  // US English, code page 1252

// Decoded by the core's codec; a byte that starts no valid sequence stands
// for itself.
std::u16string ToUtf16(const std::string& utf8) {
  std::u16string out;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    uint32_t cp = DecodeUtf8Char(bytes, utf8.size(), &i);
    // DecodeUtf8Char advances i; on InvalidUtf8 the byte at start is kept as one code unit, which
    // is why Utf16Length counts an invalid byte as one.
    if (cp == InvalidUtf8) cp = bytes[start];
    // Code points above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction, giving 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // Only a high unit followed by a low unit is joined; a lone surrogate falls to the three-byte
    // branch as a value of its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// One node of the structure: wLength, wValueLength, wType, the key in UTF-16
// with its NUL, padding to 32 bits, the value, padding, the children.
class NodeWriter {
 public:
  explicit NodeWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Starts a node; returns where its length goes.
  size_t Begin(const std::string& key, uint16_t valueLength, uint16_t type) {
    // Alignment is measured from the start of the buffer, which is also what ReadNode's rounding
    // measures from.
    Align();
    size_t start = out_->size();
    // Placeholder for wLength, filled in by End with the distance from start to the current end.
    Word(0);
    Word(valueLength);
    Word(type);
    for (char16_t c : ToUtf16(key)) Word(c);
    Word(0);
    // Padding after the key's NUL, so the value begins on a four-byte boundary.
    Align();
    return start;
  }
  // Called after the node's children, so the length covers them; padding that the next Begin adds
  // is not counted.
  void End(size_t start) { StoreLe16(&(*out_)[start], static_cast<uint16_t>(out_->size() - start)); }
  void Word(uint32_t v) {
    out_->push_back(static_cast<uint8_t>(v));
    out_->push_back(static_cast<uint8_t>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Align() {
    while (out_->size() % 4 != 0) out_->push_back(0);
  }

 private:
  std::vector<uint8_t>* out_;
};

// A node read back: where its value and children lie.
struct Node {
  size_t start = 0, end = 0;  // the node, from its length field to its last byte
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::string key;
  size_t value = 0;  // where the value starts
};

bool ReadNode(const uint8_t* b, size_t size, size_t at, Node* node) {
  // A node needs its three 16-bit header words, and its length must be at least six and within
  // size, so every sibling loop advances by at least six bytes.
  if (at + 6 > size) return false;
  size_t length = LoadLe16(b + at);
  if (length < 6 || at + length > size) return false;
  node->start = at;
  node->end = at + length;
  node->valueLength = LoadLe16(b + at + 2);
  node->type = LoadLe16(b + at + 4);
  std::u16string key;
  size_t p = at + 6;
  // Reads the key up to its NUL; a key with no NUL before the node's end fails.
  for (;; p += 2) {
    if (p + 2 > node->end) return false;
    char16_t c = static_cast<char16_t>(LoadLe16(b + p));
    if (c == 0) break;
    key.push_back(c);
  }
  node->key = ToUtf8(key);
  // The value starts after the NUL, rounded up to four: for VS_VERSION_INFO at offset 0 the NUL
  // sits at 36, so the value starts at 40.
  node->value = (p + 2 + 3) & ~static_cast<size_t>(3);
  return node->value <= node->end;
}

// The start of the first child, behind a value of byteCount bytes.
size_t ChildrenOf(const Node& node, size_t byteCount) {
  // With the root's value at 40 and its 52-byte fixed part, the first child starts at 92.
  return (node.value + byteCount + 3) & ~static_cast<size_t>(3);
}

}  // namespace

size_t Utf16Length(const std::string& utf8) { return ToUtf16(utf8).size(); }

bool NumericVersion(const std::string& text, uint16_t version[4]) {
  for (int i = 0; i < 4; ++i) version[i] = 0;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    size_t digits = at;
    uint32_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
      // Checked after each digit, so "70000" fails at its fifth digit before value can grow
      // further.
      if (value > 0xFFFF) return false;
      ++digits;
    }
    if (digits == at) break;
    version[part] = static_cast<uint16_t>(value);
    if (digits >= text.size() || text[digits] != '.') break;
    at = digits + 1;
  }
  return true;
}

std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& info) {
  std::vector<uint8_t> out;
  NodeWriter w(&out);
  // The order of End calls matters: string nodes close before their table, the table before
  // StringFileInfo, and the root last, so each length covers its children.
  size_t root = w.Begin("VS_VERSION_INFO", FixedSize, 0);
  // The same two words are written as both the file and the product version.
  uint32_t high = (static_cast<uint32_t>(info.fileVersion[0]) << 16) | info.fileVersion[1];
  uint32_t low = (static_cast<uint32_t>(info.fileVersion[2]) << 16) | info.fileVersion[3];
  w.Dword(FixedSignature);
  w.Dword(0x00010000);  // structure version 1.0
  w.Dword(high);        // file version
  w.Dword(low);
  w.Dword(high);        // product version
  w.Dword(low);
  w.Dword(0x3F);        // flags mask
  w.Dword(0);           // flags
  w.Dword(0x00040004);  // VOS_NT_WINDOWS32
  w.Dword(1);           // VFT_APP
  w.Dword(0);           // subtype
  w.Dword(0);           // date
  w.Dword(0);
  size_t strings = w.Begin("StringFileInfo", 0, 1);
  size_t table = w.Begin(TranslationKey, 0, 1);
  for (const auto& [name, value] : info.strings) {
    std::u16string text = ToUtf16(value);
    // A string's value length counts UTF-16 units with the NUL, while the root's and Translation's
    // count bytes.
    size_t node = w.Begin(name, static_cast<uint16_t>(text.size() + 1), 1);
    for (char16_t c : text) w.Word(c);
    w.Word(0);
    w.End(node);
  }
  w.End(table);
  w.End(strings);
  size_t vars = w.Begin("VarFileInfo", 0, 1);
  size_t translation = w.Begin("Translation", 4, 0);
  // The language and code page that TranslationKey names, written as one four-byte value.
  w.Word(0x0409);
  w.Word(1252);
  w.End(translation);
  w.End(vars);
  w.End(root);
  return out;
}

bool DecodeVersionInfo(const uint8_t* b, size_t size, VersionInfo* info) {
  Node root;
  // Only the key, the value length and the signature are checked, and the fixed part must lie
  // inside the root.
  if (!ReadNode(b, size, 0, &root) || root.key != "VS_VERSION_INFO" || root.valueLength != FixedSize ||
      root.value + FixedSize > root.end || LoadLe32(b + root.value) != FixedSignature)
    return false;
  *info = VersionInfo();
  // The words at value+8 and +12 hold the file version; the product version after them is not
  // read.
  uint32_t high = LoadLe32(b + root.value + 8), low = LoadLe32(b + root.value + 12);
  info->fileVersion[0] = static_cast<uint16_t>(high >> 16);
  info->fileVersion[1] = static_cast<uint16_t>(high);
  info->fileVersion[2] = static_cast<uint16_t>(low >> 16);
  info->fileVersion[3] = static_cast<uint16_t>(low);
  // Children other than StringFileInfo, VarFileInfo among them, are stepped over. Each nested
  // ReadNode is bounded by its parent's end, so no child can claim bytes past it.
  for (size_t at = ChildrenOf(root, FixedSize); at < root.end;) {
    Node child;
    if (!ReadNode(b, root.end, at, &child)) return false;
    if (child.key == "StringFileInfo") {
      // Starts at child.value: StringFileInfo and its tables carry no value, so their children
      // begin there.
      for (size_t t = child.value; t < child.end;) {
        Node table;
        if (!ReadNode(b, child.end, t, &table)) return false;
        for (size_t s = table.value; s < table.end;) {
          Node text;
          if (!ReadNode(b, table.end, s, &text)) return false;
          std::u16string value;
          // A string ends at its first NUL or at its node's end; the value length it states is not
          // used.
          for (size_t p = text.value; p + 2 <= text.end; p += 2) {
            char16_t c = static_cast<char16_t>(LoadLe16(b + p));
            if (c == 0) break;
            value.push_back(c);
          }
          // The strings of every table are collected into one list, in file order.
          info->strings.emplace_back(text.key, ToUtf8(value));
          s = (text.end + 3) & ~static_cast<size_t>(3);
        }
        t = (table.end + 3) & ~static_cast<size_t>(3);
      }
    }
    at = (child.end + 3) & ~static_cast<size_t>(3);
  }
  return true;
}

std::string VersionString(const VersionInfo& info, const std::string& name) {
  // The first string with that name wins; "" is returned both when the name is absent and when its
  // value is empty.
  for (const auto& [key, value] : info.strings)
    if (key == name) return value;
  return "";
}

bool ReadImageVersion(const std::vector<uint8_t>& image, VersionInfo* info) {
  PeResource resource;
  // Looks the resource up with the same arguments as WriteImageVersion, so reading and writing
  // touch the same resource.
  return FindPeResource(image, ResourceTypeVersion, 1, &resource) &&
         DecodeVersionInfo(&image[resource.dataOffset], resource.size, info);
}

std::string WriteImageVersion(std::vector<uint8_t>* image, const VersionInfo& info) {
  PeResource resource;
  if (!FindPeResource(*image, ResourceTypeVersion, 1, &resource)) return "the runtime has no version resource";
  std::vector<uint8_t> bytes = EncodeVersionInfo(info);
  // The resource is rewritten in place, so the new bytes must fit in the space the runtime already
  // reserves for it.
  if (bytes.size() > resource.size)
    return "the version information needs " + std::to_string(bytes.size()) + " bytes; the runtime reserves " +
           std::to_string(resource.size);
  RewritePeResource(image, resource, bytes);
  return "";
}
