#include "startup/version_order.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One dot-separated part: its number and the text after its digits.
struct VersionPart {
  unsigned long long number = 0;
  const char* tail = "";
  size_t tailLength = 0;
};

// Reads the part at *p and moves *p past it and its dot.
VersionPart NextPart(const char** p) {
  VersionPart part;
  const char* s = *p;
  while (IsDigit(*s)) {
    // A number too long to hold is capped; such versions are compared as equal there.
    if (part.number < 1000000000000000000ull) part.number = part.number * 10 + static_cast<unsigned>(*s - '0');
    ++s;
  }
  part.tail = s;
  while (*s != '\0' && *s != '.') ++s;
  part.tailLength = static_cast<size_t>(s - part.tail);
  if (*s == '.') ++s;
  *p = s;
  return part;
}

}  // namespace

int CompareVersions(const char* a, const char* b) {
  while (*a != '\0' || *b != '\0') {
    VersionPart left = NextPart(&a);
    VersionPart right = NextPart(&b);
    if (left.number != right.number) return left.number < right.number ? -1 : 1;
    if (left.tailLength == 0 && right.tailLength == 0) continue;
    // "1.0" is later than "1.0b": a pre-release tail comes first.
    if (left.tailLength == 0) return 1;
    if (right.tailLength == 0) return -1;
    size_t shorter = left.tailLength < right.tailLength ? left.tailLength : right.tailLength;
    int order = memcmp(left.tail, right.tail, shorter);
    if (order != 0) return order < 0 ? -1 : 1;
    if (left.tailLength != right.tailLength) return left.tailLength < right.tailLength ? -1 : 1;
  }
  return 0;
}

UpdateKind UpdateKindOf(const char* installed, const char* setup) {
  int order = CompareVersions(installed, setup);
  if (order < 0) return UpdateKind::Update;
  return order == 0 ? UpdateKind::Reinstall : UpdateKind::Downgrade;
}
