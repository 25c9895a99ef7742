"""A JSGF grammar of the agent's commands for the recogniser, with the slice of
the pronunciation dictionary it needs: the recogniser refuses a grammar with a
word it cannot pronounce, and loads a small dictionary many times faster."""

import re
from dataclasses import dataclass

_SLOT = re.compile(r"\{(\w+)\}")
_WORD = re.compile(r"[a-z']+")


@dataclass(frozen=True)
class Grammar:
    jsgf: str
    dictionary: str


def words(phrase: str) -> list[str]:
    """The words of a phrase as the dictionary spells them; anything else (digits,
    punctuation, grammar syntax) is dropped, so no value can change the grammar's form."""
    return _WORD.findall(phrase.lower())


def read_dictionary(lines) -> dict[str, list[str]]:
    """Pronunciation lines by word, alternates ("word(2) ...") under the word itself."""
    table: dict[str, list[str]] = {}
    for line in lines:
        head = line.split(" ", 1)[0]
        if not head or line.startswith(";;;"):
            continue
        table.setdefault(head.split("(", 1)[0], []).append(line.rstrip("\n"))
    return table


def build(templates, slots: dict[str, list[str]], pronunciations: dict[str, list[str]]) -> Grammar | None:
    """The grammar of every template whose words and slots can all be said; None
    when nothing is left."""
    def sayable(phrase: str) -> str | None:
        said = words(phrase)
        return " ".join(said) if said and all(w in pronunciations for w in said) else None

    values = {}
    for name, phrases in slots.items():
        kept = sorted({s for s in map(sayable, phrases) if s})
        if kept:
            values[name] = kept
    kept_templates = []
    for template in templates:
        if any(n not in values for n in _SLOT.findall(template)):
            continue
        fixed = _SLOT.sub(" ", template)
        if words(fixed) and sayable(fixed) is None:
            continue
        kept_templates.append(" ".join(template.split()))
    if not kept_templates:
        return None
    used = sorted({n for t in kept_templates for n in _SLOT.findall(t)})
    vocabulary = {w for t in kept_templates for w in words(_SLOT.sub(" ", t))}
    vocabulary |= {w for n in used for v in values[n] for w in v.split()}
    rules = " | ".join(_SLOT.sub(lambda m: f"<{m.group(1)}>", t) for t in kept_templates)
    lines = ["#JSGF V1.0;", "grammar corvela;", f"public <command> = {rules};"]
    lines += [f"<{n}> = " + " | ".join(values[n]) + ";" for n in used]
    dictionary = "\n".join(line for w in sorted(vocabulary) for line in pronunciations[w]) + "\n"
    return Grammar("\n".join(lines) + "\n", dictionary)
