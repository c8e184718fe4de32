// Times the declustering of N generated events in memory, on one core, and the memory it takes.
//
//   decluster_only N [SEED]
//
// The events: 50 years over a box of 11 by 13 degrees, magnitudes from a Gutenberg-Richter law
// (b = 1) from 2 to 7.5, one in five an aftershock placed near an earlier event. Prints the
// seconds, the events in each role and the bytes an event: the 40 of its EventPoint, kept by
// the caller, and those the declustering allocates (its peak resident growth).
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "seismicity/decluster.h"

namespace {

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: decluster_only N [SEED]\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  std::mt19937_64 random(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<EventPoint> events(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    EventPoint& e = events[static_cast<size_t>(i)];
    const double m = 2 - std::log10(1 - u(random) * (1 - std::pow(10.0, -5.5)));
    e.magnitude = magnitudeHundredths(std::round(m * 10) / 10);
    if (i > 0 && u(random) < 0.2) {  // near an earlier event, within a few days
      const EventPoint& near = events[static_cast<size_t>(u(random) * static_cast<double>(i))];
      e.day = near.day + u(random) * 5;
      e.latitude = near.latitude + (u(random) - 0.5) * 0.2;
      e.longitude = near.longitude + (u(random) - 0.5) * 0.2;
    } else {
      e.day = u(random) * 50 * 365.25;
      e.latitude = 36 + u(random) * 11;
      e.longitude = 6 + u(random) * 13;
    }
    e.year = static_cast<int16_t>(1970 + e.day / 365.25);
  }
  const long before = peakKb();
  const auto start = std::chrono::steady_clock::now();
  const Declustering d = decluster(events, WindowMethod::GardnerKnopoff);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double working = static_cast<double>(peakKb() - before) * 1024 / static_cast<double>(n);
  std::printf(
      "%ld events in %.3f s: %lld mainshocks, %lld foreshocks, %lld aftershocks, %lld independent; "
      "%zu + %.1f bytes an event\n",
      n, seconds, static_cast<long long>(d.mainshocks), static_cast<long long>(d.foreshocks),
      static_cast<long long>(d.aftershocks), static_cast<long long>(d.independent), sizeof(EventPoint), working);
  return 0;
}
