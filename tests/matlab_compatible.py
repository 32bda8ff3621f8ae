#!/usr/bin/env python3
"""The m-files MATLAB runs use no Octave-only function or syntax.

Reads octave/*.m and build_reelcast.m (or the files named after the source
root) and fails on Octave's own functions (printf, puts, print_usage, rows,
columns, ...), its block keywords (endif, endfunction, unwind_protect, ...)
and its syntax (`!` and `!=`, `#` comments, `++` and `+=`, `**`, double-
quoted strings, default values of parameters) outside comments, strings and
the branches of an `if` on Octave (`if is_octave`, `if exist('OCTAVE_VERSION',
'builtin')`, and the `else` of their negation). `%!` test blocks are
comments to MATLAB and run only in Octave, so they may use anything.

Before the files, it checks itself on a fixture that holds each fault once,
and a guarded copy of them that must pass.
"""
import pathlib
import re
import sys

OCTAVE_FUNCTIONS = {
    "printf", "puts", "fputs", "fdisp", "print_usage", "rows", "columns", "numfields",
    "nthargout", "isargout", "ostrsplit", "merge", "ifelse", "postpad", "prepad", "lookup",
    "size_equal", "nproc", "fflush", "stdout", "stderr", "confirm_recursive_rmdir",
    "unsetenv", "tilde_expand", "file_in_loadpath", "canonicalize_file_name",
    "make_absolute_filename", "is_absolute_filename", "program_name", "argv", "OCTAVE_HOME",
    "mkoctfile", "do_string_escapes",
    "undo_string_escapes", "fskipl", "is_function_handle",
}
OCTAVE_KEYWORDS = {
    "endfunction", "endif", "endfor", "endwhile", "endswitch", "end_try_catch",
    "unwind_protect", "unwind_protect_cleanup", "end_unwind_protect", "endclassdef",
    "endmethods", "endproperties", "endevents", "endenumeration", "endparfor", "endspmd",
    "until",
}
OPENERS = {"if", "for", "parfor", "while", "switch", "try", "function", "classdef", "spmd"}
# Openers only as the first word of a line inside a classdef file.
CLASS_OPENERS = {"properties", "methods", "events", "enumeration"}
# The test on Octave, as a condition's tokens joined: is_octave, or
# exist('OCTAVE_VERSION', 'builtin') (taken as one word before the strings
# go), either compared ~= 0 or negated.
OCTAVE_CHECK = re.compile(r"exist\(\s*'OCTAVE_VERSION'\s*,\s*'builtin'\s*\)")
OCTAVE_TEST = re.compile(r"^(?P<not>~)?\(?(?:is_octave|octave_check_)(?:~=0)?\)?$")


class Block:
    def __init__(self, word, octave_first):
        self.word = word
        # None: not a test on Octave; True / False: whether the branch now
        # open runs only in Octave.
        self.octave_first = octave_first
        self.octave_now = bool(octave_first)


def strip(line, in_brackets):
    """The line's code with each string's text taken out (quotes kept) and
    its comment dropped, and the faults of strings and comments: a list of
    (column, message)."""
    out = []
    faults = []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c == "%":
            break
        if line.startswith("...", i):
            break
        if c == "#":
            faults.append((i, "'#' comment (MATLAB comments start with %)"))
            break
        if c == '"':
            faults.append((i, 'double-quoted string (MATLAB makes a string object, not a char array)'))
            j = i + 1
            while j < n and line[j] != '"':
                j += 2 if line[j] == "\\" else 1
            out.append('""')
            i = j + 1
            continue
        if c == "'":
            previous = out[-1] if out else ""
            transpose = previous != "" and (previous.isalnum() or previous in "_)]}.'")
            if in_brackets and previous in " ,;":
                transpose = False
            if not transpose:
                j = i + 1
                while j < n:
                    if line[j] == "'":
                        if j + 1 < n and line[j + 1] == "'":
                            j += 2
                            continue
                        break
                    j += 1
                out.append("''")
                i = j + 1
                continue
        out.append(c)
        i += 1
    return "".join(out), faults


TOKEN = re.compile(r"[A-Za-z_]\w*|!=|!|\+\+|--|[-+*/^]=|\*\*|[()\[\]{},;=]|\S")


def check_text(name, text):
    """Every fault in the m-file text: a list of 'name:line: message'."""
    faults = []
    stack = []
    depth = 0
    classdef = re.search(r"^\s*classdef\b", text, re.M) is not None
    local_functions = set(re.findall(r"^\s*function\b[^=(]*?=?\s*([A-Za-z_]\w*)\s*(?:\(|$)", text, re.M))
    in_block_comment = False
    for number, raw in enumerate(text.splitlines(), 1):
        stripped = raw.strip()
        if stripped == "%{":
            in_block_comment = True
            continue
        if in_block_comment:
            in_block_comment = stripped != "%}"
            continue
        code, line_faults = strip(OCTAVE_CHECK.sub("octave_check_", raw), depth > 0)
        octave_only = any(b.octave_now for b in stack)
        if not octave_only:
            faults += [f"{name}:{number}: {m}" for _, m in line_faults]
        tokens = [(m.group(0), m.start()) for m in TOKEN.finditer(code)]
        first_word = True
        k = 0
        while k < len(tokens):
            token, column = tokens[k]
            octave_only = any(b.octave_now for b in stack)
            previous = tokens[k - 1][0] if k > 0 else ""
            if token in "([{":
                depth += 1
            elif token in ")]}":
                depth = max(depth - 1, 0)
            elif depth == 0 and re.match(r"[A-Za-z_]", token) and previous != ".":
                if token in OPENERS or (classdef and first_word and token in CLASS_OPENERS):
                    guard = None
                    if token == "if":
                        condition = []
                        for word, _ in tokens[k + 1:]:
                            if word in ",;" and condition.count("(") == condition.count(")"):
                                break
                            condition.append(word)
                        match = OCTAVE_TEST.match("".join(condition))
                        if match:
                            guard = not match.group("not")
                    stack.append(Block(token, guard))
                elif token in ("elseif", "else") and stack and stack[-1].word == "if":
                    block = stack[-1]
                    if block.octave_first is not None:
                        block.octave_now = (not block.octave_first) if token == "else" else False
                elif token == "end":
                    if not stack:
                        faults.append(f"{name}:{number}: an end without a block (the check lost track)")
                    else:
                        stack.pop()
                elif token in OCTAVE_KEYWORDS or token == "do" and first_word:
                    if not octave_only:
                        faults.append(f"{name}:{number}: Octave's keyword {token}")
                    if token.startswith("end"):
                        if stack:
                            stack.pop()
                    elif token == "unwind_protect":
                        stack.append(Block(token, None))
                elif token in OCTAVE_FUNCTIONS and token not in local_functions and not octave_only:
                    faults.append(f"{name}:{number}: Octave's function {token}")
            if token in ("!", "!=") and not octave_only:
                faults.append(f"{name}:{number}: '{token}' (MATLAB negates with ~, ~=)")
            elif token in ("++", "--", "+=", "-=", "*=", "/=", "^=", "**") and not octave_only:
                faults.append(f"{name}:{number}: Octave's operator {token}")
            first_word = token in ",;"
            k += 1
        function = re.match(r"\s*function\b[^(]*\((?P<parameters>[^)]*)\)", code)
        if function and "=" in function.group("parameters"):
            faults.append(f"{name}:{number}: a default value of a parameter (Octave only)")
    if stack:
        faults.append(f"{name}: {len(stack)} block(s) left open at the end (the check lost track)")
    return faults


FIXTURE = """function r = fixture(a)
  printf('%d\\n', a);  # a comment
  if a != 1 && !isempty(a)
    a += 1;
    s = "text";
  endif
  x = rows(a) + columns(a) ** 2;
  unwind_protect
    print_usage();
  end_unwind_protect
  r = a';
end
function b = defaults(a = 2)
  b = a;
end
"""
FIXTURE_FAULTS = {
    2: ["Octave's function printf", "'#' comment"],
    3: ["'!='", "'!'"],
    4: ["Octave's operator +="],
    5: ["double-quoted string"],
    6: ["Octave's keyword endif"],
    7: ["Octave's function rows", "Octave's function columns", "Octave's operator **"],
    8: ["Octave's keyword unwind_protect"],
    9: ["Octave's function print_usage"],
    10: ["Octave's keyword end_unwind_protect"],
    13: ["a default value of a parameter"],
}
GUARDED = """function guarded(a)
  % printf(" # ") in a comment, and 'printf(" # !")' in a string: not code
  text = 'don''t printf # !';
  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if is_octave
    printf('%d\\n', a);
    b = rows(a(end));
  elseif a > 1
    fprintf('%d\\n', a);
  else
    disp(a');
  end
  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  end
  if ~is_octave
    fprintf('%d\\n', a);
  else
    puts('x');
  end
  m = {'a', 'b'
       'c', 'd'};
  x = m{end, end}';
end
%!test
%! printf("anything # goes\\n"); x += 1; assert(x != 2);
"""


def self_test():
    """The check finds each fault of the fixture on its line and none in the
    guarded text: a list of what went wrong."""
    problems = []
    found = {}
    for fault in check_text("fixture", FIXTURE):
        line = int(fault.split(":")[1])
        found.setdefault(line, []).append(fault)
    for line in sorted(set(found) | set(FIXTURE_FAULTS)):
        expected = FIXTURE_FAULTS.get(line, [])
        got = found.get(line, [])
        for text in expected:
            if not any(text in fault for fault in got):
                problems.append(f"self-test: no '{text}' on fixture line {line} (found {got})")
        if len(got) != len(expected):
            problems.append(f"self-test: fixture line {line}: found {got}, expected {expected}")
    problems += [f"self-test: guarded text: {fault}" for fault in check_text("guarded", GUARDED)]
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = [pathlib.Path(f) for f in sys.argv[2:]] or sorted(root.glob("octave/*.m")) + [root / "build_reelcast.m"]
    problems = self_test()
    for path in files:
        problems += check_text(str(path.relative_to(root) if path.is_relative_to(root) else path),
                               path.read_text(encoding="utf-8"))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"matlab_compatible: {len(files)} m-files use nothing Octave-only outside its branches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
