// A stand-in signing tool for the packager's tests: does to a PE file what a
// real one does (zeros to align to 8, one certificate record, the checksum and
// the security directory entry), or fails in one of the ways a tool can.
//   test_signer MODE IN OUT [ignored words...]
//   MODE: sign, fail (prints and exits 3), nothing (writes nothing), copy (no
//   table), tamper (signs and changes a byte the signature does not cover)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string mode = argv[1];
  if (mode == "fail") {
    std::printf("test_signer: cannot open the key store\n");
    std::fprintf(stderr, "test_signer: wrong password\n");
    return 3;
  }
  if (mode == "nothing") return 0;
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) return 4;
  if (mode != "copy") {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return 5;
    size_t optional = Le32(b, 0x3C) + 24;
    bool plus = (b[optional] | (b[optional + 1] << 8)) == 0x20B;
    size_t security = optional + (plus ? 112 : 96) + 32;
    while (b.size() % 8 != 0) b.push_back(0);
    uint32_t tableAt = static_cast<uint32_t>(b.size());
    std::vector<uint8_t> record(8 + 301, 0xA5);
    Put32(&record, 0, static_cast<uint32_t>(record.size()));
    record[4] = 0x00;
    record[5] = 0x02;
    record[6] = 0x02;
    record[7] = 0x00;
    while (record.size() % 8 != 0) record.push_back(0);
    b.insert(b.end(), record.begin(), record.end());
    Put32(&b, security, tableAt);
    Put32(&b, security + 4, static_cast<uint32_t>(record.size()));
    Put32(&b, optional + 64, 0x00C0FFEE);
    if (mode == "tamper") b[tableAt / 2] ^= 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return out ? 0 : 6;
}
