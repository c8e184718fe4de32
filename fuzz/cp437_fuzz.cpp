// UTF-8 turned back into code page 437, on any bytes; and code page 437 out to UTF-8 and back.
// The UTF-8 decoding is compared with a second, table-driven reading of the same rules (the
// well-formed byte sequences of Unicode, table 3-7), and the incremental check the survey uses
// with both.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/cp437.h"
#include "catalogue/utf8_scan.h"
#include "fuzz_check.h"

namespace {

// The length of the well-formed sequence at the start of `s`, or 0.
size_t wellFormed(std::string_view s) {
  struct Row {
    uint8_t first0, first1, second0, second1;
    size_t length;
  };
  static constexpr Row rows[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  if (s.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(s[0]);
  for (const Row& r : rows) {
    if (b0 < r.first0 || b0 > r.first1) continue;
    if (r.length == 1) return 1;
    if (s.size() < r.length) return 0;
    const auto b1 = static_cast<uint8_t>(s[1]);
    if (b1 < r.second0 || b1 > r.second1) return 0;
    for (size_t i = 2; i < r.length; ++i)
      if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 0;
    return r.length;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding, sequence by sequence, against the table; the turn-back from the decoded characters.
  std::string expected;
  bool valid = true;
  bool sequence = false;
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Char u = decodeUtf8(bytes.substr(i));
    const size_t length = wellFormed(bytes.substr(i));
    FUZZ_CHECK(u.length == length);
    if (length == 0) {
      valid = false;
      expected.push_back('?');
      ++i;
      continue;
    }
    std::string again;
    appendUtf8(again, u.c);
    FUZZ_CHECK(again == bytes.substr(i, length));  // shortest form: encoding gives the same bytes
    if (length > 1) sequence = true;
    const int code = unicodeToCp437(u.c);
    FUZZ_CHECK(code >= -1 && code <= 255);
    if (code > 0 && u.c >= 0x80) FUZZ_CHECK(cp437ToUnicode(static_cast<uint8_t>(code)) == u.c);
    expected.push_back(code < 0 ? '?' : static_cast<char>(code));
    i += length;
  }
  const std::string back = utf8ToCp437(bytes);
  FUZZ_CHECK(back == expected);

  // The survey's incremental check, fed in two pieces split anywhere, agrees.
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  Utf8Scan scan;
  scan.feed(bytes.data(), cut);
  scan.feed(bytes.data() + cut, size - cut);
  FUZZ_CHECK(scan.isUtf8() == (valid && sequence));
  if (!valid) FUZZ_CHECK(!scan.isUtf8());

  // Any code page 437 text goes out to UTF-8 and comes back unchanged; its UTF-8 is valid.
  const std::string utf8 = cp437ToUtf8(bytes);
  FUZZ_CHECK(utf8ToCp437(utf8) == bytes);
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = wellFormed(std::string_view(utf8).substr(i));
    FUZZ_CHECK(length > 0);
    i += length;
  }
  return 0;
}
