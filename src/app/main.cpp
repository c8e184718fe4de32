// The entry point: the console first, then the printer, then the catalogue start-up; the menu
// for the rest of the run. Exit status: 0 at the end, 1 when the catalogue cannot be opened,
// 2 without a usable terminal, 70 after an internal error, 255 after Ctrl-C, 128 + n after
// the signal n (SIGTERM, SIGHUP, SIGQUIT, or any other that ends a program).
#include "catalogue/catalogue_file.h"
#include "text/cp437.h"
#include "app/program_state.h"
#include "devices/console.h"
#include "app/main_menu.h"
#include "devices/printer.h"
#include "query/query_engine.h"
#include "terminal/terminal.h"
#include "terminal/terminal_signals.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "Usage: ntquery [CATALOGUE]\n"
    "       ntquery --help | --version\n"
    "\n"
    "A full-screen search of a fixed-column catalogue of Italian earthquakes (\"NT 4.1\"):\n"
    "choose a search from the menu, type the values, and read the report on the screen or\n"
    "send it to the printer. Every search is limited to an interval of years.\n"
    "\n"
    "CATALOGUE  the catalogue file; without it, NT4_1_1.CAT in the current directory.\n"
    "           (A catalogue named like an option: give it as ./--help.)\n"
    "\n"
    "To start with, open the sample catalogue installed with the program:\n"
    "  ntquery " NTQUERY_SAMPLE
    "\n"
    "\n"
    "Keys: 0-6 choose a search, U ends; Enter ends a value, Backspace (or Ctrl+S) erases a\n"
    "character, Esc (or Ctrl+A) the whole value; Ctrl-C ends the program at once.\n"
    "\n"
    "Printing appends the report to the file LPT1 in the current directory (code page 437,\n"
    "CR LF, a form feed after each page); make LPT1 a link to a printer or spool it.\n"
    "\n"
    "Exit status: 0 normal end, 1 the catalogue cannot be opened, 2 no usable terminal,\n"
    "255 Ctrl-C, 128+n ended by signal n.\n";

// A printout waits for its device on the terminal, and says on the screen when another
// program is printing.
class PrintoutWait final : public PrinterWait {
 public:
  PrintoutWait(Console& console, Terminal& terminal) : console_(console), terminal_(terminal) {}
  bool waitFor(int fd, short events, int timeoutMs) override { return terminal_.waitFor(fd, events, timeoutMs); }
  void printerBusy(bool busy) override {
    const int column = console_.whereX();
    const int row = console_.whereY();
    console_.gotoXY(kBusyColumn, kBusyRow);
    console_.write(busy ? kBusy : std::string(kBusy.size(), ' '));
    console_.gotoXY(column, row);
    console_.flush();
  }

 private:
  static constexpr int kBusyColumn = 10;
  static constexpr int kBusyRow = 24;  // under the printer question
  static constexpr std::string_view kBusy = "Stampante occupata da un'altra stampa: attendo che si liberi...";
  Console& console_;
  Terminal& terminal_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (option == "--version") {
      std::printf("ntquery %s\n", NTQUERY_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }

  // A printer pipe whose reader went away, and a printer file past the size limit (ulimit -f),
  // are write errors to report, not the program's end.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  std::string error;
  const std::unique_ptr<Terminal> terminal = Terminal::open(error);
  if (!terminal) {
    std::fprintf(stderr, "ntquery: %s\n", error.c_str());
    return 2;
  }
  Console console(*terminal, terminal.get());
  PrintoutWait printoutWait(console, *terminal);
  PrinterDevice printer("LPT1", &printoutWait);
  // Ended by a signal in the middle of a printout, the printer still gets a whole line and a
  // form feed.
  terminal_guard::setEndWork(PrinterDevice::abandonNow);
  ProgramState state;

  int status = 0;
  std::string notOpened;  // why the catalogue cannot be opened, told once the terminal is back
  try {
    state.cataloguePath = cataloguePathFromArguments(argc, argv);
    if (surveyInto(state)) {
      mainMenu(state, console, printer);
      console.setAttribute(kPlainAttribute);
      console.clearScreen();
    } else {
      console.write("Catalogo non trovato");
      console.endLine();
      notOpened = whyNotOpened(state.cataloguePath);
      status = 1;
    }
    console.flush();
  } catch (const BreakRequested&) {
    status = 255;
  } catch (const std::exception& e) {
    terminal->giveBack();
    std::fprintf(stderr, "ntquery: errore interno: %s\n", e.what());
    return 70;
  }
  terminal->giveBack();
  // The path as given (with two arguments or none, the default file tried), and the reason.
  if (!notOpened.empty())
    std::fprintf(stderr, "ntquery: %s: %s\n", printableText(state.cataloguePath).c_str(), notOpened.c_str());
  return status;
}
