#include "query/exported_line.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/record.h"
#include "query/event_values.h"
#include "query/format_pieces.h"
#include "support/string_stream.h"
#include "support/test_random.h"
#include "text/cp437.h"
#include "text/text.h"

namespace {

// A field of `width` characters as catalogues and hostile files hold them: blanks around a
// number (a sign, zeros, a point, an exponent), blanks inside it, letters, the characters a
// format escapes or quotes (a formula's first character, controls), or blanks alone.
std::string randomField(testsupport::TestRandom& random, size_t width) {
  static constexpr std::string_view kShapes[] = {"0123456789", "0123456789 ",  "0123456789.-", "0123456789.-+Ee ",
                                                 "-.0 ",       "AB\x85,\"|\\", "=@+-\t\x7F a"};
  const std::string_view alphabet = kShapes[random() % std::size(kShapes)];
  std::string text(width, ' ');
  const size_t from = random() % (width + 1), to = from + random() % (width - from + 1);
  for (size_t i = from; i < to; ++i) text[i] = alphabet[random() % alphabet.size()];
  return text;
}

}  // namespace

// Every field cut at its columns gives exactly what the general reader gives for fieldText, on
// full lines and on lines that end inside or before a field: the fast forms of a number and the
// general one may never disagree on a byte; nor the dates and coordinates read for the exchange
// formats.
TEST(ExportedLine, EachFieldIsWhatTheGeneralReaderGives) {
  testsupport::TestRandom random(26);
  FixedLine fixed;
  ExportReader fast, general;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (int k = 1; k <= kParameterCount; ++k) line += randomField(random, static_cast<size_t>(parameter(k).width));
    if (n % 4 == 0) line.resize(random() % line.size());
    const char* l = fixed(line);
    char scratch[kPlainDecimalMax];
    forEachField([&](auto k) {
      const ExportedValue got = fixedField<k>(l, scratch, fast);
      const std::string gotText(got.text);
      const ExportedValue want = general.read(k, fieldText(line, k));
      ASSERT_EQ(static_cast<int>(got.kind), static_cast<int>(want.kind)) << "field " << k << ": \"" << fieldText(line, k) << "\"";
      ASSERT_EQ(gotText, want.text) << "field " << k << ": \"" << fieldText(line, k) << "\"";
      // A text field copied whole where it may be: as the CSV and JSON writers write its text.
      if constexpr (ParameterTable[k - 1].kind == ParameterKind::Text) {
        char copied[3 * kWidestField + 40], slow[3 * kWidestField + 40];
        const std::string_view trimmed = trimBlanks(fieldText(line, k));
        ASSERT_EQ(std::string_view(copied, static_cast<size_t>(putCsvField<k>(copied, l) - copied)),
                  std::string_view(slow, static_cast<size_t>(putCsvText(slow, trimmed) - slow)))
            << "field " << k << ": \"" << fieldText(line, k) << "\"";
        const std::string_view json(copied, static_cast<size_t>(putJsonField<k>(copied, l) - copied));
        if (trimmed.empty()) ASSERT_EQ(json, "null");
        else ASSERT_EQ(json, std::string_view(slow, static_cast<size_t>(putJsonString(slow, trimmed) - slow))) << trimmed;
      }
    });
    // The date and the coordinates the exchange formats read the same way: as eventDate and
    // knownValue read them.
    const EventDate stated = statedDate(line), date = eventDate(line);
    ASSERT_EQ(stated.known, date.known) << line;
    for (int i = 0; i < date.known; ++i) ASSERT_EQ(stated.parts[i], date.parts[i]) << line;
    EventReader values;
    for (const auto& [k, limit] : {std::pair{field::Latitude, 90}, std::pair{field::Longitude, 180}}) {
      const std::optional<double> v = knownValue(line, k);
      const bool inside = v && *v >= -limit && *v <= limit;
      char out[kPlainDecimalMax];
      ASSERT_EQ(!values.coordinate(line, k, limit, out).empty(), inside) << "field " << k << ": \"" << fieldText(line, k) << "\"";
    }
  }
}

// Texts go to UTF-8 eight bytes at a time while they are printable ASCII: at every length and
// wherever a control, a DEL or an upper-half byte stands, the bytes are those of converting
// each character alone, and XML's reserved characters are escaped wherever they stand.
TEST(ExportedLine, TextsAreUtf8CharacterByCharacter) {
  testsupport::TestRandom random(437);
  static constexpr std::string_view kOdd = "\x01\x1F\x7F\x80\x85\xF8\xFF&<>\"";
  for (int n = 0; n < 5000; ++n) {
    std::string text(random() % 40, 'a');
    for (char& c : text) c = static_cast<char>(0x20 + random() % 0x5F);
    for (size_t odd = random() % 3; odd > 0 && !text.empty(); --odd) text[random() % text.size()] = kOdd[random() % kOdd.size()];
    std::string want, wantXml;
    for (const char c : text) {
      std::string one;
      appendUtf8(one, cp437ToUnicode(static_cast<uint8_t>(c)));
      want += one;
      wantXml += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : one;
    }
    std::string got(text.size() * 3, '\0');
    got.resize(static_cast<size_t>(putUtf8(got.data(), text) - got.data()));
    ASSERT_EQ(got, want) << text;
    StringStream stream;
    BlockOutput out(stream);
    writeXml(out, text);
    ASSERT_TRUE(out.flush());
    ASSERT_EQ(stream.bytes, wantXml) << text;
  }
}
