"""Ticket numbers as they are spoken: "forty two" both ways, since the recogniser
writes numbers out in words."""

_UNITS = ("zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
          "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen")
_TENS = ("", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety")
_VALUES = {word: n for n, word in enumerate(_UNITS)} | {word: 10 * n for n, word in enumerate(_TENS) if word}
WORDS = tuple(_UNITS) + tuple(t for t in _TENS if t) + ("hundred", "thousand", "and")
LIMIT = 1_000_000


def to_words(n: int) -> str:
    """0 ≤ n < 1,000,000 in words, without "and": 105 is "one hundred five"."""
    if not 0 <= n < LIMIT:
        raise ValueError(f"{n} is outside what is spoken here")
    if n < 20:
        return _UNITS[n]
    if n < 100:
        return _TENS[n // 10] + ("" if n % 10 == 0 else " " + _UNITS[n % 10])
    if n < 1000:
        return _UNITS[n // 100] + " hundred" + ("" if n % 100 == 0 else " " + to_words(n % 100))
    return to_words(n // 1000) + " thousand" + ("" if n % 1000 == 0 else " " + to_words(n % 1000))


def to_int(phrase: str) -> int | None:
    """The number a phrase of digits or number words stands for; None when the phrase
    is not one number (so "four two" is not 42, and "forty forty" is nothing)."""
    words = phrase.lower().replace("-", " ").split()
    if len(words) == 1 and words[0].isdigit():
        return int(words[0]) if words[0].isascii() else None
    total, current, last = 0, 0, None
    for i, word in enumerate(words):
        value = _VALUES.get(word)
        if word == "and":
            # Only inside a number: "one hundred and five".
            if last not in ("hundred", "thousand") or i == len(words) - 1:
                return None
            last = "and"
            continue
        if word == "hundred":
            if last not in ("unit", "teen") or current >= 10:
                return None
            current *= 100
            last = "hundred"
        elif word == "thousand":
            if last is None or last == "and" or total:
                return None
            total, current, last = (current or 0) * 1000, 0, "thousand"
            if total == 0:
                return None
        elif value is None:
            return None
        elif value < 10:
            if last not in (None, "ten", "hundred", "thousand", "and"):
                return None
            if last == "ten" and current % 10:
                return None
            current += value
            last = "unit"
        elif value < 20:
            if last not in (None, "hundred", "thousand", "and"):
                return None
            current += value
            last = "teen"
        else:
            if last not in (None, "hundred", "thousand", "and"):
                return None
            current += value
            last = "ten"
    if last is None:
        return None
    return total + current
