"""Runs the named unittest tests for ctest: exit status 0 when they pass, 1 when one fails,
and 77 (ctest's skip) when every one of them was skipped, its reasons printed."""

import sys
import unittest


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print("skipped %s: %s" % (test.id(), reason))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
