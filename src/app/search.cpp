#include "app/search.h"

#include <string>

#include "app/report_writer.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/criteria.h"
#include "query/scan.h"
#include "sys/files.h"

namespace {

void drawParameterList(const ProgramState& state, Console& console) {
  console.clearScreen();
  console.gotoXY(9, 2);
  console.write("Ricerca per parametro specifico su catalogo terremoti italiani NT 4.1");
  console.setTextColor(role::MenuEntry);
  console.gotoXY(29, 4);
  console.write("Anni selezionati ");
  console.write(state.yearFromText);
  console.write("-");
  console.write(state.yearToText);
  console.setTextColor(role::Question);
  console.gotoXY(23, 7);
  console.write("Sono diponibili i seguenti parametri:");
  console.setTextColor(role::MenuEntry);
  for (int i = 0; i < kParameterCount; ++i) {
    console.gotoXY((i % 3) * 26 + 2, i / 3 + 9);
    console.write(std::to_string(i + 1));
    console.write("-");
    console.write(parameter(i + 1).name);
  }
  console.setTextColor(role::Question);
}

}  // namespace

void chooseParameter(ProgramState& state, Console& console) {
  // An answer that is not a parameter number is never used: the screen is drawn again, without
  // the old answer, and the question asked again.
  int32_t answer = 0;
  for (;;) {
    drawParameterList(state, console);
    console.gotoXY(10, 19);
    console.write("Quale parametro scegli [1-27] ? ");
    answer = console.readNumber();
    if (isParameterNumber(answer)) break;
  }
  state.selectedParameter = answer;
  const Parameter& p = parameter(answer);
  console.gotoXY(4, 21);
  if (p.kind == ParameterKind::Text) {
    console.write("Parametro ");
    console.write(p.name);
    console.write(": Valore ? ");
    state.value1 = console.readLine(kMaxText);
    return;
  }
  console.write(p.name);
  console.write(": da un minimo di ");
  const int x = console.whereX();
  state.value1 = console.readLine(kMaxText);
  // Past the last column the move is ignored: the prompt follows where the answer left the cursor.
  console.gotoXY(x + static_cast<int>(state.value1.size()), 21);
  console.write(" a un massimo di ");
  state.value2 = console.readLine(kMaxText);
}

void askPrinter(ProgramState& state, Console& console) {
  console.gotoXY(10, 23);
  console.write("Invio i risultati della ricerca alla stampante (s/N) ? ");
  const auto key = static_cast<uint8_t>(upperCase(static_cast<char>(console.readKey())));
  console.writeChar(key);
  console.endLine();
  state.toPrinter = key == 'S';
}

void runSearch(ProgramState& state, Console& console, PrinterDevice& printer) {
  if (state.selectedParameter == 0) chooseParameter(state, console);
  askPrinter(state, console);
  const SearchCriteria criteria = prepareSearch(state);

  // The catalogue is opened before anything is written, so that a catalogue moved away since
  // start-up costs no empty printout; the user is told and the menu comes back.
  CatalogueFile file;
  if (!file.open(state.cataloguePath, state.openCatalogue)) {
    console.write("Catalogo non trovato");
    console.readKey();
    return;
  }

  ReportWriter report({state.toPrinter, criteria.layout, criteria.title, state.years()}, &console, &printer);
  report.writePageHeader();
  file.skipHeader(state.headerLineCount);
  ReportSink sink(report, &console);
  if (report.ok()) scanCatalogue(file, criteria, state.yearFrom, state.yearTo, sink);
  const int readError = file.confirmUnchanged();
  file.close();
  // A catalogue that could not be read to its end gives no total: the report says why instead.
  if (readError != 0) report.writeReadFailure(errorText(readError));
  else report.writeTotal();
  state.linesOnPage = report.linesOnPage();
  state.eventCount = report.eventCount();
}

SearchCriteria prepareSearch(ProgramState& state) {
  state.value1 = upperCase(state.value1);
  SearchCriteria c = buildCriteria(state.selectedParameter, state.value1, state.value2);
  state.selectedParameter = c.layout;
  return c;
}
