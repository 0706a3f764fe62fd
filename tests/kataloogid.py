#!/usr/bin/env python3
"""A tool's catalogues hold exactly its messages: every message of the
template that the build made from the sources is translated in each
catalogue, none is fuzzy, none is left that the sources no longer have, and
each translation has the places {N} of its message.

usage: kataloogid.py TEMPLATE.pot PODIR

Each PODIR/LANG.po is held to TEMPLATE.pot. On a failure, the messages are
listed; `cmake --build --preset dev --target uuenda-kataloogid` merges the
template into the catalogues (see DEVELOPING.md).
"""
import ast
import os
import re
import sys
import unittest

TEMPLATE = PODIR = None
PLACE = re.compile(r"\{[1-9]\}")


def entries(path):
    """The entries of a .po or .pot file, as dicts of their keywords
    (msgid, msgid_plural, msgstr, msgstr[0], ...) to their texts, with
    "flags" and "obsolete"; the header is left out."""
    found = []
    entry, key = {}, None

    def close():
        if "msgid" in entry and entry["msgid"] != "":
            found.append(entry)

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            obsolete = line.startswith("#~")
            if obsolete:
                line = line[2:].lstrip()
            if not line.strip():
                close()
                entry, key = {}, None
            elif line.startswith("#,"):
                entry.setdefault("flags", set()).update(f.strip() for f in line[2:].split(","))
            elif line.startswith("#"):
                continue
            elif line.startswith('"'):
                entry[key] += ast.literal_eval(line)
            else:
                key, text = line.split(" ", 1)
                if key == "msgid":
                    if "msgid" in entry:  # an entry with no blank line before it
                        close()
                        entry = {}
                    entry["obsolete"] = obsolete
                entry[key] = ast.literal_eval(text)
    close()
    return found


def translations(entry):
    return [v for k, v in sorted(entry.items()) if k.startswith("msgstr")]


def places(text):
    return set(PLACE.findall(text))


class Catalogues(unittest.TestCase):
    def test_each_catalogue_holds_the_messages(self):
        template = {e["msgid"]: e for e in entries(TEMPLATE)}
        catalogues = sorted(n for n in os.listdir(PODIR) if n.endswith(".po"))
        self.assertTrue(catalogues, PODIR)
        for name in catalogues:
            with self.subTest(name):
                po = entries(os.path.join(PODIR, name))
                held = {e["msgid"]: e for e in po if not e["obsolete"]}
                missing = [m for m in template if m not in held or not all(translations(held[m]))]
                fuzzy = [m for m, e in held.items() if "fuzzy" in e.get("flags", ())]
                stale = [e["msgid"] for e in po if e["obsolete"] or e["msgid"] not in template]
                self.assertEqual((missing, fuzzy, stale), ([], [], []), "(missing, fuzzy, stale)")

    def test_each_translation_has_the_places_of_its_message(self):
        for name in sorted(n for n in os.listdir(PODIR) if n.endswith(".po")):
            for e in entries(os.path.join(PODIR, name)):
                with self.subTest(name, msgid=e["msgid"]):
                    forms = translations(e)
                    if "msgid_plural" not in e:
                        self.assertEqual(places(forms[0]), places(e["msgid"]))
                        continue
                    # The form for one may say "one" where the others give
                    # the number; the others have every place.
                    every = places(e["msgid"]) | places(e["msgid_plural"])
                    self.assertLessEqual(places(forms[0]), every)
                    for form in forms[1:]:
                        self.assertEqual(places(form), places(e["msgid_plural"]))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    TEMPLATE, PODIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
