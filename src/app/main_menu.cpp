#include "app/main_menu.h"

#include <array>
#include <string>

#include "catalogue/record.h"
#include "app/search.h"

namespace {

// The corner label, "NTQ " and the version, is the program's own identification on the menu. It
// is kept in the program's data with every code shifted by a fixed offset (modulo 256) and
// shifted back one character at a time as it is written, so that a plain text search of the
// binary neither finds it nor can change it. It is made at compile time from the project's
// version (CMake's project version, NTQUERY_VERSION); the plain text is never stored.
constexpr uint8_t kLabelShift = 0x5A;
#define NTQUERY_CORNER_LABEL "NTQ " NTQUERY_VERSION
static_assert(sizeof NTQUERY_CORNER_LABEL - 1 == 9,
              "the corner label fills columns 71-79: nine characters, so a version of five (1.0.0)");
constexpr std::array<uint8_t, 9> shifted(const char (&text)[10]) {
  std::array<uint8_t, 9> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) + kLabelShift);
  return out;
}
constexpr std::array<uint8_t, 9> kStoredLabel = shifted(NTQUERY_CORNER_LABEL);
#undef NTQUERY_CORNER_LABEL

std::string unshiftedLabel() {
  std::string label;
  for (const uint8_t c : kStoredLabel) label.push_back(static_cast<char>(static_cast<uint8_t>(c - kLabelShift)));
  return label;
}

void writeAt(Console& console, int column, int row, std::string_view text) {
  console.gotoXY(column, row);
  console.write(text);
}

std::string interval(const ProgramState& state) { return std::to_string(state.yearFrom) + "-" + std::to_string(state.yearTo); }

void drawMenu(const ProgramState& state, Console& console) {
  console.setAttribute(kMenuAttribute);
  console.clearScreen();
  console.gotoXY(71, 1);
  for (const uint8_t c : kStoredLabel) console.writeChar(static_cast<uint8_t>(c - kLabelShift));
  console.setTextColor(role::MenuEntry);
  writeAt(console, 16, 2, "Interrogazione catalogo terremoti italiani NT 4.1");
  writeAt(console, 10, 4, "0) - Set intervallo di tempo per la ricerca (Attuale: anni " + interval(state) + ")");
  writeAt(console, 10, 6, "1) - Terremoti per AREA EPICENTRALE (Nomi Citt\x85, Regioni)");
  writeAt(console, 10, 8, "2) - Terremoti per N\xF8 ZONA SISMOGENETICA (Da 1 a 80, 91,98)");
  writeAt(console, 10, 10, "3) - Terremoti per INTENSITA' OSSERVATA (Ix - Scala Mercalli MCS)");
  writeAt(console, 10, 12, "4) - Terremoti per MAGNITUDO MACROSISMICA (Mm)");
  writeAt(console, 10, 14, "5) - TUTTI i Terremoti nell'intervallo di tempo: anni " + interval(state));
  writeAt(console, 10, 16, "6) - Terremoti per un PARAMETRO definibile dall'utente");
  writeAt(console, 10, 18, "U) - Termina programma");
  writeAt(console, 10, 20, "Scegli ---> ");
}

// A prompt at (10, 22) and one typed value, then a second prompt at a fixed column of row 22 and
// the second value.
void askRange(ProgramState& state, Console& console, std::string_view first, int column, std::string_view second) {
  console.write(first);
  state.value1 = console.readLine(kMaxText);
  writeAt(console, column, 22, second);
  state.value2 = console.readLine(kMaxText);
}

// The search's parameter; kChooseParameter lets the user choose it on the choice screen.
constexpr int kChooseParameter = 0;

void search(ProgramState& state, Console& console, PrinterDevice& printer, int parameter) {
  state.selectedParameter = parameter;
  runSearch(state, console, printer);
}

}  // namespace

std::string_view cornerLabel() {
  static const std::string label = unshiftedLabel();
  return label;
}

void mainMenu(ProgramState& state, Console& console, PrinterDevice& printer) {
  do {
    state.linesOnPage = 0;
    state.eventCount = 0;
    state.toPrinter = false;
    state.selectedParameter = 0;
    drawMenu(state, console);

    state.menuChoice = upperCase(static_cast<char>(console.readKey()));
    console.gotoXY(22, 20);
    console.writeChar(static_cast<uint8_t>(state.menuChoice));
    console.gotoXY(10, 22);
    console.setTextColor(role::Question);

    switch (state.menuChoice) {
      case '0': {
        console.write("Intervallo [" + state.yearFromText + "-" + state.yearToText + "]: dall'anno ");
        const std::string from = console.readLine(YearInterval::kTextLength);
        writeAt(console, 50, 22, "all'anno ");
        state.years() = YearInterval::fromTexts(from, console.readLine(YearInterval::kTextLength));
        break;
      }
      case '1':
        console.write("Area Epicentro ? ");
        state.value1 = console.readLine(kMaxText);
        search(state, console, printer, field::Area);
        break;
      case '2':
        askRange(state, console, "Zona Sismogenetica [1-80,91,98]: dal N\xF8 ", 54, "al N\xF8 ");
        search(state, console, printer, field::Zone);
        break;
      case '3':
        askRange(state, console, "Intensit\x85 [3-12]: da un minimo di ", 48, "a un massimo di ");
        search(state, console, printer, field::MaxIntensity);
        break;
      case '4':
        askRange(state, console, "Magnitudo [3-7]: da un minimo di ", 47, "a un massimo di ");
        search(state, console, printer, field::MacroseismicMagnitude);
        break;
      case '5':
        state.value1 = state.yearFromText;
        state.value2 = state.yearToText;
        search(state, console, printer, field::Year);
        break;
      case '6':
        search(state, console, printer, kChooseParameter);
        break;
      default:
        break;  // "U" ends the loop; any other key draws the menu again
    }
  } while (state.menuChoice != 'U');

  console.setAttribute(kPlainAttribute);
  console.clearScreen();
}
