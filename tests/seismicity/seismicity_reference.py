#!/usr/bin/env python3
"""An independent computation of the statistics of searches of the bundled sample, held to what
ntsearch --stats and --mark-clusters write (to 1e-9, the roles exactly). Standard library only.

Usage: seismicity_reference.py BUILD_DIR   (BUILD_DIR/ntsearch and BUILD_DIR/cpti15.cat)

The catalogue is read here by its fixed columns; the rules are the documented ones: magnitudes
(field 26, else field 22, in tenths) to hundredths, bins by rounding half away from zero and
named by their centres, Mc by maximum curvature + 0.2 (the lowest of tied bins), goodness of fit
and b-stability, Tinti-Mulargia b with Shi-Bolt's sigma, Weichert by Newton's iteration, and
Gardner-Knopoff declustering on a sphere of 6371 km, dates at the middle of what is known
(Julian before 1582)."""
import csv
import io
import json
import math
import subprocess
import sys
from bisect import bisect_left
from decimal import Decimal, ROUND_HALF_UP

failures = []


def check(what, got, expected, tolerance=1e-9):
    if expected is None or got is None:
        if got is not expected:
            failures.append('%s: ntsearch %r, here %r' % (what, got, expected))
        return
    if isinstance(expected, (int, float)) and not isinstance(expected, bool):
        if abs(got - expected) > tolerance * max(1.0, abs(expected)):
            failures.append('%s: ntsearch %r, here %r' % (what, got, expected))
    elif got != expected:
        failures.append('%s: ntsearch %r, here %r' % (what, got, expected))


def field(line, start, width):
    return line[start - 1:start - 1 + width].replace(b' ', b'').decode('ascii', 'replace')


def number(text):
    try:
        return Decimal(text) if text else None
    except Exception:
        return None


def julian_day(y, m, d, julian):
    a = (14 - m) // 12
    y2, m2 = y + 4800 - a, m + 12 * a - 3
    n = d + (153 * m2 + 2) // 5 + 365 * y2 + y2 // 4
    return (n - 32083 if julian else n - y2 // 100 + y2 // 400 - 32045) - 2440588


def read_events(path):
    events = []
    for raw in open(path, 'rb'):
        line = raw.rstrip(b'\r\n')
        try:
            year = int(line[10:14])
        except ValueError:
            continue
        if year <= 0:
            continue
        e = {'record': int(field(line, 1, 6)), 'year': year}
        magnitude = number(field(line, 128, 5)) or number(field(line, 115, 3))
        if number(field(line, 128, 5)) is None:
            magnitude = number(field(line, 115, 3))
        e['m'] = None if magnitude is None else int((magnitude * 10).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        parts, limits = [year], [(1, 12), (1, 31), (0, 23), (0, 59), (0, 59)]
        for (start, width), (low, high) in zip([(16, 3), (19, 3), (22, 3), (25, 3), (28, 4)], limits):
            v = number(field(line, start, width))
            if v is None or not (low <= v < high + 1):
                break
            parts.append(int(math.floor(v)))
        known = len(parts)
        julian = year < 1582
        first = julian_day(year, parts[1] if known > 1 else 1, parts[2] if known > 2 else 1, julian)
        if known == 1:
            day = first + (julian_day(year + 1, 1, 1, julian) - first) / 2
        elif known == 2:
            nxt = julian_day(year + 1, 1, 1, julian) if parts[1] == 12 else julian_day(year, parts[1] + 1, 1, julian)
            day = first + (nxt - first) / 2
        else:
            seconds = {3: 43200, 4: None, 5: None, 6: None}[min(known, 6)]
            if known == 4:
                seconds = parts[3] * 3600 + 1800
            elif known == 5:
                seconds = parts[3] * 3600 + parts[4] * 60 + 30
            elif known >= 6:
                seconds = parts[3] * 3600 + parts[4] * 60 + parts[5] + 0.5
            day = first + seconds / 86400
        e['day'], e['partial'] = day, known < 3
        lat, lon = number(field(line, 84, 7)), number(field(line, 91, 7))
        e['lat'] = float(lat) if lat is not None and lon is not None and abs(lat) <= 90 and abs(lon) <= 180 else None
        e['lon'] = float(lon) if e['lat'] is not None else None
        events.append(e)
    return events


def rbin(h, d):
    return (2 * h + d) // (2 * d) if h >= 0 else -((-2 * h + d) // (2 * d))


def fmd(events, d):
    counts = {}
    for e in events:
        if e['m'] is not None:
            k = rbin(e['m'], d)
            counts[k] = counts.get(k, 0) + 1
    return counts


def bvalue(counts, kc, d):
    bins = sorted(k for k in counts if k >= kc)
    n = sum(counts[k] for k in bins)
    if n < 2:
        return None
    mean = sum(counts[k] * k * d / 100 for k in bins) / n
    mc, dm = kc * d / 100, d / 100
    if mean - mc <= 1e-12:
        return None
    b = math.log(1 + dm / (mean - mc)) / dm / math.log(10)
    spread = sum(counts[k] * (k * d / 100 - mean) ** 2 for k in bins)
    sigma = math.log(10) * b * b * math.sqrt(spread / (n * (n - 1)))
    return {'n': n, 'b': b, 'sigma': sigma, 'a': math.log10(n) + b * mc, 'mean': mean}


def estimates(counts, d):
    low, high = min(counts), max(counts)
    fullest = low
    for k in range(low, high + 1):
        if counts.get(k, 0) > counts.get(fullest, 0):
            fullest = k
    above = lambda kc: sum(v for k, v in counts.items() if k >= kc)
    candidates = [k for k in range(fullest - 200, fullest + 200) if fullest * d - 90 <= k * d <= fullest * d + 150]
    gft90 = gft95 = stable = None
    for kc in candidates:
        if above(kc) < 25:
            continue
        fit = bvalue(counts, kc, d)
        if fit is None:
            continue
        observed = [above(k) for k in range(kc, high + 1)]
        synthetic = [10 ** (fit['a'] - fit['b'] * k * d / 100) for k in range(kc, high + 1)]
        r = 100 * sum(abs(o - s) for o, s in zip(observed, synthetic)) / sum(observed)
        if r < 10 and gft90 is None:
            gft90 = kc * d / 100
        if r < 5 and gft95 is None:
            gft95 = kc * d / 100
        if stable is None:
            nxt = [bvalue(counts, kc + j, d) for j in range(1, rbin(50, d) + 1)]
            if all(nxt) and abs(sum(x['b'] for x in nxt) / len(nxt) - fit['b']) <= fit['sigma']:
                stable = kc * d / 100
    return fullest, gft90, gft95, stable


def gk(m):
    return 10 ** (0.1238 * m + 0.983), (10 ** (0.5409 * m - 0.547) if m < 6.5 else 10 ** (0.032 * m + 2.7389))


def haversine(a, b):
    p1, p2 = math.radians(a['lat']), math.radians(b['lat'])
    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(b['lon'] - a['lon']) / 2) ** 2
    return 2 * 6371 * math.asin(min(1.0, math.sqrt(h)))


def decluster(events):
    judged = [i for i, e in enumerate(events) if e['m'] is not None and e['lat'] is not None]
    by_time = sorted(judged, key=lambda i: (events[i]['day'], i))
    days = [events[i]['day'] for i in by_time]
    role = {}
    cluster = {}
    clusters = 0
    for i in sorted(judged, key=lambda i: (-events[i]['m'], events[i]['day'], i)):
        if i in role:
            continue
        e = events[i]
        role[i] = 'independent'
        km, span = gk(e['m'] / 100)
        members = []
        for j in by_time[bisect_left(days, e['day'] - span):]:
            o = events[j]
            if o['day'] > e['day'] + span:
                break
            if j in role or haversine(e, o) > km:
                continue
            members.append(j)
        if members:
            clusters += 1
            role[i], cluster[i] = 'mainshock', clusters
            for j in members:
                role[j] = 'foreshock' if events[j]['day'] < e['day'] else 'aftershock'
                cluster[j] = clusters
    return role, cluster


def weichert(events, table, d, end):
    lowest = min(m for _, m in table)
    first = rbin(lowest, d)
    if first * d < lowest:
        first += 1
    last = max(rbin(e['m'], d) for e in events if e['m'] is not None)
    bins = []
    for k in range(first, last + 1):
        years = [y for y, m in table if m <= k * d]
        since = min(years) if years else end + 1
        n = sum(1 for e in events if e['m'] is not None and rbin(e['m'], d) == k and since <= e['year'] <= end)
        bins.append((k * d / 100, max(0, end - since + 1), n))
    total = sum(n for _, _, n in bins)
    mean = sum(m * n for m, _, n in bins) / total
    beta = math.log(10)
    for _ in range(1000):
        s0 = sum(t * math.exp(-beta * m) for m, t, _ in bins if t > 0)
        s1 = sum(t * m * math.exp(-beta * m) for m, t, _ in bins if t > 0)
        s2 = sum(t * m * m * math.exp(-beta * m) for m, t, _ in bins if t > 0)
        step = (mean - s1 / s0) / ((s2 * s0 - s1 * s1) / (s0 * s0))
        beta -= step
        if abs(step) <= 1e-5:
            break
    s0 = sum(t * math.exp(-beta * m) for m, t, _ in bins if t > 0)
    s1 = sum(t * m * math.exp(-beta * m) for m, t, _ in bins if t > 0)
    s2 = sum(t * m * m * math.exp(-beta * m) for m, t, _ in bins if t > 0)
    sigma = math.sqrt(s0 * s0 / (total * (s2 * s0 - s1 * s1)))
    edge = first * d / 100 - d / 200
    rate = total * sum(math.exp(-beta * m) for m, t, _ in bins if t > 0) / s0 * math.exp(-beta * (lowest / 100 - edge))
    return {'b': beta / math.log(10), 'b_sigma': sigma / math.log(10), 'rate': rate, 'rate_sigma': rate / math.sqrt(total),
            'bins': bins}


def ntsearch(build, *args):
    out = subprocess.run([build + '/ntsearch', *args, build + '/cpti15.cat'], capture_output=True, check=True)
    return out.stdout.decode('utf-8')


def compare(name, build, args, events, first_year, last_year, table=None):
    got = json.loads(ntsearch(build, *args, '--stats', '--format', 'json', *(['--completeness', table] if table else [])))
    counts = fmd(events, 10)
    check(name + ' count', got['count'], len(events))
    check(name + ' without_magnitude', got['without_magnitude'], sum(1 for e in events if e['m'] is None))
    low, high = min(counts), max(counts)
    check(name + ' fmd', [(round(x['magnitude'] * 10), x['count'], x['cumulative']) for x in got['fmd']],
          [(k, counts.get(k, 0), sum(v for j, v in counts.items() if j >= k)) for k in range(low, high + 1)])
    fullest, gft90, gft95, stable = estimates(counts, 10)
    check(name + ' mc.maxc', got['mc']['maxc'], fullest / 10 + 0.2)
    check(name + ' mc.gft90', got['mc']['gft90'], gft90)
    check(name + ' mc.gft95', got['mc']['gft95'], gft95)
    check(name + ' mc.bstability', got['mc']['bstability'], stable)
    fit = bvalue(counts, fullest + 2, 10)
    check(name + ' mc.used', got['mc']['used'], (fullest + 2) / 10)
    for key, ours in (('b', 'b'), ('b_sigma', 'sigma'), ('a', 'a'), ('n_above_mc', 'n')):
        check(name + ' ' + key, got[key], fit[ours])
    years = last_year - first_year + 1
    check(name + ' annual_rate', got['annual_rate'], fit['n'] / years)
    if table:
        steps = [(int(y), int(Decimal(m) * 100)) for y, m in (e.split() for e in table.split(','))]
        w = weichert(events, steps, 10, last_year)
        for key in ('b', 'b_sigma', 'rate', 'rate_sigma'):
            check(name + ' weichert.' + key, got['weichert'][key], w[key])
        check(name + ' weichert.bins', [(b['magnitude'], b['years'], b['count']) for b in got['weichert']['bins']],
              [(m, float(t), n) for m, t, n in w['bins']])
    return got


def main():
    build = sys.argv[1]
    events = read_events(build + '/cpti15.cat')
    first, last = min(e['year'] for e in events), max(e['year'] for e in events)
    compare('all', build, ['--all'], events, first, last, '1950 4.0, 1900 5.0, 1600 6.0')
    since1900 = [e for e in events if e['year'] >= 1900]
    got = compare('since 1900', build, ['--starttime', '1900'], since1900, 1900, last)
    check('since 1900 partial_dates', got['partial_dates'], sum(1 for e in since1900 if e['partial']))

    role, cluster = decluster(since1900)
    kept = [e for i, e in enumerate(since1900) if role.get(i) in ('independent', 'mainshock')]
    got = compare('since 1900 declustered', build, ['--starttime', '1900', '--decluster', 'gk'], kept, 1900, last)
    for r in ('mainshock', 'foreshock', 'aftershock', 'independent'):
        check('since 1900 declustered %ss' % r, got['declustering'][r + 's' if r != 'independent' else r],
              sum(1 for v in role.values() if v == r))
    # Every event's role and cluster, since 1900 and over the whole catalogue (Julian dates too).
    for name, args, chosen, (roles, clusters) in (
            ('since 1900', ['--starttime', '1900'], since1900, (role, cluster)),
            ('all', ['--all'], events, decluster(events))):
        rows = list(csv.DictReader(io.StringIO(ntsearch(build, *args, '--mark-clusters', 'gk', '--format', 'csv'))))
        check(name + ' marked rows', len(rows), len(chosen))
        mismatched = [row['record'] for i, row in enumerate(rows)
                      if row['role'] != roles.get(i, '') or row['cluster'] != str(clusters.get(i, ''))]
        check(name + ': roles and clusters of every event (records differing)', mismatched[:10], [])

    if failures:
        print('\n'.join(failures))
        return 1
    print('seismicity reference: ntsearch agrees (%d events; %d since 1900, %d kept by declustering)' %
          (len(events), len(since1900), len(kept)))
    return 0


sys.exit(main())
