"""What the two programs' --help says: commands, options and their descriptions.

Reads the help as a user sees it, so that the manual pages and the completions can be
checked against the programs rather than against the table they are made from.
"""

import os
import re
import subprocess
from dataclasses import dataclass, field

OPTION_NAME = r"--?[A-Za-z][\w-]*"


@dataclass
class HelpEntry:
    names: list  # "-o", "--output"; for an argument, its name
    description: str
    argument: bool = False


@dataclass
class Help:
    entries: list = field(default_factory=list)
    commands: dict = field(default_factory=dict)  # name -> description

    def option_names(self):
        return {name for entry in self.entries if not entry.argument for name in entry.names}


def run(arguments, environment=None):
    result = subprocess.run(arguments, capture_output=True, text=True, check=False,
                            env={**os.environ, **(environment or {})})
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(arguments)} exited with {result.returncode}:\n"
                         f"{result.stdout}{result.stderr}")
    return result.stdout


def parse_cli11(text):
    """CLI11's help: sections ("Options:", "Watermark:", "Positionals:", "Subcommands:"),
    each entry an indented line of names and value name, then the description after two
    spaces or on the next line when the names are long."""
    help_ = Help()
    section = None
    pending = None
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            section = line.rstrip(":").strip()
            pending = None
            continue
        if pending is not None and re.match(r"^\s{10,}\S", line):
            pending.description = line.strip()
            pending = None
            continue
        body = line.strip()
        parts = re.split(r"\s{2,}", body, maxsplit=1)
        head, description = parts[0], parts[1] if len(parts) > 1 else ""
        if section == "Subcommands":
            help_.commands[head] = description
            continue
        if section == "Positionals":
            entry = HelpEntry([head.split()[0]], description, argument=True)
        else:
            names = re.findall(OPTION_NAME, head.split(" ")[0])
            if not names:
                continue
            entry = HelpEntry(names, description)
        help_.entries.append(entry)
        pending = entry if not description else None
    return help_


def parse_qt(text):
    """QCommandLineParser's help: "Options:" and "Arguments:" sections."""
    help_ = Help()
    section = None
    for line in text.splitlines():
        if not line.startswith(" "):
            section = line.rstrip(":").strip()
            continue
        parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
        if len(parts) < 2:
            continue
        head, description = parts
        if section == "Arguments":
            help_.entries.append(HelpEntry([head], description, argument=True))
        elif section == "Options":
            help_.entries.append(HelpEntry(re.findall(OPTION_NAME, head), description))
    return help_


def cli_help(program):
    """The tool's own help, and each command's: {"": Help, "export": Help, …}."""
    helps = {"": parse_cli11(run([program, "--help"]))}
    for command in helps[""].commands:
        helps[command] = parse_cli11(run([program, command, "--help"]))
    return helps


def app_help(program):
    return parse_qt(run([program, "--help"], {"QT_QPA_PLATFORM": "offscreen"}))
