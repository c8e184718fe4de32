/*
 * Takes a catalogue's header lines one at a time and keeps what two of them say: the magnitude
 * types and the contributor. read() splits a line after column 14 into label and text and hands
 * the text to readMagnitudes or readSource, which write into the header; a line with another label
 * leaves it as it was. The views passed along point into the caller's line, so what is kept is
 * copied into strings.
 */
#include "catalogue/catalogue_header.h"

#include <optional>

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The first word of `text` (up to a blank), removed from it.
std::string_view nextWord(std::string_view& text) {
  text = trimmed(text);
  // Without a space find gives npos, and min makes the word the whole rest. A tab inside the text
  // does not end a word.
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool isTypeName(std::string_view word) {
  if (word.empty() || word.size() > 8) return false;
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// "field 26 Mw preferred (MwDef)": the field's type and description; empty when it does not read.
std::optional<MagnitudeField> magnitudePart(std::string_view part) {
  if (nextWord(part) != "field") return std::nullopt;
  const std::string_view number = nextWord(part);
  MagnitudeField m;
  if (number == "26") m.field = 26;
  else if (number == "22") m.field = 22;
  else return std::nullopt;
  const std::string_view type = nextWord(part);
  if (!isTypeName(type)) return std::nullopt;
  m.type = std::string(type);
  // Without a "(" the description runs to the part's end; it may be empty.
  std::string_view description = trimmed(part.substr(0, std::min(part.find('('), part.size())));
  for (const char c : description)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return std::nullopt;
  m.description = std::string(description);
  return m;
}

void readMagnitudes(CatalogueHeader& header, std::string_view text) {
  // Filled as a copy, so that a bad second part cannot leave the header half changed.
  std::array<MagnitudeField, 2> fields = header.magnitudes;
  bool seen[2] = {false, false};
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::optional<MagnitudeField> m = magnitudePart(text.substr(0, end));
    // Drops the ";" too; the last part may have none, hence the min. A ";" at the very end adds no
    // part, but an empty part between two rejects the line.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!m) return;  // a line that does not read changes nothing
    const size_t i = m->field == 26 ? 0 : 1;
    if (seen[i]) return;
    seen[i] = true;
    fields[i] = *m;
  }
  // Both fields must be named, in either order, before the header changes.
  if (!seen[0] || !seen[1]) return;
  header.magnitudes = fields;
  header.magnitudesStated = true;
}

// "Istituto Nazionale di Geofisica e Vulcanologia (INGV), file X.csv": "INGV".
void readSource(CatalogueHeader& header, std::string_view text) {
  text = trimmed(text.substr(0, std::min(text.find(", file "), text.size())));
  if (text.size() > 2 && text.back() == ')') {
    const size_t open = text.rfind('(');
    // Needs at least one character between the brackets: "A ()" has open 2 and size 4, so the
    // whole text is kept.
    if (open != std::string_view::npos && open + 2 < text.size()) {
      // For "A (INGV)" open is 2 and size 8: 4 characters from position 3, "INGV".
      header.contributor = std::string(trimmed(text.substr(open + 1, text.size() - open - 2)));
      return;
    }
  }
  header.contributor = std::string(text);
}

}  // namespace

void CatalogueHeader::read(std::string_view line) {
  constexpr size_t kLabel = 14;
  // A line of exactly 14 characters passes, with an empty text.
  if (line.size() < kLabel || line.front() != '*') return;
  const std::string_view label = trimmed(line.substr(0, kLabel));
  const std::string_view text = trimmed(line.substr(kLabel));
  if (label == kMagnitudesLabel) readMagnitudes(*this, text);
  else if (label == "* Source:") readSource(*this, text);
}
