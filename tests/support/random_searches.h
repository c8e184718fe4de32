// Random catalogues and random searches, for the tests that hold two ways of searching to the
// same answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/catalogue_lines.h"
#include "support/test_random.h"

namespace testsupport {

// Events mostly in time order (a stretch out of order in the middle), with every number field
// the criteria read: blank a share of the time, now and then a value no criterion expects.
inline std::string randomCatalogue(int events, uint64_t seed, std::string_view area = "MESSINA") {
  // Every draw comes from this one generator, so adding, removing or moving a draw changes all the
  // values after it for the same seed.
  TestRandom next(seed);
  std::string text = "Catalogo di prova\r\n\r\n";
  // The value is drawn before this decides to drop it, so a blank uses up as many draws as a kept
  // value. The empty string becomes a field of blanks in catalogueLine.
  const auto maybe = [&](std::string value) { return next() % 7 == 0 ? std::string() : value; };
  for (int i = 0; i < events; ++i) {
    // Integer division spreads the events over 1000-1999: with 4000 events, four share each year
    // and the last, i = 3999, gets 1999. The product i * 1000 has to fit an int, which holds up to
    // about two million events.
    int year = 1000 + i * 1000 / events;
    // This covers the 39 events after the middle one, or fewer when the catalogue ends before
    // that. Their years can fall anywhere in 1000-1999, so the file as a whole is not sorted by
    // year.
    if (i > events / 2 && i < events / 2 + 40) year = 1000 + static_cast<int>(next() % 1000);
    if (next() % 50 == 0) text += "riga di nota\r\n";
    // Adding 100 gives the decimals three digits without zero padding, so they run from .100 to
    // .999.
    const std::string lat = std::to_string(35 + static_cast<int>(next() % 12)) + "." + std::to_string(100 + next() % 900);
    const std::string lon = (next() % 20 == 0 ? "-" : "") + std::to_string(6 + static_cast<int>(next() % 14)) + "." +
                            std::to_string(100 + next() % 900);
    // FieldValue only views its text, and most texts here are temporaries that live until the end
    // of the statement. The line therefore has to be built and appended in this one statement; a
    // list of fields kept in a variable would view freed strings. Texts start at the left edge of
    // their field. The day is drawn without regard to the month, so a 31 February can occur, and
    // the odd values are "x5" as an intensity and "-3" as a depth.
    text += catalogueLine({{field::Record, maybe(std::to_string(i + 1))},
                           {field::Type, "CPTI"},
                           {field::Year, std::to_string(year)},
                           {field::Month, maybe(std::to_string(1 + next() % 12))},
                           {field::Day, maybe(std::to_string(1 + next() % 31))},
                           {field::Hour, maybe(std::to_string(next() % 24))},
                           {field::Minute, maybe(std::to_string(next() % 60))},
                           {field::Second, maybe(std::to_string(next() % 60) + "." + std::to_string(next() % 10))},
                           {field::Area, next() % 3 ? area : "IRPINIA"},
                           {field::Observations, maybe(std::to_string(next() % 900))},
                           {field::MaxIntensity, next() % 97 == 0 ? "x5" : maybe(std::to_string(20 + 5 * (next() % 19)))},
                           {field::EpicentralIntensity, maybe(std::to_string(20 + 5 * (next() % 19)))},
                           {field::Latitude, maybe(lat)},
                           {field::Longitude, maybe(lon)},
                           {field::Zone, maybe(std::to_string(1 + next() % 80))},
                           {field::InstrumentalMagnitude, maybe(std::to_string(25 + next() % 50))},
                           {field::MacroseismicMagnitude, maybe(std::to_string(25 + next() % 50))},
                           {field::Depth, next() % 89 == 0 ? "-3" : maybe(std::to_string(next() % 60))}}) +
            "\r\n";
  }
  return text;
}

// One random search: one to three criteria of every kind, a format, sometimes an order or a
// window.
inline std::vector<std::string> randomSearch(TestRandom& next) {
  std::vector<std::string> args;
  // Both ends are included: number(2, 11) draws one of ten values. `to` must not be below `from`,
  // since to - from + 1 would then be zero, a division by zero, or wrap round to a huge number.
  const auto number = [&](int from, int to) {
    return std::to_string(from + static_cast<int>(next() % static_cast<uint64_t>(to - from + 1)));
  };
  const int criteria = 1 + static_cast<int>(next() % 3);
  // Bit k is set once kind k has been used.
  uint32_t used = 0;
  for (int c = 0; c < criteria; ++c) {
    const auto kind = static_cast<uint32_t>(next() % 13);
    // Kinds 0 and 1 both give --starttime, so either one rules out the other: after kind 0, `used
    // & 3u` is 1 and kind 1 is skipped. A skipped turn is not drawn again, so three turns may
    // leave fewer criteria, but the first turn always adds one.
    if (used & (1u << kind) || (kind <= 1 && used & 3u)) continue;  // each option once
    used |= 1u << kind;
    switch (kind) {
      case 0: {
        // The end is counted from the same y, 0 to 19 years later, so this range is never
        // reversed.
        const int y = 1000 + static_cast<int>(next() % 1000);
        args.insert(args.end(),
                    {"--starttime", std::to_string(y), "--endtime", std::to_string(y + static_cast<int>(next() % 20))});
        break;
      }
      case 1:
        // Months 10-12 and days 10-28 have two digits without padding and make a real date in
        // every combination.
        args.insert(args.end(), {"--starttime", number(1000, 1999) + "-" + number(10, 12) + "-" + number(10, 28) + "T10:00:00"});
        break;
      case 2:
        // The two bounds are drawn independently, here and in most ranges below, so the lower may
        // exceed the upper, as in 11 to 2.
        args.insert(args.end(), {"--intensity", number(2, 11), number(2, 12)});
        break;
      case 3:
        args.insert(args.end(), {"--zone", number(0, 80), number(0, 80)});
        break;
      case 4:
        args.insert(args.end(), {"--minmagnitude", number(2, 8), "--maxmagnitude", number(3, 9)});
        break;
      case 5:
        args.insert(args.end(), {"--mindepth", number(-5, 40), "--maxdepth", number(0, 70)});
        break;
      case 6:
        args.insert(args.end(), {"--minlatitude", number(34, 46), "--maxlatitude", number(36, 48)});
        break;
      case 7:
        args.insert(args.end(), {"--minlongitude", number(-20, 20), "--maxlongitude", number(-20, 20)});
        break;
      case 8:
        args.insert(args.end(), {"--latitude", number(36, 46), "--longitude", number(6, 19), "--maxradiuskm", number(1, 300)});
        break;
      case 9:
        // Records are numbered from 1, so 0 and numbers beyond the catalogue's event count name no
        // record in it.
        args.insert(args.end(), {"--eventid", number(0, 4000)});
        break;
      // Menu-style: a blank field counts as 0, so a range from 0 finds the blanks.
      case 10:
        // The modulus 12 is the length of this list of field numbers and has to change with it.
        args.insert(args.end(),
                    {"--param", std::to_string(std::vector<int>{1, 4, 5, 6, 7, 8, 12, 15, 19, 22, 26, 27}[next() % 12]),
                     number(0, 30), number(0, 90)});
        break;
      case 11:
        args.insert(args.end(), {"--years", number(1000, 1999), number(1000, 2020), "--all"});
        break;
      case 12:
        args.insert(args.end(), {"--minintensity", number(2, 11), "--maxintensity", number(2, 12)});
        break;
    }
  }
  // Repeating "count" gives it half of the draws.
  static const char* const formats[] = {"count", "count", "count", "text", "csv", "report"};
  args.insert(args.end(), {"--format", formats[next() % std::size(formats)]});
  // Order and limit are drawn separately and whatever the format, so a search may have both, and a
  // count may have them too.
  if (next() % 8 == 0) args.insert(args.end(), {"--orderby", next() % 2 ? "magnitude" : "time"});
  if (next() % 8 == 0) args.insert(args.end(), {"--limit", number(1, 30)});
  return args;
}

}  // namespace testsupport
