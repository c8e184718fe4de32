/*
 * Builds fixed-column catalogue lines from a seeded generator. nextEvent blanks one shared line
 * buffer and fills it field by field; number and decimal format a value and hand it to text, which
 * places it by the columns in the parameter table. The random helpers all draw from one state
 * through next, so adding, dropping or reordering a draw shifts the values drawn after it.
 * syntheticCatalogueText joins the header lines and events into one string.
 */
#include "synthetic_catalogue.h"

#include <cstdio>
#include <cstring>

#include "catalogue/parameter_table.h"

namespace {

const char* const kPlaces[] = {
    "MESSINA",
    "REGGIO CALABRIA",
    "IRPINIA",
    "FRIULI",
    "BELICE",
    "MARSICA",
    "GARGANO",
    "CALABRIA",
    "SANNIO",
    "MUGELLO",
    "CASENTINO",
    "VALNERINA",
    "ANCONA",
    "RIMINI",
    "FORLI'",
    "FAENZA",
    "BOLOGNA",
    "MODENA",
    "REGGIO EMILIA",
    "PARMA",
    "GARFAGNANA",
    "LUNIGIANA",
    "VERONA",
    "BRESCIA",
    "BELLUNO",
    "CARNIA",
    "ASOLANO",
    "L'AQUILA",
    "SULMONA",
    "CHIETI",
    "MOLISE",
    "BENEVENTO",
    "NAPOLI",
    "ISCHIA",
    "POTENZA",
    "VAL D'AGRI",
    "COSENZA",
    "CROTONE",
    "CATANZARO",
    "VIBO VALENTIA",
    "CATANIA",
    "SIRACUSA",
    "PALERMO",
    "ETNA",
    "EOLIE",
    "TIRRENO MERIDIONALE",
    "ADRIATICO CENTRALE",
    "UMBRIA",
    "NORCIA",
    "ASSISI",
    "GUBBIO",
    "CAGLI",
    "FABRIANO",
    "CAMERINO",
    "ASCOLI PICENO",
    "TERAMO",
    "RIETI",
    "ROMA",
    "COLLI ALBANI",
    "FROSINONE",
    "CASSINO",
    "CASERTA",
    "SALERNO",
    "CILENTO",
    "BASILICATA",
    "FOGGIA",
    "SAN SEVERO",
    "LECCE",
    "TARANTO",
    "GENOVA",
    "IMPERIA",
    "SAVONA",
    "TORINO",
    "PINEROLESE",
    "CUNEO",
    "VALLE D'AOSTA",
    "VARESE",
    "BERGAMO",
    "LAGO DI GARDA",
    "TRENTO",
    "BOLZANO",
    "VICENZA",
    "TREVISO",
    "UDINE",
    "GORIZIA",
    "TRIESTE",
    "PORDENONE",
    "FERRARA",
    "RAVENNA",
};
// Each place also comes with every qualifier: 450 names, so an area search for one place finds
// about 1 event in 90.
const char* const kQualifiers[] = {"", "COSTA ", "APPENNINO ", "VAL DI ", "MONTI DI "};

const char* const kRecordTypes[] = {"DI", "CP", "IN", "SM"};
const char* const kDatasets[] = {"DOM", "CFTI", "POS85", "ING", "ENEL"};
const char* const kModes[] = {"M", "I", "S", ""};
const char* const kAgencies[] = {"ING", "ENEL", "GNDT", "ODG"};

}  // namespace

// Areas are later picked by index, so reordering either table changes the names a seed gives.
SyntheticCatalogue::SyntheticCatalogue(int64_t eventCount, uint64_t seed) : count_(eventCount), seed_(seed), state_(seed) {
  for (const char* q : kQualifiers)
    for (const char* p : kPlaces) areas_.push_back(std::string(q) + p);
}

std::vector<std::string> SyntheticCatalogue::headerLines() const {
  // Columns 11-14 of both lines hold letters: neither is an event.
  return {"Catalogo sintetico per misure di velocita'",
          "Eventi generati: " + std::to_string(count_) + ", seme: " + std::to_string(seed_)};
}

// splitmix64: small, fast and the same everywhere.
uint64_t SyntheticCatalogue::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both ends are included: between(1, 12) takes next() modulo 12, which is 0 to 11, and adds 1.
// high must not be below low: high = low - 1 would divide by zero.
int SyntheticCatalogue::between(int low, int high) {
  return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1));
}

bool SyntheticCatalogue::percent(int chance) { return between(0, 99) < chance; }

template <size_t N>
const char* SyntheticCatalogue::pick(const char* const (&list)[N]) {
  return list[between(0, static_cast<int>(N) - 1)];
}

void SyntheticCatalogue::text(int k, const char* value) {
  const Parameter& p = parameter(k);
  const size_t length = std::strlen(value);
  const size_t n = length < static_cast<size_t>(p.width) ? length : static_cast<size_t>(p.width);
  // startColumn counts from 1. Only the value's own characters are copied, without the terminating
  // NUL, so a short value leaves the blanks after it and a long one is cut before the next field.
  std::memcpy(&line_[static_cast<size_t>(p.startColumn - 1)], value, n);
}

void SyntheticCatalogue::text(int k, const std::string& value) { text(k, value.c_str()); }

// Right-aligned in the field's first `columns` columns (all of them when 0), zero-padded to
// `digits` digits.
void SyntheticCatalogue::number(int k, long value, int columns, int digits) {
  if (columns == 0) columns = parameter(k).width;
  char buffer[32];
  // The two stars take the minimum width and the minimum digits: 7 in 2 columns gives "07" with 2
  // digits and " 7" with 1.
  std::snprintf(buffer, sizeof buffer, "%*.*ld", columns, digits, value);
  text(k, buffer);
}

void SyntheticCatalogue::decimal(int k, double value, int columns) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*.3f", columns, value);
  text(k, buffer);
}

const std::string& SyntheticCatalogue::nextEvent() {
  const int64_t index = index_++;
  // The caller gets a reference to this buffer, so a line lasts only until the next call. Fields
  // not written below stay blank.
  line_.assign(static_cast<size_t>(kLastFieldColumn), ' ');
  // Wraps to 0 at the millionth event.
  number(1, static_cast<long>((index + 1) % 1000000));
  text(2, pick(kRecordTypes));
  // Spreads the events evenly over 1021 years without a draw: of 100000 events the first gets 1000
  // and the last 1000 + 99999 * 1021 / 100000 = 2020.
  const int year = 1000 + static_cast<int>(index * 1021 / (count_ > 0 ? count_ : 1));
  number(3, year, 4);
  // Old events often lack the time of day, a few the day and month as well: as "DD MM " with
  // blanks the report's date then has no "/" or ":".
  if (year > 1200 || percent(70)) {
    number(4, between(1, 12), 2, 2);
    number(5, between(1, 28), 2, 2);
  }
  if (year > 1600 || percent(40)) {
    number(6, between(0, 23), 2, 2);
    number(7, between(0, 59), 2, 2);
    if (year > 1900) number(8, between(0, 59), 2, 2);
  }
  text(9, areas_[static_cast<size_t>(between(0, static_cast<int>(areas_.size()) - 1))]);
  text(10, pick(kDatasets));
  text(11, percent(80) ? "A" : "B");
  number(12, between(0, 900));
  number(13, between(0, 300));
  // Observed intensity in tenths, in steps of half a degree: 10% from 8 to 11, the rest 3 to 7.5.
  const int ix = percent(10) ? 5 * between(16, 22) : 5 * between(6, 15);
  if (!percent(3)) number(14, ix);
  // Written even when field 14 was left blank; an ix of 80 gives 80, 75 or 70.
  number(15, ix - 5 * between(0, 2));
  decimal(16, 36.5 + between(0, 10500) / 1000.0, 7);
  decimal(17, 6.5 + between(0, 12000) / 1000.0, 7);
  text(18, pick(kModes));
  if (!percent(5)) {
    // Draws 81 and 82 become zones 91 and 98, so all 82 zones are equally likely.
    const int z = between(1, 82);
    number(19, z <= 80 ? z : (z == 81 ? 91 : 98));
  }
  text(20, pick(kModes));
  // An ix of 80 gives 40 + 15 = 55, then 52 to 58 with the scatter, that is 5.2 to 5.8.
  text(21, pick(kAgencies));
  if (year > 1900 && percent(50)) number(22, between(30, 70));
  text(23, pick(kModes));
  number(24, between(0, 99));
  number(25, between(0, 9));
  // Macroseismic magnitude in tenths, from the intensity with some scatter.
  number(26, ix / 2 + 15 + between(-3, 3), 4);
  if (!percent(20)) number(27, between(2, 35));
  return line_;
}

std::string syntheticCatalogueText(int64_t eventCount, uint64_t seed) {
  SyntheticCatalogue catalogue(eventCount, seed);
  std::string text;
  // 136 is the 134 characters of an event and its CR LF; the 200 leaves room for the header lines.
  text.reserve(static_cast<size_t>(eventCount) * 136 + 200);
  for (const std::string& h : catalogue.headerLines()) text += h + "\r\n";
  for (int64_t i = 0; i < eventCount; ++i) {
    text += catalogue.nextEvent();
    text += "\r\n";
  }
  return text;
}
