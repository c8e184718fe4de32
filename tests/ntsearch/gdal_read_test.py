#!/usr/bin/env python3
"""GDAL's ogrinfo (Debian's gdal-bin), a reader nobody here wrote, reads ntsearch's GeoJSON, KML
and CSV, and the service's GeoJSON straight from its URL, without a warning; field by field they
say what --format text says: the identifiers, coordinates, the preferred magnitude and its type.

Usage: gdal_read_test.py BUILD_DIR"""
import os
import re
import subprocess
import sys
import tempfile
from decimal import Decimal

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL: ' + message, file=sys.stderr)


def features(source):
    """The features ogrinfo reads from `source`: a list of (fid, {field: text}); a warning or an
    error on its standard error is a failure."""
    run = subprocess.run(['ogrinfo', '-ro', '-al', '-q', source], capture_output=True, text=True, timeout=120)
    check(run.returncode == 0 and run.stderr.strip() == '', 'ogrinfo %s: status %d, %s' % (source, run.returncode, run.stderr.strip()))
    found = []
    for line in run.stdout.splitlines():
        m = re.match(r'OGRFeature\([^)]*\):(\S+)$', line)
        if m:
            found.append((m.group(1), {}))
            continue
        m = re.match(r'  (\S+) \([A-Za-z]+\) = (.*)$', line)
        if m and found:
            found[-1][1][m.group(1)] = None if m.group(2) == '(null)' else m.group(2)
    return found


def same(a, b):
    return a is not None and b is not None and Decimal(a) == Decimal(b)


def preferred(fields):
    if fields.get('mm') is not None:
        return fields['mm'], fields.get('mm_type')
    return fields.get('ms'), fields.get('ms_type')


def compare(kind, got, text, fid_is_id):
    """Each feature against the text row of its event (by identifier: a reader may give the
    features in another order); every event once."""
    check(len(got) == len(text), '%s: %d features, text %d rows' % (kind, len(got), len(text)))
    rows = {row['EventID']: row for row in text}
    seen = set()
    for fid, f in got:
        event = fid if fid_is_id else f.get('record')
        row = rows.get(event)
        check(row is not None and event not in seen, '%s: feature %s is no event of the text, or twice' % (kind, event))
        if row is None:
            continue
        seen.add(event)
        lat, lon = f.get('lat'), f.get('lon')
        check(same(lat, row['Latitude']) and same(lon, row['Longitude']), '%s %s: %s %s' % (kind, event, lat, lon))
        value, magtype = preferred(f)
        check(same(value, row['Magnitude']) and magtype == row['MagType'], '%s %s: %s %s, text %s %s' % (kind, event, value, magtype, row['Magnitude'], row['MagType']))


def text_rows(ntsearch, args):
    lines = subprocess.run([ntsearch, *args, '--format', 'text'], capture_output=True, text=True, check=True).stdout.splitlines()
    header = lines[0].lstrip('#').split('|')
    return [dict(zip(header, line.split('|'))) for line in lines[1:]]


def main():
    build = sys.argv[1]
    ntsearch, sample = os.path.join(build, 'ntsearch'), os.path.join(build, 'cpti15.cat')
    with tempfile.TemporaryDirectory() as folder:
        for args in (['--endtime', '1650'], ['--starttime', '1900', '--minmagnitude', '5.5'], ['--starttime', '2016']):
            text = text_rows(ntsearch, args + [sample])
            check(len(text) > 0, '%s finds nothing' % args)
            files = {}
            for fmt in ('geojson', 'kml', 'csv'):
                files[fmt] = os.path.join(folder, 'events.' + fmt)
                with open(files[fmt], 'wb') as out:
                    subprocess.run([ntsearch, *args, '--format', fmt, sample], stdout=out, stderr=subprocess.DEVNULL, check=True)
            compare('geojson %s' % args, features(files['geojson']), text, True)
            # The CSV has every event found; those with an epicentre are the text's.
            placed = [(fid, f) for fid, f in features(files['csv']) if f.get('lat') and f.get('lon')]
            compare('csv %s' % args, placed, text, False)
            kml = features(files['kml'])
            check(len(kml) == len(text), 'kml %s: %d placemarks, text %d rows' % (args, len(kml), len(text)))
            for (_, f), row in zip(kml, text):
                check(f.get('record') == row['EventID'] and same(f.get('magnitude'), row['Magnitude']) and f.get('magnitudetype') == row['MagType'],
                      'kml %s: %s, text %s' % (args, f, row))
                check(row['Time'].startswith(f.get('time', '?')), 'kml %s: time %s, text %s' % (args, f.get('time'), row['Time']))

        # The service's GeoJSON, read from its URL.
        server = subprocess.Popen([os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0', sample],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            base = server.stdout.readline().decode().strip()
            got = features(base + 'fdsnws/event/1/query?minmagnitude=6&orderby=magnitude&format=geojson')
            compare('the service\'s geojson', got, text_rows(ntsearch, ['--minmagnitude', '6', '--orderby', 'magnitude', sample]), True)
        finally:
            server.terminate()
            server.wait(timeout=10)
    if failures:
        sys.exit(1)
    print('gdal: all checks passed')


main()
