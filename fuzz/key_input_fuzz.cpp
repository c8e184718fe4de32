// The key decoder and the line input on any bytes arriving at any times.
//
// Input: a sequence of chunks, each a header byte (bits 0-3: chunk length 0-15; bits 4-7: the
// milliseconds since the previous chunk, in steps of 8, so that waits fall either side of the
// lone-Esc wait; a header of 0 asks for an expire() at that time instead), then the chunk bytes.
//
// The keys are decoded three ways that must agree: as the chunks arrive, and with every byte
// fed on its own at its chunk's time. The keys then drive the console's line input, whose lines
// are compared with the editing rules applied directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "devices/console.h"
#include "devices/key_decoder.h"
#include "devices/line_editor.h"
#include "text/text.h"
#include "support/scripted_keys.h"

namespace {

struct Arrival {
  std::string bytes;
  int64_t at = 0;
  bool expire = false;
};

std::vector<Arrival> parse(const uint8_t* data, size_t size) {
  std::vector<Arrival> arrivals;
  int64_t now = 1000;
  size_t i = 0;
  while (i < size) {
    const uint8_t header = data[i++];
    now += (header >> 4) * 8;
    Arrival a;
    a.at = now;
    a.expire = header == 0;
    const size_t length = std::min<size_t>(header & 15, size - i);
    a.bytes.assign(reinterpret_cast<const char*>(data + i), length);
    i += length;
    arrivals.push_back(std::move(a));
  }
  return arrivals;
}

bool sameKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].code != b[i].code) return false;
  return true;
}

std::vector<Key> decode(const std::vector<Arrival>& arrivals, bool byteByByte) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  int64_t last = 0;
  for (const Arrival& a : arrivals) {
    FUZZ_CHECK(decoder.deadline() == KeyDecoder::kNoDeadline || decoder.deadline() <= last + KeyDecoder::kEscapeWaitMs);
    if (a.expire) {
      decoder.expire(a.at, keys);
    } else if (byteByByte) {
      for (const char c : a.bytes) decoder.feed(std::string_view(&c, 1), a.at, keys);
    } else {
      decoder.feed(a.bytes, a.at, keys);
    }
    if (!a.bytes.empty() || a.expire) last = a.at;
  }
  // Nothing more comes: whatever waits ends, and nothing waits after that.
  decoder.expire(last + KeyDecoder::kEscapeWaitMs, keys);
  FUZZ_CHECK(decoder.deadline() == KeyDecoder::kNoDeadline);
  return keys;
}

// The lines the editing rules give for `keys`, each cut to `limit`. A break ends the input: the
// line being typed is dropped, and so is a line whose Enter came just before the break (the
// break is noticed as the Enter moves the cursor, before the line is handed over).
std::vector<std::string> expectedLines(const std::vector<Key>& keys, size_t limit) {
  std::vector<std::string> lines;
  std::string text;
  bool justEnded = false;
  for (const Key& k : keys) {
    if (k.kind == Key::Kind::Break) {
      if (justEnded) lines.pop_back();
      return lines;
    }
    const uint8_t c = k.code;
    justEnded = c == 13;
    if (c == 13) {
      lines.push_back(text.substr(0, limit));
      text.clear();
    } else if (c == 8 || c == 19) {
      if (!text.empty()) text.pop_back();
    } else if (c == 27 || c == 1) {
      text.clear();
    } else if (c >= 32 && text.size() < kTypedLineCapacity) {
      text.push_back(static_cast<char>(c));
    }
  }
  return lines;
}

void checkLines(const std::vector<Key>& keys, size_t limit) {
  ScriptedKeys script;
  for (const Key& k : keys) {
    if (k.kind == Key::Kind::Break) script.pressBreak();
    else script.type(std::string(1, static_cast<char>(k.code)));
  }
  Console console(script);
  console.clearScreen();
  std::vector<std::string> lines;
  try {
    for (;;) {
      lines.push_back(console.readLine(limit));
      const Screen& s = console.screen();
      FUZZ_CHECK(s.column >= 1 && s.column <= kScreenColumns && s.row >= 1 && s.row <= kScreenRows);
    }
  } catch (const ScriptExhausted&) {
  } catch (const BreakRequested&) {
  }
  FUZZ_CHECK(lines == expectedLines(keys, limit));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0];
  const std::vector<Arrival> arrivals = parse(data + 1, size - 1);
  const std::vector<Key> keys = decode(arrivals, false);
  FUZZ_CHECK(sameKeys(keys, decode(arrivals, true)));
  for (const Key& k : keys) {
    if (k.kind == Key::Kind::Break) FUZZ_CHECK(k.code == 3);
    else FUZZ_CHECK(k.code != 3 && k.code != 10);  // 127 is the house glyph typed
  }
  checkLines(keys, limit);
  return 0;
}
