#!/usr/bin/env python3
"""The translation catalogue: made by lupdate from the sources the app is built from.

  catalogue.py update --lupdate PATH --sources LIST --include DIR --catalogue DIR
      brings every .ts file in the catalogue folder up to date with the sources;
  catalogue.py check  (same arguments)
      fails when an update would change a .ts file, or when a translation is unfinished.

LIST names one source file a line (the build writes it). stowy_en.ts holds only the English
plural forms; every other file translates every text.
"""

import argparse
import filecmp
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def catalogue_files(folder):
    return sorted(pathlib.Path(folder).glob("stowy_*.ts"))


def run_lupdate(arguments, ts_file):
    command = [arguments.lupdate, "-silent", "-I", arguments.include, "-locations", "none",
               "-no-obsolete", "-extensions", "cpp,h,qml"]
    if ts_file.name == "stowy_en.ts":
        command.append("-pluralonly")
    command += ["@" + str(arguments.sources), "-ts", str(ts_file)]
    subprocess.run(command, check=True)


def unfinished_texts(ts_file):
    """Source texts of ts_file whose translation is missing, unfinished or empty."""
    missing = []
    for message in ElementTree.parse(ts_file).getroot().iter("message"):
        source = message.findtext("source")
        translation = message.find("translation")
        kind = translation.get("type") if translation is not None else "missing"
        forms = [translation.text] if translation is not None else []
        if translation is not None and message.get("numerus") == "yes":
            forms = [form.text for form in translation.findall("numerusform")]
        if kind is not None or not forms or not all(form and form.strip() for form in forms):
            missing.append(source)
    return missing


def update(arguments):
    for ts_file in catalogue_files(arguments.catalogue):
        run_lupdate(arguments, ts_file)
    return 0


def check(arguments):
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for ts_file in catalogue_files(arguments.catalogue):
            copy = pathlib.Path(scratch) / ts_file.name
            shutil.copyfile(ts_file, copy)
            run_lupdate(arguments, copy)
            if not filecmp.cmp(ts_file, copy, shallow=False):
                diff = subprocess.run(["diff", "-u", str(ts_file), str(copy)],
                                      capture_output=True, text=True).stdout
                failures.append(f"{ts_file.name} is not up to date with the sources:\n{diff}")
            for source in unfinished_texts(ts_file):
                failures.append(f"{ts_file.name} leaves untranslated: {source!r}")
    if not catalogue_files(arguments.catalogue):
        failures.append(f"no catalogue in {arguments.catalogue}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print("Run scripts/update-translations, then translate what it added.", file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["update", "check"])
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True, type=pathlib.Path)
    parser.add_argument("--include", required=True)
    parser.add_argument("--catalogue", required=True, type=pathlib.Path)
    arguments = parser.parse_args()
    return update(arguments) if arguments.action == "update" else check(arguments)


if __name__ == "__main__":
    sys.exit(main())
