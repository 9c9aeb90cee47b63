#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the example commands of the documents against the build and the simulated card.

Which commands run: in each Markdown file given, in the order of the file, every fenced code block
tagged `sh` or not tagged at all in which at least one command is vorn-acquire, vorn-plot or
SoapySDRUtil (by the base name of its program), and every block tagged `python`. The file's blocks
share one fresh scratch directory that holds build/default/bin and build/default/lib as links to the
build's, so that the paths the documents use (build/default/bin/vorn-acquire, or bin/vorn-plot after
cd build/default) reach the built programs, and a block finds what the blocks before it made. Each
shell block starts at the scratch directory's top, as a reader starts from the repository's; every
line of it runs in order. A trailing backslash continues a line; `#` starts a comment; `cd DIR`
changes the directory of the lines after it; `export NAME=VALUE` sets a variable for the commands
after it in the file ($PWD is the directory it is given in). A python block runs as the sentence just
before it says, which must name the command as `/usr/bin/python3 NAME.py ARGUMENT...` in backticks:
the block is written to NAME.py in the directory the shell block before it ended in, and the command
runs there with Debian's Python, so the recipe is tried on a recording of the document's own example.
Blocks without those programs (building, installing) are left to CI itself. Nothing is written into
the working tree: the scratch directory is removed at the end.

How each command runs: with RMID_SIM_FAST=1 (the simulated card delivers as fast as the host
takes the data), except a command with `--length 0`, which runs until stopped and so runs in real
time: with `--duration` it must end by itself, without it gets SIGINT after a second, as Ctrl-C.
Each must exit with 0 within its time limit, or with 1 where the tool's only complaint is the card's
rate: how fast the simulated card runs is the machine's (as Succeeded in tests/support/ToolRunner.h).
A file given that yields no command fails, so that a change of the documents' layout cannot leave the
test checking nothing.

    run_doc_examples.py --build-dir BUILD [--without PROGRAM]... FILE.md...
"""

import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile

PROGRAMS = {"vorn-acquire", "vorn-plot", "SoapySDRUtil"}
PYTHON_COMMAND = re.compile(r"`(/usr/bin/python3 (\S+\.py)(?: [^`]*)?)`")
RATE_VERDICT = re.compile(rb"vorn-acquire: the card delivered [^\n]*: slower than real time\n\Z")
TIME_LIMIT_SECONDS = 120
UNTIL_STOPPED_RUN_SECONDS = 1.0


def fenced_blocks(path):
    """Yields (tag, first line number, lines, the text before the fence) of each fenced block tagged sh,
    python or untagged ("sh" for the untagged)."""
    with open(path, encoding="utf-8") as text:
        lines = text.read().splitlines()
    block, start, tag = None, 0, ""
    for number, line in enumerate(lines, 1):
        fence = re.match(r"^\s*```\s*(\S*)", line)
        if fence and block is None:
            block, start, tag = [], number + 1, fence.group(1) or "sh"
        elif fence:
            if tag in ("sh", "python"):
                yield tag, start, block, " ".join(lines[max(0, start - 8):start - 2])
            block = None
        elif block is not None:
            block.append(line)


def commands(start, lines):
    """Yields (line number, argv) of each command of a block, continuation lines joined."""
    pending, first = "", start
    for number, line in enumerate(lines, start):
        if not pending:
            first = number
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        argv = shlex.split(pending + line, comments=True)
        pending = ""
        if argv:
            yield first, argv


def scratch_with_build(build_dir):
    scratch = tempfile.mkdtemp(prefix="doc-examples-")
    layout = os.path.join(scratch, "build", "default")
    os.makedirs(layout)
    for part in ("bin", "lib"):
        os.symlink(os.path.join(build_dir, part), os.path.join(layout, part))
    return scratch


def run(argv, cwd, where, exports):
    """Runs one command; returns a description of what went wrong, or None."""
    until_stopped = "--length" in argv and argv[argv.index("--length") + 1:][:1] == ["0"]
    interrupt = until_stopped and "--duration" not in argv
    env = dict(os.environ)
    env.update(exports)
    env.pop("RMID_SIM_FAST", None)
    if not until_stopped:
        env["RMID_SIM_FAST"] = "1"
    program = argv[0] if "/" not in argv[0] else os.path.join(cwd, argv[0])
    process = subprocess.Popen([program] + argv[1:], cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        if interrupt:
            try:
                output, errors = process.communicate(timeout=UNTIL_STOPPED_RUN_SECONDS)
                return f"{where}: ended before it was stopped\n{(output + errors).decode(errors='replace')}"
            except subprocess.TimeoutExpired:
                process.send_signal(signal.SIGINT)
        output, errors = process.communicate(timeout=TIME_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        output, errors = process.communicate()
        return f"{where}: still running after {TIME_LIMIT_SECONDS} s\n{(output + errors).decode(errors='replace')}"
    if process.returncode == 1 and RATE_VERDICT.search(errors):
        print(f"{where}: the card's rate was judged slow on this machine; the run itself succeeded", flush=True)
        return None
    if process.returncode != 0:
        return f"{where}: exit status {process.returncode}\n{(output + errors).decode(errors='replace')}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--without", action="append", default=[], metavar="PROGRAM",
                        help="a program of PROGRAMS that is not built or installed: its commands are "
                             "reported as skipped")
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    build_dir = os.path.abspath(arguments.build_dir)

    failures = []
    for path in arguments.files:
        ran = 0
        scratch = scratch_with_build(build_dir)
        cwd, exports = scratch, {}
        for tag, start, lines, before in fenced_blocks(path):
            name = os.path.basename(path)
            if tag == "python":
                command = PYTHON_COMMAND.search(before)
                if not command:
                    failures.append(f"{name}:{start}: a python block without `/usr/bin/python3 NAME.py ...` "
                                    "before it")
                    continue
                with open(os.path.join(cwd, command.group(2)), "w", encoding="utf-8") as script:
                    script.write("\n".join(lines) + "\n")
                argv = shlex.split(command.group(1))
                where = f"{name}:{start}: {shlex.join(argv)}"
                print(f"running {where}", flush=True)
                problem = run(argv, cwd, where, exports)
                ran += 1
                if problem:
                    failures.append(problem)
                continue
            block = list(commands(start, lines))
            if not any(os.path.basename(argv[0]) in PROGRAMS for _, argv in block):
                continue
            cwd = scratch
            for number, argv in block:
                where = f"{name}:{number}: {shlex.join(argv)}"
                if argv[0] == "cd":
                    cwd = os.path.normpath(os.path.join(cwd, argv[1]))
                    continue
                if argv[0] == "export":
                    variable, _, value = argv[1].partition("=")
                    exports[variable] = value.replace("$PWD", cwd)
                    continue
                if os.path.basename(argv[0]) in arguments.without:
                    print(f"skipped {where}: {argv[0]} is not there", flush=True)
                    continue
                print(f"running {where}", flush=True)
                problem = run(argv, cwd, where, exports)
                ran += 1
                if problem:
                    failures.append(problem)
        subprocess.run(["rm", "-rf", scratch], check=True)
        if ran == 0:
            failures.append(f"{path}: no example command found")
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
