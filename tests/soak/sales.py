"""The sales of a till, as byte strings, for each command set.

Every sale begins by putting the display into one known state and ends with
a still picture (no marquee, blinking or clock), so that what the display
shows after a sale depends on that sale's bytes alone: the soak renders the
same bytes with tavero-render and compares.
"""

COLUMNS = 20

ITEMS = ["COFFEE", "BAGEL", "MILK 1L", "BREAD", "APPLES 1KG", "TEA", "NEWSPAPER",
         "CHOCOLATE", "WATER 0.5L", "SANDWICH", "CROISSANT", "ORANGE JUICE"]


def row(text):
    return text[:COLUMNS].ljust(COLUMNS).encode("ascii")


def priced(name, cents):
    price = f"${cents // 100}.{cents % 100:02d}"
    return row(name[:COLUMNS - len(price) - 1].ljust(COLUMNS - len(price)) + price)


class Native:
    """Command set 0."""
    RESET = b"\x11\x1f\x1b\x04\x05\x12\x04\xff\x14"  # overwrite, clear, blink off, bright, no cursor

    def item(self, upper, lower):
        return b"\x10\x00" + upper + b"\x10\x14" + lower

    def extras(self, rng):
        return [
            b"\x05WELCOME TO THE SHOP  \x0d",  # upper marquee
            b"\x1b\x06TODAY: 2 FOR 1 ON BAGELS\x0d",  # lower marquee
            b"\x1b\x1a" + f"{rng.randrange(24):02d}:{rng.randrange(60):02d}".encode(),  # clock
            b"\x1b\x04\x05\x08",  # blink on (ended by the final reset)
            b"\x04\x28",  # brightness 40
        ]

    def final(self, upper, lower):
        return self.RESET + self.item(upper, lower)


class Epson:
    """Command set 1. Initialise keeps a clock shown; a cursor in the last row
    ends it."""
    RESET = b"\x1b\x40\x1f\x24\x01\x02\x0c"

    def item(self, upper, lower):
        return b"\x1f\x24\x01\x01" + upper + b"\x1f\x24\x01\x02" + lower

    def extras(self, rng):
        return [
            bytes([0x1F, 0x54, rng.randrange(24), rng.randrange(60)]),  # set and show the clock
            b"\x1f\x45\x32",  # blink every 500 ms
            b"\x1f\x58\x02",  # brightness 40 %
            b"\x1f\x72\x01",  # reverse
            b"\x1f\x03\x0b" + b"HORIZONTAL SCROLL OF A LONG LINE",
            b"\x1b\x57\x01\x01\x05\x01\x10\x02WINDOW",  # a window, written into
            b"\x1f\x3aSALE \x1f\x3a\x1f\x5e\x14\x00",  # a macro, run until the next byte
        ]

    def final(self, upper, lower):
        return self.RESET + self.item(upper, lower)


class UTC1100:
    """Command sets 2 and 3: the standard table for items, the enhanced one
    for marquees and the clock. A clock survives a clear; text written from
    the last row ends it."""

    def __init__(self, enhanced_start):
        self.enhanced_start = enhanced_start
        # Back to the standard table; a blank written in the last row ends a
        # clock (which a clear leaves running, and which would blank the end
        # of the lower line written after it); clear, blink attribute off,
        # bright, overwrite, no cursor.
        self.RESET = b"\x1b\x1e\x10\x14 \x1f\x1d\x04\xff\x11\x14"

    def item(self, upper, lower):
        return b"\x10\x00" + upper + b"\x10\x14" + lower

    def extras(self, rng):
        return [
            b"\x1b\x64\x1b\x75\x44SPECIAL OFFERS ALL WEEK\x0d\x1b\x1e\x14",  # marquee
            b"\x1b\x64\x1b\x75\x45" + f"{rng.randrange(24):02d}:{rng.randrange(60):02d}".encode()
            + b"\x0d\x1b\x1e\x14",  # clock
            b"\x10\x00\x1cBLINKING\x1d",  # blinking characters
            b"\x04\x3c",  # brightness 60
        ]

    def final(self, upper, lower):
        if self.enhanced_start:
            # The enhanced table's two line commands; the lower one ends a clock.
            return (self.RESET + b"\x1b\x64\x1b\x75\x41" + upper.rstrip() + b"\x0d\x1b\x75\x42"
                    + lower.rstrip() + b"\x0d")
        return self.RESET + self.item(upper, lower)


def command_set(number):
    return {0: Native(), 1: Epson(), 2: UTC1100(False), 3: UTC1100(True)}[number]


def sale(cset, rng):
    """A sale as pieces written one after another, and the two rows it ends
    with (as /display.json gives them)."""
    pieces = [cset.RESET]
    total = 0
    for _ in range(rng.randrange(2, 7)):
        name = rng.choice(ITEMS)
        cents = rng.randrange(50, 2500)
        total += cents
        pieces.append(cset.item(priced(name, cents), priced("SUBTOTAL", total)))
        if rng.random() < 0.35:
            pieces.append(rng.choice(cset.extras(rng)))
    upper = priced("TOTAL", total)
    lower = row(rng.choice(["THANK YOU!", "HAVE A NICE DAY", "SEE YOU SOON"]))
    pieces.append(cset.final(upper, lower))
    rows = ["|" + upper.decode() + "|", "|" + lower.decode() + "|"]
    return pieces, rows
