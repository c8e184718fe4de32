#!/usr/bin/env python3
"""Independent answers from the source CSV of the bundled sample, for the tests of ntsearch.

Usage: sample_reference.py CSV radius LAT LON KM MINMAG   events within KM of (LAT, LON) with
                                                           a magnitude of MINMAG or more
       sample_reference.py CSV minmag MINMAG              events with a magnitude of MINMAG or more
       sample_reference.py CSV depth0                     events whose depth rounds to 0 km
       sample_reference.py CSV preferred                  every event with a magnitude, and it
Prints the record numbers (the CSV's N), one per line, in the file's order (with "preferred",
each followed by "," and the magnitude as a plain decimal: "4.86", "6.1").

The magnitude is the source's preferred one, MwDef, as it stands (to the hundredth); distances
are great circles on a sphere of 6371 km.
"""
import csv
import math
import sys
from decimal import Decimal, ROUND_HALF_UP


def rounded(text, places):
    return Decimal(text).quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)


def distance_km(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    h = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * 6371 * math.asin(min(1.0, math.sqrt(h)))


def main():
    path, what = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    for row in rows:
        magnitude = row["MwDef"]
        if what == "radius":
            lat, lon, km, minmag = map(float, sys.argv[3:7])
            if not magnitude or not row["LatDef"] or not row["LonDef"]:
                continue
            if Decimal(magnitude) < Decimal(sys.argv[6]):
                continue
            if distance_km(lat, lon, float(row["LatDef"]), float(row["LonDef"])) > km:
                continue
        elif what == "minmag":
            if not magnitude or Decimal(magnitude) < Decimal(sys.argv[3]):
                continue
        elif what == "preferred":
            if not magnitude:
                continue
            plain = format(Decimal(magnitude).normalize(), "f")
            print(row["N"] + "," + plain)
            continue
        elif what == "depth0":
            if not row["DepDef"] or rounded(row["DepDef"], 0) != 0:
                continue
        print(row["N"])


main()
