// Declustering by space-time windows: each event, largest first, gathers the events still
// unassigned inside its window into its cluster.
//
// The rules: events are taken by magnitude, largest first, ties by time (then by their place
// in the input); an event already in a cluster is not taken. Every unassigned event inside the
// window of the event taken (distance <= L(M), time after it <= T(M), time before it <=
// share · T(M), edges included) joins its cluster whatever its magnitude: an aftershock when it
// is at the same time or later, a foreshock when earlier. The event taken is then a mainshock,
// or independent when nothing joined it. Distances are great circles on a sphere of 6371 km.
//
// Cost: events are ordered by time once and by magnitude once (n log n); each window is found
// by a binary search in time and walked over its unassigned events only. Memory: the 40 bytes
// of each EventPoint the caller keeps, and 17 bytes an event here. Each point is one event
// (its count is not read).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "seismicity/event_point.h"

enum class WindowMethod { GardnerKnopoff, Gruenthal, Uhrhammer };

// "gk", "gruenthal", "uhrhammer"; empty for anything else.
std::optional<WindowMethod> windowMethodNamed(std::string_view name);
std::string_view windowMethodName(WindowMethod method);

struct Window {
  double km = 0;
  double days = 0;
};

// The window of an event of magnitude `m`.
Window declusterWindow(WindowMethod method, double m);

enum class ClusterRole : uint8_t { NotJudged, Independent, Mainshock, Foreshock, Aftershock };
std::string_view roleName(ClusterRole role);  // "independent", "mainshock", ...; "" not judged

struct Declustering {
  std::vector<ClusterRole> roles;  // one per event given, in their order
  std::vector<int32_t> clusters;   // 0 for an independent or unjudged event, else 1, 2 ... in
                                   // the order the mainshocks are taken (the largest first)
  int64_t notJudged = 0;           // events without a magnitude or an epicentre
  int64_t clusterCount = 0;
  int64_t mainshocks = 0, foreshocks = 0, aftershocks = 0, independent = 0;
  // Kept by a declustered catalogue: the independent events and the mainshocks.
  bool kept(size_t i) const { return roles[i] == ClusterRole::Independent || roles[i] == ClusterRole::Mainshock; }
};

// Great-circle distance in km between two points given in degrees.
double arcKm(double lat1, double lon1, double lat2, double lon2);

// Declusters `events`. `foreshockShare`: the share of the window's time that reaches before
// the event taken (1: the whole window).
Declustering decluster(std::span<const EventPoint> events, WindowMethod method, double foreshockShare = 1.0);
