/*
 * Groups events into clusters with a greedy pass from the largest magnitude down, and holds the
 * formulas, names and distance this uses. decluster() works on ranks, places in a list sorted by
 * day, so a window in time is a run of consecutive ranks. declusterWindow() sizes that run and
 * arcKm() decides which of its events are near enough. Events already assigned are struck out
 * through a jump table, so later windows skip them.
 */
#include "seismicity/decluster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kEarthKm = 6371.0;
constexpr double kRadians = std::numbers::pi / 180.0;

}  // namespace

std::optional<WindowMethod> windowMethodNamed(std::string_view name) {
  if (name == "gk") return WindowMethod::GardnerKnopoff;
  if (name == "gruenthal") return WindowMethod::Gruenthal;
  if (name == "uhrhammer") return WindowMethod::Uhrhammer;
  return std::nullopt;
}

std::string_view windowMethodName(WindowMethod method) {
  switch (method) {
    case WindowMethod::GardnerKnopoff:
      return "gk";
    case WindowMethod::Gruenthal:
      return "gruenthal";
    case WindowMethod::Uhrhammer:
      return "uhrhammer";
  }
  return "";
}

// `m` is a magnitude, not hundredths. Gardner and Knopoff's and Gruenthal's time windows switch to
// a much flatter curve from 6.5 up. With the first method, magnitude 5.0 gives 10^1.602, about 40
// km, and 10^2.1575, about 144 days.
Window declusterWindow(WindowMethod method, double m) {
  switch (method) {
    case WindowMethod::GardnerKnopoff:
      // Gardner and Knopoff (1974), their table as fitted by van Stiphout et al. (2012).
      return {std::pow(10.0, 0.1238 * m + 0.983),
              m < 6.5 ? std::pow(10.0, 0.5409 * m - 0.547) : std::pow(10.0, 0.032 * m + 2.7389)};
    case WindowMethod::Gruenthal:
      // Gruenthal's window, as given by van Stiphout et al. (2012).
      return {std::exp(1.77 + std::sqrt(0.037 + 1.02 * m)),
              m < 6.5 ? std::fabs(std::exp(-3.95 + std::sqrt(0.62 + 17.32 * m))) : std::pow(10.0, 2.8 + 0.024 * m)};
    case WindowMethod::Uhrhammer:
      // Uhrhammer (1986).
      return {std::exp(-1.024 + 0.804 * m), std::exp(-2.87 + 1.235 * m)};
  }
  return {};
}

std::string_view roleName(ClusterRole role) {
  switch (role) {
    case ClusterRole::Independent:
      return "independent";
    case ClusterRole::Mainshock:
      return "mainshock";
    case ClusterRole::Foreshock:
      return "foreshock";
    case ClusterRole::Aftershock:
      return "aftershock";
    case ClusterRole::NotJudged:
      break;
  }
  return "";
}

double arcKm(double lat1, double lon1, double lat2, double lon2) {
  // The haversine formula on a sphere of 6371 km.
  const double p1 = lat1 * kRadians, p2 = lat2 * kRadians;
  // The longitude difference needs no wrapping: only the squared sine of its half counts, so 358
  // degrees gives the same distance as 2.
  const double dp = p2 - p1, dl = (lon2 - lon1) * kRadians;
  const double s = std::sin(dp / 2), t = std::sin(dl / 2);
  const double h = s * s + std::cos(p1) * std::cos(p2) * t * t;
  // Rounding can lift the root just above 1 for nearly opposite points. asin would then give NaN,
  // which decluster() would take as inside, since it only rejects distances greater than the
  // radius.
  return 2 * kEarthKm * std::asin(std::min(1.0, std::sqrt(h)));
}

Declustering decluster(std::span<const EventPoint> events, WindowMethod method, double foreshockShare) {
  Declustering d;
  const size_t n = events.size();
  d.roles.assign(n, ClusterRole::NotJudged);
  d.clusters.assign(n, 0);
  // The judged events by time (ties in their order), and by magnitude, largest first.
  std::vector<uint32_t> byTime;
  byTime.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A NaN day would break the ordering that the sort and the binary search depend on. These
    // events keep the role NotJudged, which for the others means not yet assigned during the pass.
    if (events[i].magnitude == kNoMagnitude || !events[i].hasEpicentre() || std::isnan(events[i].day)) ++d.notJudged;
    else byTime.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(byTime.begin(), byTime.end(), [&](uint32_t a, uint32_t b) { return events[a].day < events[b].day; });
  std::vector<uint32_t> byMagnitude(byTime.size());
  for (size_t r = 0; r < byTime.size(); ++r) byMagnitude[r] = static_cast<uint32_t>(r);  // ranks in time
  std::stable_sort(byMagnitude.begin(), byMagnitude.end(),
                   [&](uint32_t a, uint32_t b) { return events[byTime[a]].magnitude > events[byTime[b]].magnitude; });
  // next[r]: the first rank from r on in time that is still unassigned (path-halving jumps).
  std::vector<uint32_t> next(byTime.size() + 1);
  // The extra last entry keeps pointing to itself, so a search past the final event stops there.
  // With ranks 3, 4 and 5 struck out, a search from 3 jumps to 5, then to 6.
  for (size_t r = 0; r < next.size(); ++r) next[r] = static_cast<uint32_t>(r);
  const auto unassignedFrom = [&](uint32_t r) {
    while (next[r] != r) {
      next[r] = next[next[r]];
      r = next[r];
    }
    return r;
  };
  const uint32_t end = static_cast<uint32_t>(byTime.size());

  for (const uint32_t rank : byMagnitude) {
    const size_t i = byTime[rank];
    if (d.roles[i] != ClusterRole::NotJudged) continue;
    const EventPoint& e = events[i];
    const Window w = declusterWindow(method, magnitudeValue(e.magnitude));
    const double from = e.day - foreshockShare * w.days, to = e.day + w.days;
    // The first event at or after `from`.
    const uint32_t first = static_cast<uint32_t>(
        std::lower_bound(byTime.begin(), byTime.end(), from, [&](uint32_t a, double t) { return events[a].day < t; }) -
        byTime.begin());
    // No point further than this in latitude is inside (with a margin for rounding).
    const double latitudeRange = w.km / kEarthKm / kRadians * (1 + 1e-9) + 1e-12;
    bool joined = false;
    d.roles[i] = ClusterRole::Independent;  // taken: not met again in the walk
    next[rank] = rank + 1;
    for (uint32_t r = unassignedFrom(first); r < end; r = unassignedFrom(r + 1)) {
      const EventPoint& o = events[byTime[r]];
      if (o.day > to) break;
      if (std::fabs(o.latitude - e.latitude) > latitudeRange) continue;
      if (arcKm(e.latitude, e.longitude, o.latitude, o.longitude) > w.km) continue;
      // The number is given only when a first member joins, so lone events use none and the
      // numbers have no gaps.
      if (!joined) {
        joined = true;
        d.clusters[i] = static_cast<int32_t>(++d.clusterCount);
      }
      d.roles[byTime[r]] = o.day < e.day ? ClusterRole::Foreshock : ClusterRole::Aftershock;
      d.clusters[byTime[r]] = d.clusters[i];
      next[r] = r + 1;
    }
    if (joined) d.roles[i] = ClusterRole::Mainshock;
  }
  // Every judged event has its role by now, so these four counts and notJudged add up to the
  // number of events given.
  for (const ClusterRole r : d.roles) {
    d.mainshocks += r == ClusterRole::Mainshock;
    d.foreshocks += r == ClusterRole::Foreshock;
    d.aftershocks += r == ClusterRole::Aftershock;
    d.independent += r == ClusterRole::Independent;
  }
  return d;
}
