#!/usr/bin/env python3
"""The README's table of errors lists exactly the messages the code can raise.

Reads every ErrorText the plug-ins' sources define, every FailInternal text,
the gateway's text for exceptions of no known kind and the errors the m-files
raise themselves (error('reelcast:...', 'text')), then the table under
"Limits and errors" in README.md, and fails on a message or identifier that
one has and the other has not. A README message ending in "..." stands for
every code message it starts.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
# The folders built into the plug-ins and the library (the command line's
# own messages are in tools/ and its --help).
FOLDERS = ["core", "bitstream", "dsp", "motion", "picture", "stream", "system_stream", "gateway", "library"]
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
# error('reelcast:id', 'text', ...) in an m-file, the text on the same line
# or the next; its "name: " prefix is the function's, not the message's.
M_ERROR = re.compile(r"error\(\s*'(reelcast:\w+)',\s*(?:\.\.\.\s*)?'((?:[^']|'')*)'")
M_PREFIX = re.compile(r"^\w+: ")


def unescape(text):
    return text.encode().decode("unicode_escape")


def literals(text):
    """The adjacent string literals of text, joined."""
    return "".join(unescape(m) for m in LITERAL.findall(text))


def code_messages():
    found = set()
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).glob("*.[ch]*")):
            source = path.read_text()
            # ErrorText kName{"id" or kInternalId, "text" "text", kind} or ErrorText{...}
            for m in re.finditer(r"ErrorText\s*(?:k\w+\s*)?\{(.*?)\}", source, re.S):
                body = m.group(1)
                if "const char*" in body:
                    continue  # the struct itself
                first, _, rest = body.partition(",")
                first = first.strip()
                if first == "kInternalId":
                    identifier = "reelcast:internal"
                elif LITERAL.fullmatch(first):
                    identifier = literals(first)
                else:
                    continue  # FailInternal's own ErrorText{kInternalId, message, ...}
                message = literals(rest.split("ErrorKind")[0])
                if message:
                    found.add((identifier, message))
            for m in re.finditer(r'FailInternal\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', source):
                found.add(("reelcast:internal", literals(m.group(1))))
            # Exceptions of no known kind: a fixed text, then their own.
            for m in re.finditer(r'"(Internal error in the encoder: )%s"', source):
                found.add(("reelcast:internal", m.group(1) + "..."))
    for path in sorted((ROOT / "octave").glob("*.m")):
        for m in M_ERROR.finditer(path.read_text()):
            found.add((m.group(1), M_PREFIX.sub("", m.group(2).replace("''", "'"))))
    return found


def readme_rows():
    lines = (ROOT / "README.md").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| Identifier | Message |"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        identifiers = re.findall(r"`(reelcast:\w+)`", cells[0])
        messages = re.findall(r"`([^`]+)`", cells[1])
        rows.append((identifiers, messages, line))
    return rows


def matches(listed, message):
    """Whether a README message stands for a code message: "..." stands for
    any text (and what follows its last fixed part), and a message the code completes at run time (a fixed start,
    then sizes or a reason) is the start of the README's."""
    if listed == message:
        return True
    if "..." not in listed:
        return False
    pattern = ".*".join(re.escape(part.strip()) for part in listed.split("..."))
    if re.match(pattern, message, re.S):
        return True
    return listed.split("...")[0].startswith(message)


def main():
    code = code_messages()
    problems = []
    listed_ids = set()
    for identifiers, messages, line in readme_rows():
        listed_ids.update(identifiers)
        theirs = [m for i, m in code if i in identifiers]
        for listed in messages:
            if not any(matches(listed, m) for m in theirs):
                problems.append(f"README lists {listed!r} under {identifiers}, which no code raises")
        for message in theirs:
            if not any(matches(listed, message) for listed in messages):
                problems.append(f"code raises {message!r} under {identifiers}, which the README does not list")
    for identifier in sorted({i for i, _ in code} - listed_ids):
        problems.append(f"code raises {identifier}, which the README's table does not list")
    for identifier in sorted(listed_ids - {i for i, _ in code}):
        problems.append(f"README lists {identifier}, which no code raises")
    for p in problems:
        print(p)
    print(f"{len(code)} messages in the code, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
