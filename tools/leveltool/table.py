"""The thirteen built-in levels in play order: what every design must match exactly."""

from collections import namedtuple

Entry = namedtuple("Entry", "id name x y angle boxes platforms segments crystals traps exits")

# Positions in thousandths of a metre, angles in thousandths of a degree, as stored.
LEVELS = [
    Entry("0y2eiDKGcm39Dr2u5rz5Bt", "Chemical plant", -2300, 5400, 0, 1, 2, 134, 10, 7, 1),
    Entry("3l41ID4ekQfH4KpXNr0R9y", "Ancient ruins", 1640, 7354, 55209, 28, 0, 0, 19, 7, 1),
    Entry("3XVAsNxD1wvorvnPF5Tnv6", "Down, left and right", -15121, 6788, 0, 6, 0, 0, 12, 26, 1),
    Entry("7gozDFXL4AKdKIkSZWG1bc", "Industrial zone", -5982, -2697, 0, 23, 0, 0, 13, 20, 1),
    Entry("5kCTVEJDXnxrQF4P2QF1O5", "Just be careful", 5027, -5105, 0, 17, 0, 0, 9, 48, 1),
    Entry("1U3CbzfD9RP5vC6zHEVFh7", "Secret passage", -447, 8179, -37838, 0, 2, 76, 8, 37, 1),
    Entry("5GmYypClzGsYQcCiL3zSR2", "Two options", -10055, -129, 0, 6, 2, 148, 7, 41, 2),
    Entry("5L0pM1ZVHE3mV0f5l6681Q", "Couple of turns", 14460, 5597, 0, 1, 3, 311, 6, 40, 1),
    Entry("7Ax4hNDLHuccq3GTNGn6rP", "Treasure cave", -15726, 8187, -63099, 62, 0, 0, 7, 2, 1),
    Entry("6woQoL7Wzp13FR4qeqbC8x", "Void", -11785, -6084, 0, 2, 3, 85, 6, 12, 1),
    Entry("1TjFAUvjtQ3sltbL7IG9KO", "Smooth ride", -12530, 6381, -180000, 0, 2, 150, 17, 45, 1),
    Entry("55BBcK02G3r7eL0c4JsgZ4", "Dragon eye", 0, -731, 0, 0, 6, 172, 14, 14, 1),
    Entry("12S2mBBJ3oSlN3klHP7abU", "Walk in the park", 6277, 6072, 144399, 0, 6, 371, 13, 44, 1),
]

BY_ID = {entry.id: entry for entry in LEVELS}

# Every stored position lies in this box (metres); all levels but the one named here also keep
# within WIDE_LIMIT of the origin horizontally.
STORED_X = (-21.3, 34.2)
STORED_Y = (-14.6, 14.1)
WIDE_LIMIT = 22.1
WIDE_LEVEL = "5L0pM1ZVHE3mV0f5l6681Q"
