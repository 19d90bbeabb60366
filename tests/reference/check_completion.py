"""The bash completion of quillary-cli, run by bash as when a user presses Tab: it offers
the commands, each command's options exactly as its --help lists them (with the tool's
own options that may follow the command), the fixed values of options, and files or
folders where they belong.

usage: check_completion.py QUILLARY_CLI COMPLETION_SCRIPT
"""

import os
import shlex
import subprocess
import sys
import tempfile

import help_text

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def completions(script, words, folder):
    """What the completion offers for the command line `words` (the last one being
    completed), run in `folder`."""
    line = " ".join(shlex.quote(word) if word else "" for word in words)
    program = f"""
        source {shlex.quote(BASH_COMPLETION)}
        source {shlex.quote(script)}
        COMP_WORDS=({' '.join(shlex.quote(word) for word in words)})
        COMP_CWORD={len(words) - 1}
        COMP_LINE={shlex.quote(line)}
        COMP_POINT=${{#COMP_LINE}}
        COMPREPLY=()
        _quillary_cli quillary-cli {shlex.quote(words[-1])} {shlex.quote(words[-2])}
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    result = subprocess.run(["bash", "-c", program], cwd=folder, capture_output=True,
                            text=True, check=True)
    return sorted(word for word in result.stdout.split("\n") if word)


def main():
    cli, script = sys.argv[1:3]
    helps = help_text.cli_help(cli)
    languages = sorted(line.split('"id":"')[1].split('"')[0]
                       for line in help_text.run([cli, "languages"]).splitlines())
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "marked"))
        for name in ("photo.jpg", "report.pdf"):
            open(os.path.join(folder, name), "w").close()

        cases = [
            (["quillary-cli", ""], sorted(helps[""].commands)),
            (["quillary-cli", "ex"], ["export"]),
            (["quillary-cli", "--language", ""], languages),
            (["quillary-cli", "--language", "zh"], ["zh-Hans", "zh-Hant"]),
            (["quillary-cli", "--language", "de", "s"], ["settings", "size"]),
            (["quillary-cli", "export", "photo.jpg", "--language", "p"], ["pl", "pt-BR"]),
            (["quillary-cli", "export", "--format", ""],
             ["bmp", "gif", "heic", "jpeg", "original", "png", "tiff"]),
            (["quillary-cli", "size", "--layout", ""], ["single", "tiled"]),
            (["quillary-cli", "preview", "--compression", "l"], ["lossless"]),
            (["quillary-cli", "export", "--pdf", ""], ["lossless", "standard"]),
            (["quillary-cli", "export", "--angle", ""], []),
            (["quillary-cli", "export", "-d", ""], ["marked"]),
            (["quillary-cli", "export", "-o", "re"], ["report.pdf"]),
            (["quillary-cli", "export", ""], ["marked", "photo.jpg", "report.pdf"]),
            (["quillary-cli", "inspect", "ph"], ["photo.jpg"]),
            (["quillary-cli", "languages", ""], []),
        ]
        # Each command's options are what its --help lists, and the tool's options that
        # may follow a command (not --help and --version of the tool: the command has
        # its own --help).
        later = {name for entry in helps[""].entries for name in entry.names
                 if name not in ("-h", "--help", "--version")}
        for command, help_ in helps.items():
            if command:
                cases.append((["quillary-cli", command, "-"],
                              sorted(help_.option_names() | later)))
        cases.append((["quillary-cli", "-"], sorted(helps[""].option_names())))

        for words, expected in cases:
            offered = completions(script, words, folder)
            if offered != expected:
                failures.append(f"{' '.join(words)!r}: offered {offered}, expected {expected}")

    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{len(cases)} completions as expected")


if __name__ == "__main__":
    main()
