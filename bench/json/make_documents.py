#!/usr/bin/env python3
"""Writes the JSON documents that bench-json reads and writes, the same bytes on every run.

    make_documents.py OUTPUT_FOLDER

numbers.json       polygons of coordinate pairs (number-heavy, compact, about 1.9 MB)
posts-escaped.json posts and users whose non-ASCII text is written as \\u escapes (compact, about 0.8 MB)
posts-utf8.json    the same posts and users with the text as raw UTF-8
config.json        a game's configuration of mixed values (indented by two blanks, about 0.8 MB)

Integers stay within 32 bits and fractions within 16 digits, so every peer and the library read the
same values.
"""

import json
import os
import random
import sys


def numbers(rng):
    features = []
    size = 0
    index = 0
    while size < 1_900_000:
        index += 1
        x, y = rng.uniform(-170, 170), rng.uniform(-80, 80)
        ring = []
        for _ in range(rng.randint(40, 400)):
            x = max(-180.0, min(180.0, x + rng.uniform(-0.05, 0.05)))
            y = max(-90.0, min(90.0, y + rng.uniform(-0.05, 0.05)))
            # surveyed data keeps six decimals; converted data carries about every digit of a double
            if rng.random() < 0.6:
                ring.append([round(x, 6), round(y, 6)])
            else:
                ring.append([round(x, 14), round(y, 14)])
        ring.append(list(ring[0]))
        feature = {
            "type": "Feature",
            "properties": {"name": "region %d" % index, "id": index, "area": round(rng.uniform(1, 5e5), 3)},
            "geometry": {"type": "Polygon", "coordinates": [ring]},
        }
        features.append(feature)
        size += len(json.dumps(feature, separators=(",", ":")))
    return {"type": "FeatureCollection", "features": features}


WORDS = ("the of and level boss quest sword shield potion forest castle dragon river bridge night "
         "score team guild match patch server lag fix build speed map item drop rare epic").split()
FOREIGN = ["café", "naïve", "Zürich", "straße", "façade", "smörgåsbord", "Москва", "привет", "Ελλάδα",
           "東京", "ゲーム", "게임", "مرحبا", "שלום", "€", "½", "—", "“quoted”", "😀", "🎮", "🐉", "𝄞"]


def sentence(rng, words):
    chosen = [rng.choice(FOREIGN) if rng.random() < 0.12 else rng.choice(WORDS) for _ in range(words)]
    text = " ".join(chosen)
    return text[0].upper() + text[1:] + rng.choice([".", "!", "?", "..."])


def user(rng, index):
    first = rng.choice(["Ana", "Björn", "Chloé", "Dmitri", "Emi", "Farah", "Gus", "Hana", "Îlo", "Jun"])
    return {
        "id": index,
        "name": "%s %s" % (first, rng.choice(["Smith", "Müller", "Søren", "Tanaka", "Иванов", "García"])),
        "handle": "@%s%d" % (first.lower(), index),
        "verified": rng.random() < 0.2,
        "followers": rng.randint(0, 2_000_000),
        "bio": sentence(rng, rng.randint(3, 14)),
        "location": rng.choice(["Paris", "Zürich", "東京", "Москва", "São Paulo", "", "Kraków"]),
        "avatar": None if rng.random() < 0.3 else "https://img.example/u/%d.png" % index,
    }


def post(rng, index, users):
    return {
        "id": index,
        "author": rng.randrange(users),
        "title": sentence(rng, rng.randint(2, 8)),
        "body": " ".join(sentence(rng, rng.randint(4, 18)) for _ in range(rng.randint(1, 5))),
        "tags": [rng.choice(WORDS + FOREIGN) for _ in range(rng.randint(0, 4))],
        "likes": rng.randint(0, 50_000),
        "score": round(rng.uniform(0, 5), 2),
        "pinned": rng.random() < 0.05,
        "created": "2024-%02d-%02dT%02d:%02d:%02dZ" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                                                       rng.randint(0, 59), rng.randint(0, 59)),
        "replies": [{"author": rng.randrange(users), "text": sentence(rng, rng.randint(2, 10)),
                     "likes": rng.randint(0, 500)} for _ in range(rng.randint(0, 3))],
    }


def posts(rng):
    users = [user(rng, i) for i in range(600)]
    items = []
    size = sum(len(json.dumps(u)) for u in users)
    while size < 800_000:
        items.append(post(rng, len(items) + 1, len(users)))
        size += len(json.dumps(items[-1]))
    return {"users": users, "posts": items}


def config(rng):
    def entity(i):
        return {
            "name": "entity_%d" % i,
            "prototype": rng.choice(["crate", "door", "torch", "guard", "chest", "lever"]),
            "position": [round(rng.uniform(-500, 500), 2), round(rng.uniform(-500, 500), 2), 0],
            "rotation": rng.choice([0, 90, 180, 270]),
            "scale": rng.choice([1, 1, 1, 0.5, 2.0]),
            "visible": rng.random() < 0.9,
            "solid": rng.random() < 0.5,
            "script": None if rng.random() < 0.6 else "scripts/%s.as" % rng.choice(WORDS),
            "properties": {"health": rng.randint(1, 500), "speed": round(rng.uniform(0, 10), 3),
                           "team": rng.randint(0, 3), "loot": [rng.choice(WORDS) for _ in range(rng.randint(0, 3))]},
        }

    document = {
        "version": 7,
        "title": "Orlo demo",
        "window": {"width": 1280, "height": 720, "fullscreen": False, "vsync": True, "scale": 1.5},
        "audio": {"master": 0.8, "music": 0.6, "effects": 1.0, "device": None},
        "input": {"bindings": [{"action": "action_%d" % i, "key": "K%d" % i, "repeat": i % 2 == 0}
                               for i in range(40)]},
        "packages": ["core", "script", "physics", "ui"],
        "levels": [],
    }
    size = 0
    level = 0
    while size < 800_000:
        level += 1
        entities = [entity(i) for i in range(rng.randint(20, 60))]
        item = {"name": "level_%d" % level, "file": "levels/level_%d.map" % level, "music": "music/%d.ogg" % level,
                "gravity": -9.81, "time_limit": rng.randint(60, 900), "dark": rng.random() < 0.3,
                "spawn": {"x": rng.randint(-100, 100), "y": rng.randint(-100, 100)}, "entities": entities}
        document["levels"].append(item)
        size += len(json.dumps(item, indent=2))
    return document


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    documents = {
        "numbers.json": json.dumps(numbers(random.Random(1)), separators=(",", ":")),
        "posts-escaped.json": json.dumps(posts(random.Random(2)), separators=(",", ":"), ensure_ascii=True),
        "posts-utf8.json": json.dumps(posts(random.Random(2)), separators=(",", ":"), ensure_ascii=False),
        "config.json": json.dumps(config(random.Random(3)), indent=2),
    }
    for name, text in documents.items():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
