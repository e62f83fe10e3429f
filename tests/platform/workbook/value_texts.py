"""The value rules' texts, computed independently of the reader under test: numbers from
Python's shortest representation (repr), dates from the serial by Python's calendar."""
import datetime
import decimal
import re


def number_text(v):
    """The fewest digits that read back as the same double, laid out as a general format of at
    least 15 digits: positional unless the exponent is below -4 or reaches the precision."""
    if v == 0:
        return "0"
    d = decimal.Decimal(repr(float(v))).normalize()
    sign, digits, exponent = d.as_tuple()
    digits = "".join(map(str, digits))
    power = len(digits) + exponent - 1
    if power < -4 or power >= max(len(digits), 15):
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        text = "%sE%s%02d" % (mantissa, "-" if power < 0 else "+", abs(power))
    else:
        text = format(d.copy_abs(), "f")
    return ("-" if sign else "") + text


def is_elapsed(format_code):
    """Whether a number format shows elapsed time: [h], [mm] or [ss] outside quotes."""
    return re.search(r"\[(h+|m+|s+)\]", re.sub(r'"[^"]*"', "", format_code), re.I) is not None


def clock(seconds):
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def date_text(serial, date_1904, elapsed):
    """A date cell's text: a duration in hours under an elapsed format, a time of day for a
    serial of day zero, else the calendar date (its time when not midnight) of the serial in
    its date system, whole days counted by floor; a serial no calendar date has as a number."""
    seconds = round(serial * 86400)
    if elapsed:
        return ("-" if seconds < 0 else "") + clock(abs(seconds))
    days, rest = divmod(seconds, 86400)
    if days == 0:
        return clock(rest)
    if not date_1904 and days == 60:
        return "1900-02-29" + ("" if rest == 0 else " " + clock(rest))
    if date_1904:
        base = datetime.datetime(1904, 1, 1)
    elif 0 < days < 60:
        base = datetime.datetime(1899, 12, 31)
    else:
        base = datetime.datetime(1899, 12, 30)
    try:
        moment = base + datetime.timedelta(days=days, seconds=rest)
    except OverflowError:
        return number_text(serial)
    day = "%04d-%02d-%02d" % (moment.year, moment.month, moment.day)
    return day if rest == 0 else day + " " + clock(rest)
