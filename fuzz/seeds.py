#!/usr/bin/env python3
"""Writes structure seeds for the fuzz targets into OUT/state, OUT/bank and OUT/pattern: each
format's root with deep nesting, long and many attributes, entities and character references,
the shapes random mutation rarely grows on its own.

    seeds.py OUT
"""
import pathlib
import sys

HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n'
# Each target's root, a child it reads, and the largest file it reads.
ROOTS = {
    "state": ('MirrowenNimbra version="4"', '<PARAM id="cutoff" value="1000.0"/>', 1048576),
    "bank": ('OrindelChordBank version="2" chordGap2="0.5" tonic="0"', '<Pad degree="0" shape="0"/>', 65536),
    "pattern": ('OrindelPattern version="2" seqTempo="96.5" seqDivision="2.0"',
                '<Step pitch="0" velocity="100" gate="50" repeats="1" octave="0"/>', 65536),
}


def document(root, inner):
    tag = root.split()[0]
    return f"{HEADER}<{root}>{inner}</{tag}>\n"


def seeds(root, child, limit):
    yield "child", document(root, child)
    # Up to the deepest the size limit lets through: 7 bytes a level.
    for depth in (64, 1000, limit // 7 - 100):
        yield f"nested-{depth}", document(root, "<a>" * depth + "</a>" * depth)
        yield f"nested-open-{depth}", document(root, "<a>" * depth)
    yield "nested-children", document(root, "".join(f"<a n=\"{i}\">{child}" for i in range(500)) + "</a>" * 500)
    yield "long-attribute", document(root, child.replace('"0"', '"' + "9" * 60000 + '"', 1))
    yield "long-text", document(root, "x" * 60000)
    yield "many-attributes", document(root + "".join(f' a{i}="{i}"' for i in range(3000)), child)
    yield "many-children", document(root, child * (limit // len(child) - 10))
    yield "character-references", document(root, child.replace('="0"', '="&#x30;&#48;&amp;&lt;&quot;"', 1))
    entities = '<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;">]>\n'
    yield "entities", HEADER + entities + document(root, "&c;" * 10)[len(HEADER):]
    yield "cdata-comments", document(root, "<!-- x --><![CDATA[<a>]]>" + child + "<?pi x?>")


def main():
    out = pathlib.Path(sys.argv[1])
    for target, (root, child, limit) in ROOTS.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, text in seeds(root, child, limit):
            (folder / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
