#!/usr/bin/env python3
"""The set-up, test and packaging scripts as a person meets them: the one install command printed without
root, the closing list of skipped tests, and the Debian changelog written from CHANGELOG.md."""

import os
import subprocess
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALL_DEPS = os.path.join(ROOT, "scripts", "install-deps")
SKIP_SUMMARY = os.path.join(ROOT, "scripts", "skip-summary")
DEBIAN_CHANGELOG = os.path.join(ROOT, "packaging", "debian-changelog")
CHECK_LAYERS = os.path.join(ROOT, "scripts", "check-layers")


class InstallDepsWithoutRoot(unittest.TestCase):
    """install-deps on a machine where nothing is installed yet, run by an ordinary user."""

    def run_as_user(self, task, with_sudo):
        with tempfile.TemporaryDirectory() as bin_dir:
            def tool(name, body):
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n" + body + "\n")
                os.chmod(path, 0o755)

            tool("id", "echo 1000")
            tool("dpkg-query", "exit 1")  # nothing is installed
            if with_sudo:
                tool("sudo", "echo sudo must not be run >&2; exit 99")
            # Only these tools on PATH, so a sudo of the machine itself is not seen.
            for name in ("bash", "grep", "sh"):
                os.symlink(subprocess.check_output(["which", name], text=True).strip(),
                           os.path.join(bin_dir, name))
            return subprocess.run(["/usr/bin/env", "bash", INSTALL_DEPS] + task, capture_output=True,
                                  text=True, env={"PATH": bin_dir})

    def printed_command(self, result):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        return lines[1].strip()

    def test_prints_one_root_command_with_sudo_or_su(self):
        inner = "apt-get update && apt-get install -y --no-install-recommends "
        for with_sudo, start, end in ((True, "sudo sh -c '" + inner, "'"), (False, "su -c '" + inner, "'")):
            with self.subTest(with_sudo=with_sudo):
                command = self.printed_command(self.run_as_user(["run"], with_sudo))
                self.assertTrue(command.startswith(start), command)
                self.assertTrue(command.endswith(end), command)
                self.assertEqual(command.count("'"), 2, command)
                self.assertIn(" qt6-base-dev ", command)

    def test_running_asks_for_no_test_tools(self):
        run = self.printed_command(self.run_as_user(["run"], False)).rstrip("'").split()
        test = self.printed_command(self.run_as_user(["test"], False)).rstrip("'").split()
        for tool in ("chromium", "libgtest-dev", "valgrind", "clang-14", "xvfb", "lintian"):
            self.assertNotIn(tool, run)
        self.assertTrue(set(run) < set(test))
        self.assertNotIn("lintian", test)
        self.assertIn("lintian", self.printed_command(self.run_as_user(["package"], False)).rstrip("'").split())

    def test_an_unknown_task_is_a_usage_error(self):
        result = self.run_as_user(["everything"], False)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: scripts/install-deps [run|test|package|web|only PACKAGE...]", result.stderr)


def junit(*cases):
    return '<?xml version="1.0"?>\n<testsuite tests="%d">%s</testsuite>\n' % (len(cases), "".join(cases))


def case(name, status="run", skipped=None, output=""):
    marker = '<skipped message="%s"/>' % skipped if skipped else ""
    return ('<testcase name="%s" classname="%s" status="%s">%s<system-out><![CDATA[%s]]></system-out>'
            "</testcase>" % (name, name, status, marker, output))


GTEST_SKIP = textwrap.dedent("""\
    [ RUN      ] Mounts.Full
    /src/tests/reliability/faults_export_test.cpp:104: Skipped
    no mount namespace: unshare(CLONE_NEWNS)
      needs root here
    [  SKIPPED ] Mounts.Full (0 ms)
    [  SKIPPED ] 1 test, listed below:
    [  SKIPPED ] Mounts.Full
    """)


class SkipSummary(unittest.TestCase):
    def summary(self, *reports):
        with tempfile.TemporaryDirectory() as d:
            args = []
            for i, (name, text) in enumerate(reports):
                path = os.path.join(d, "%d.xml" % i)
                with open(path, "w") as f:
                    f.write(text)
                args.append("%s=%s" % (name, path))
            return subprocess.run([SKIP_SUMMARY] + args, capture_output=True, text=True)

    def test_lists_each_skipped_test_once_with_its_reason_and_builds(self):
        default = junit(case("Passes.Fine", output="[       OK ] Passes.Fine"),
                        case("Mounts.Full", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED", GTEST_SKIP),
                        case("plain_skip", "notrun", "SKIP_RETURN_CODE=77"))
        asan = junit(case("Mounts.Full  # GetParam() = 8-byte object &lt;B0-19 53-22 B7-55 00-00&gt;", "notrun",
                          "SKIP_REGULAR_EXPRESSION_MATCHED", GTEST_SKIP))
        result = self.summary(("default", default), ("asan", asan))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            "Skipped tests (2), and why:",
            "  Mounts.Full (default, asan): no mount namespace: unshare(CLONE_NEWNS) needs root here",
            "  plain_skip (default): SKIP_RETURN_CODE=77",
        ])

    def test_says_so_when_nothing_was_skipped_and_fails_on_a_missing_report(self):
        self.assertEqual(self.summary(("default", junit(case("Passes.Fine")))).stdout, "No test was skipped.\n")
        result = subprocess.run([SKIP_SUMMARY, "default=/nonexistent/ctest-junit.xml"], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read /nonexistent/ctest-junit.xml", result.stderr)


class DebianChangelog(unittest.TestCase):
    def test_dated_sections_become_entries_wrapped_to_80_columns(self):
        source = textwrap.dedent("""\
            # Changelog

            ## Unreleased

            - Not in any package yet.

            ## 2.10 — 2027-01-05

            ### The converter
            - A `--chars` ramp, and **many** more words so that this item has to be wrapped onto a second
              line of its own.

            ## 2.00 — 2026-12-20

            The first release.
            """)
        with tempfile.NamedTemporaryFile("w", suffix=".md") as f:
            f.write(source)
            f.flush()
            result = subprocess.run([DEBIAN_CHANGELOG, f.name, "pixolune", "2.1.0-1", "A Packager <ap@example.org>"],
                                    capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, textwrap.dedent("""\
            pixolune (2.1.0-1) unstable; urgency=medium

              * The converter:
                - A --chars ramp, and many more words so that this item has to be wrapped
                  onto a second line of its own.

             -- A Packager <ap@example.org>  Tue, 05 Jan 2027 00:00:00 +0000

            pixolune (2.00-1) unstable; urgency=medium

              * The first release.

             -- A Packager <ap@example.org>  Sun, 20 Dec 2026 00:00:00 +0000
            """))

    def test_a_changelog_without_a_dated_section_is_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".md") as f:
            f.write("# Changelog\n\n## Unreleased\n\n- Something.\n")
            f.flush()
            result = subprocess.run([DEBIAN_CHANGELOG, f.name, "pixolune", "2.1.0-1", "A <a@example.org>"],
                                    capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("has no", result.stderr)


class CheckLayers(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            return subprocess.run([CHECK_LAYERS, root], capture_output=True, text=True)

    def test_an_include_up_a_layer_is_named_and_one_down_passes(self):
        down = {
            "src/export/w.cpp": '#include "export/w.h"\n#include "io/text_sink.h"\n#include "version.h"\n',
            "cli/c.cpp": '#include "cli/c.h"\n#include "document/d.h"\n',
            "web/b.cpp": '#include "export/w.h"\n',
        }
        self.assertEqual(self.check(down).returncode, 0)
        up = dict(down)
        up["src/picture/p.h"] = '#pragma once\n  #include "codecs/png_decoder.h"\n'
        up["cli/d.cpp"] = '#include "desktop/message_box.h"\n'
        up["web/e.cpp"] = '#include "cli/options.h"\n'
        result = self.check(up)
        self.assertEqual(result.returncode, 1)
        for named in ("src/picture/p.h:2", "cli/d.cpp:1", "web/e.cpp:1"):
            self.assertIn(named, result.stderr)
        self.assertNotIn("w.cpp", result.stderr)

    def test_the_repository_itself_has_none(self):
        result = subprocess.run([CHECK_LAYERS], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
