"""The manual pages against the programs: every command, option and argument that --help
lists is in the page with the same description, every option the page names (the
hand-written text and examples included) exists, and the page names the version that
--version prints.

usage: check_manual.py QUILLARY_CLI QUILLARY MANUAL_FOLDER VERSION
"""

import gzip
import re
import subprocess
import sys

import help_text


def rendered(page):
    """The page as man shows it, as plain text with its white space and typographic
    characters made plain, so that help texts can be found in it."""
    with gzip.open(page, "rb") as source:
        roff = source.read()
    text = subprocess.run(
        ["groff", "-k", "-man", "-Tutf8", "-P-cbou", "-rHY=0", "-rLL=300n"],
        input=roff, capture_output=True, check=True).stdout.decode()
    return plain(text)


def plain(text):
    for fancy, simple in {"\u2010": "-", "\u2212": "-", "\u2018": "'", "\u2019": "'",
                          "\u201c": '"', "\u201d": '"', "\u00a0": " "}.items():
        text = text.replace(fancy, simple)
    return re.sub(r"\s+", " ", text)


def check_page(page_text, page_name, helps, known_options, failures):
    for command, help_ in helps.items():
        where = f"{page_name}: {command or 'the tool'}"
        for name, description in help_.commands.items():
            if f"{name} " not in page_text or plain(description) not in page_text:
                failures.append(f"{where}: command {name} ({description!r}) is not in the page")
        for entry in help_.entries:
            for name in entry.names:
                if not re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", page_text):
                    failures.append(f"{where}: {name} is not in the page")
            description = plain(entry.description).rstrip(".")
            if description not in page_text:
                failures.append(f"{where}: {'/'.join(entry.names)}: description "
                                f"{description!r} is not in the page")
    for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][\w-]*", page_text))):
        if option not in known_options:
            failures.append(f"{page_name}: names {option}, which the program does not have")


def main():
    cli, app, folder, version = sys.argv[1:5]
    failures = []

    cli_helps = help_text.cli_help(cli)
    cli_options = set().union(*(help_.option_names() for help_ in cli_helps.values()))
    cli_page = rendered(f"{folder}/quillary-cli.1.gz")
    check_page(cli_page, "quillary-cli(1)", cli_helps, cli_options, failures)

    app_help = help_text.app_help(app)
    app_page = rendered(f"{folder}/quillary.1.gz")
    check_page(app_page, "quillary(1)", {"": app_help}, app_help.option_names(), failures)

    printed = help_text.run([cli, "--version"]).strip()
    if printed != f"quillary-cli {version}":
        failures.append(f"quillary-cli --version printed {printed!r}, not the project's {version}")
    for name, text in (("quillary-cli(1)", cli_page), ("quillary(1)", app_page)):
        if f"Quillary {version}" not in text:
            failures.append(f"{name} does not name the version {version}")

    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"checked {sum(len(h.entries) for h in cli_helps.values())} options and arguments "
          f"of quillary-cli and {len(app_help.entries)} of quillary against their pages")


if __name__ == "__main__":
    main()
