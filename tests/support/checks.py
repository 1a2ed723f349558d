"""What the Python checks share (standard library only): each check's verdict as it is made,
the failures kept for the script's summary and exit status, and files written into a work
folder.

    sys.path.insert(0, os.path.join(TOP, "tests", "support"))
    import checks
    check = checks.Checks()            # "ok   what" or "FAIL what" on standard output
    check = checks.Checks(quiet=True)  # only failures, "FAIL: what" on standard error
    check(cond, "what")                # returns cond
    check.failures                     # the failed checks' texts
"""
import os
import sys


class Checks:
    def __init__(self, quiet=False):
        self.quiet = quiet
        self.failures = []

    def __call__(self, ok, what):
        if not ok:
            self.failures.append(what)
        if self.quiet:
            if not ok:
                print("FAIL: " + what, file=sys.stderr, flush=True)
        else:
            print(("ok   " if ok else "FAIL ") + what, flush=True)
        return ok


def write_in(folder, name, text):
    """Writes `text` to the file `name` in `folder`; its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path
