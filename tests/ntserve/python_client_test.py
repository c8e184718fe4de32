#!/usr/bin/env python3
"""A client of the FDSN event service written as a user would write one, with Python's standard
library only (urllib, xml.etree, datetime): a time window and a magnitude range asked in QuakeML
and in the text format, every event parsed, and the same events and values found in both; every
time read by datetime.fromisoformat. The bound of 6 is checked against the source CSV itself.

Usage: python_client_test.py BUILD_DIR SOURCE_CSV"""
import csv
import os
import subprocess
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from datetime import datetime, timedelta, timezone
from decimal import Decimal

BED = '{http://quakeml.org/xmlns/bed/1.2}'
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL: ' + message, file=sys.stderr)


def get(base, method, **params):
    url = base + method + ('?' + urllib.parse.urlencode(params) if params else '')
    with urllib.request.urlopen(url, timeout=30) as answer:
        return answer.status, answer.read().decode('utf-8')


def quakeml_events(text):
    """{event id: (time, latitude, longitude, preferred magnitude, its type)} of a QuakeML answer."""
    events = {}
    root = ET.fromstring(text)
    for event in root.iter(BED + 'event'):
        event_id = event.get('publicID').rsplit('eventid=', 1)[1]
        origin = event.find(BED + 'origin')
        if origin is None:
            events[event_id] = None  # no epicentre: no origin
            continue
        when = datetime.fromisoformat(origin.find(BED + 'time/' + BED + 'value').text)
        preferred = event.findtext(BED + 'preferredMagnitudeID')
        magnitude = None
        for m in event.iter(BED + 'magnitude'):
            if m.get('publicID') == preferred:
                magnitude = (Decimal(m.findtext(BED + 'mag/' + BED + 'value')), m.findtext(BED + 'type'))
        events[event_id] = (when, Decimal(origin.findtext(BED + 'latitude/' + BED + 'value')),
                            Decimal(origin.findtext(BED + 'longitude/' + BED + 'value')), magnitude)
    return events


def text_events(text):
    """The same from a text answer (UTC times without a zone, taken as UTC)."""
    lines = text.splitlines()
    header = lines[0].lstrip('#').split('|')
    events = {}
    for line in lines[1:]:
        row = dict(zip(header, line.split('|')))
        check(len(line.split('|')) == len(header), 'a text row of another width: ' + line)
        when = datetime.fromisoformat(row['Time']).replace(tzinfo=timezone.utc)
        magnitude = (Decimal(row['Magnitude']), row['MagType']) if row['Magnitude'] else None
        events[row['EventID']] = (when, Decimal(row['Latitude']), Decimal(row['Longitude']), magnitude)
        check(row['Contributor'] == 'INGV', 'the contributor of ' + row['EventID'] + ': ' + row['Contributor'])
        check(row['EventType'] == 'earthquake', 'the event type of ' + row['EventID'])
    return events


def main():
    build, source = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0', os.path.join(build, 'cpti15.cat')],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        base = server.stdout.readline().decode().strip() + 'fdsnws/event/1/'
        # The window as a user's datetime gives it: isoformat() with its offset.
        start = datetime(1900, 1, 1, 1, 0, tzinfo=timezone(timedelta(hours=1))).isoformat()
        end = datetime(2020, 12, 31, 23, 59, 59, tzinfo=timezone.utc).isoformat()
        window = {'starttime': start, 'endtime': end, 'minmagnitude': '5.5', 'maxmagnitude': '6.5'}
        status, xml = get(base, 'query', **window)
        check(status == 200, 'QuakeML status %d' % status)
        status, text = get(base, 'query', format='text', **window)
        check(status == 200, 'text status %d' % status)
        quakes, rows = quakeml_events(xml), text_events(text)
        placed = {k: v for k, v in quakes.items() if v is not None}
        check(len(rows) > 50, 'the window finds %d events in text' % len(rows))
        check(set(placed) == set(rows), 'the same events with an epicentre in QuakeML and text: %s' % (set(placed) ^ set(rows)))
        for event_id, row in rows.items():
            check(placed.get(event_id) == row, 'event %s: QuakeML %s, text %s' % (event_id, placed.get(event_id), row))
            when, _, _, magnitude = row
            check(datetime(1900, 1, 1, tzinfo=timezone.utc) <= when <= datetime(2020, 12, 31, 23, 59, 59, tzinfo=timezone.utc),
                  'event %s outside the window: %s' % (event_id, when))
            check(magnitude is not None and Decimal('5.5') <= magnitude[0] <= Decimal('6.5') and magnitude[1] == 'Mw',
                  'event %s magnitude %s' % (event_id, magnitude))
        # The whole sample in text: every time reads, and the contributor is who made the data.
        status, everything = get(base, 'query', format='text', orderby='time-asc')
        for line in everything.splitlines()[1:]:
            try:
                datetime.fromisoformat(line.split('|')[1])
            except ValueError as e:
                check(False, 'a time fromisoformat cannot read: %s (%s)' % (line, e))
        status, contributors = get(base, 'contributors')
        check('<Contributor>INGV</Contributor>' in contributors, 'contributors: ' + contributors)
        # A bound of 6 on the preferred magnitude finds the events whose MwDef is 6 or more.
        with open(source, encoding='utf-8', newline='') as f:
            expected = {r['N'] for r in csv.DictReader(f) if r['MwDef'] and Decimal(r['MwDef']) >= 6}
        status, xml = get(base, 'query', minmagnitude='6')
        found = set(quakeml_events(xml))
        check(found == expected, 'minmagnitude=6: %d events, MwDef >= 6: %d' % (len(found), len(expected)))
        check(len(expected) == 91, 'MwDef >= 6 holds for %d events of the source' % len(expected))
    finally:
        server.terminate()
        server.wait(timeout=10)
    if failures:
        sys.exit(1)
    print('python client: all checks passed')


main()
