#!/usr/bin/env python3
"""No function of the encoder core takes more than eight parameters.

Runs clang-tidy's function-size check (parameters only) over every source of
the core's folders, and the headers of those folders they include, with the
build's own compile commands. A function over the limit, or a source that
does not parse, fails the test; without clang-tidy it is skipped (exit 77)
unless the build requires its tools.

    function_parameters.py SOURCE_ROOT BUILD_DIR REQUIRED(0|1)
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

CORE = ["core", "bitstream", "dsp", "motion", "picture", "stream", "system_stream"]
LIMIT = 8


def main():
    root, build, required = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    tidy = shutil.which("clang-tidy")
    if tidy is None:
        print("clang-tidy not found")
        return 1 if required else 77
    if not os.path.exists(os.path.join(build, "compile_commands.json")):
        print("no compile_commands.json in " + build)
        return 1
    sources = sorted(os.path.join(root, d, f) for d in CORE if os.path.isdir(os.path.join(root, d))
                     for f in os.listdir(os.path.join(root, d)) if f.endswith(".cpp"))
    config = ("{Checks: '-*,readability-function-size', CheckOptions: "
              "[{key: readability-function-size.ParameterThreshold, value: %d}, "
              "{key: readability-function-size.StatementThreshold, value: 1000000}]}" % LIMIT)
    headers = "^%s/(%s)/" % (re.escape(os.path.realpath(root)), "|".join(CORE))

    def check(source):
        result = subprocess.run([tidy, "-p", build, "--quiet", "--config=" + config,
                                 "--header-filter=" + headers, source],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return source, result

    found = set()
    broken = []
    jobs = max(1, min(4, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for source, result in pool.map(check, sources):
            for line in result.stdout.splitlines():
                if "warning:" in line or "error:" in line:
                    found.add(line.strip())
            if result.returncode != 0 and not found:
                broken.append("%s: clang-tidy exited %d\n%s" % (source, result.returncode,
                                                              result.stderr[-1000:]))
    for line in sorted(found):
        print(line)
    for line in broken:
        print(line)
    print("%d sources of %s checked: %d over %d parameters or not parsed"
          % (len(sources), ", ".join(CORE), len(found) + len(broken), LIMIT))
    return 1 if found or broken else 0


if __name__ == "__main__":
    sys.exit(main())
