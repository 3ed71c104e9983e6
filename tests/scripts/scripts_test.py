#!/usr/bin/env python3
"""The set-up, test and packaging scripts as a person meets them: the one install command printed without
root and the npm modules installed once, a test run that goes on after a failed step, the closing list of
skipped tests, the maintainer the packages name, the Debian changelog written from CHANGELOG.md, and the
build flags a distribution passes."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALL_DEPS = os.path.join(ROOT, "scripts", "install-deps")
SKIP_SUMMARY = os.path.join(ROOT, "scripts", "skip-summary")
DEBIAN_CHANGELOG = os.path.join(ROOT, "packaging", "debian-changelog")
CHECK_LAYERS = os.path.join(ROOT, "scripts", "check-layers")
CHECK_FORMAT = os.path.join(ROOT, "scripts", "check-format")


def make_tool(bin_dir, name, body):
    path = os.path.join(bin_dir, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)


def link_tools(bin_dir, *names):
    """The machine's own tools of these names, and no others, on a PATH of bin_dir."""
    for name in names:
        os.symlink(shutil.which(name), os.path.join(bin_dir, name))


def copy_script(tree, name):
    """scripts/NAME copied into a tree of its own, where it works on that tree's files."""
    os.makedirs(os.path.join(tree, "scripts"), exist_ok=True)
    shutil.copy2(os.path.join(ROOT, "scripts", name), os.path.join(tree, "scripts", name))
    return os.path.join(tree, "scripts", name)


class InstallDepsWithoutRoot(unittest.TestCase):
    """install-deps on a machine where nothing is installed yet, run by an ordinary user."""

    def run_as_user(self, task, with_sudo, with_node=False):
        with tempfile.TemporaryDirectory() as bin_dir:
            make_tool(bin_dir, "id", "echo 1000")
            make_tool(bin_dir, "dpkg-query", "exit 1")  # nothing is installed
            if with_sudo:
                make_tool(bin_dir, "sudo", "echo sudo must not be run >&2; exit 99")
            if with_node:  # a Node.js from elsewhere
                make_tool(bin_dir, "node", "exit 0")
                make_tool(bin_dir, "npm", "exit 0")
            # Only these tools on PATH, so a sudo, node or apt-cache (and its source entries) of the
            # machine itself is not seen.
            link_tools(bin_dir, "bash", "grep", "sh", "sed")
            return subprocess.run(["/usr/bin/env", "bash", INSTALL_DEPS] + task, capture_output=True,
                                  text=True, env={"PATH": bin_dir})

    def printed_command(self, result):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        return lines[1].strip()

    def packages(self, task, with_node=False):
        command = self.printed_command(self.run_as_user(task, False, with_node)).rstrip("'")
        return command.split("--no-install-recommends ", 1)[1].split()

    def test_prints_one_root_command_with_sudo_or_su(self):
        inner = "apt-get update && apt-get install -y --no-install-recommends "
        for with_sudo, start, end in ((True, "sudo sh -c '" + inner, "'"), (False, "su -c '" + inner, "'")):
            with self.subTest(with_sudo=with_sudo):
                command = self.printed_command(self.run_as_user(["run"], with_sudo))
                self.assertTrue(command.startswith(start), command)
                self.assertTrue(command.endswith(end), command)
                self.assertEqual(command.count("'"), 2, command)
                self.assertIn(" qt6-base-dev ", command)

    def test_each_task_asks_for_what_it_needs_and_test_for_all_at_once(self):
        run, test, package, web = (self.packages([task]) for task in ("run", "test", "package", "web"))
        for tool in ("chromium", "libgtest-dev", "valgrind", "clang-14", "xvfb", "lintian", "emscripten"):
            self.assertNotIn(tool, run)
        self.assertIn("lintian", package)
        self.assertIn("debhelper", package)
        # One command for everything scripts/test runs, each package named once.
        self.assertEqual(set(test), set(run) | set(package) | set(web) | set(test))
        self.assertTrue(set(run) | set(package) | set(web) < set(test))
        self.assertEqual(len(test), len(set(test)), test)
        for node in ("nodejs", "npm"):
            self.assertIn(node, test)
            self.assertNotIn(node, self.packages(["test"], with_node=True))
        self.assertEqual(self.packages(["web-test"], with_node=True)[-1], "chromium")

    def test_the_web_build_adds_debian_source_entries_in_the_same_command(self):
        # The web page's image libraries are built from Debian's source packages, which need deb-src
        # entries: install-deps makes them, as root, in the one command it prints.
        deb_src = INSTALL_DEPS + " deb-src && apt-get install -y --no-install-recommends "
        for task in ("web", "test"):
            with self.subTest(task=task):
                self.assertTrue(self.printed_command(self.run_as_user([task], False)).startswith("su -c '" + deb_src))
        self.assertNotIn("deb-src", self.printed_command(self.run_as_user(["run"], False)))
        refused = self.run_as_user(["deb-src"], False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("needs root", refused.stderr)

    def test_the_packages_build_dependencies_are_installed_for_packaging(self):
        with open(os.path.join(ROOT, "debian", "control.in")) as f:
            control = f.read()
        field = re.search(r"^Build-Depends:(.*?)^\S", control, re.S | re.M).group(1)
        names = {re.sub(r"\s*\(.*\)", "", entry).strip() for entry in field.split(",") if entry.strip()}
        # debhelper-compat is the compatibility level that debhelper provides.
        names = {"debhelper" if name == "debhelper-compat" else name for name in names}
        self.assertTrue(names <= set(self.packages(["package"])), names - set(self.packages(["package"])))

    def test_an_unknown_task_is_a_usage_error(self):
        result = self.run_as_user(["everything"], False)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: scripts/install-deps [run|test|package|web|web-test|only PACKAGE...|deb-src]",
                      result.stderr)


class NpmModulesInstalledOnce(unittest.TestCase):
    """With every Debian package there, install-deps installs the web tests' modules as their lock file
    pins them, once, and again only when the lock file changes."""

    def test_npm_ci_runs_once_per_lock_file(self):
        with tempfile.TemporaryDirectory() as tree:
            install_deps = copy_script(tree, "install-deps")
            web = os.path.join(tree, "tests", "web")
            os.makedirs(web)
            with open(os.path.join(web, "package-lock.json"), "w") as f:
                f.write('{"lockfileVersion": 3}\n')
            bin_dir = os.path.join(tree, "bin")
            os.mkdir(bin_dir)
            calls = os.path.join(tree, "npm-calls")
            make_tool(bin_dir, "id", "echo 1000")
            make_tool(bin_dir, "dpkg-query", "echo install ok installed")
            make_tool(bin_dir, "apt-cache", "echo Version: 1")  # Debian's source packages are reachable
            make_tool(bin_dir, "node", "exit 0")
            # npm ci empties node_modules and fills it again.
            make_tool(bin_dir, "npm", 'echo "$PWD $*" >> %s; rm -rf node_modules; mkdir node_modules' % calls)
            link_tools(bin_dir, "bash", "grep", "sh", "sed", "cmp", "cp", "rm", "mkdir")

            def run(task):
                result = subprocess.run([install_deps, task], capture_output=True, text=True,
                                        env={"PATH": bin_dir})
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(calls) as f:
                    return f.read().splitlines()

            self.assertEqual(run("test"), [web + " ci --no-audit --no-fund --loglevel=error"])
            self.assertEqual(len(run("web-test")), 1)  # installed already
            with open(os.path.join(web, "package-lock.json"), "a") as f:
                f.write("\n")
            self.assertEqual(len(run("web-test")), 2)
            self.assertEqual(len(run("run")), 2)  # the window needs no npm module


class TestGoesOnAfterAFailedStep(unittest.TestCase):
    """scripts/test with every step but one made to pass at once, and ctest made to fail."""

    def test_a_failing_ctest_still_runs_the_sanitizers_fuzzers_packages_and_skip_summary(self):
        with tempfile.TemporaryDirectory() as tree:
            test = copy_script(tree, "test")
            log = os.path.join(tree, "ran")
            for name in ("install-deps", "check-format", "check-layers", "build-web", "build", "test-tsan", "fuzz",
                         "check-reproducible", "skip-summary"):
                make_tool(os.path.join(tree, "scripts"), name, 'echo "%s $*" >> %s' % (name, log))
            bin_dir = os.path.join(tree, "bin")
            os.mkdir(bin_dir)
            # ctest fails for the normal build and writes its report for both.
            make_tool(bin_dir, "ctest", 'echo "ctest $2" >> %s; dir=build; [ "$2" = asan ] && dir=build-asan; '
                                        'mkdir -p %s/$dir; touch %s/$dir/ctest-junit.xml; [ "$2" = asan ]'
                      % (log, tree, tree))
            result = subprocess.run([test], capture_output=True, text=True,
                                    env={"PATH": bin_dir + ":" + os.environ["PATH"]})
            with open(log) as f:
                ran = f.read().splitlines()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(ran, ["install-deps test", "check-format ", "check-layers ", "build-web ", "build default",
                               "ctest default",
                               "build asan", "ctest asan", "test-tsan ", "fuzz --seconds 20", "check-reproducible ",
                               "skip-summary default=build/ctest-junit.xml asan=build-asan/ctest-junit.xml"])
        self.assertEqual(result.stderr.splitlines()[-1], "== scripts/test: failed: tests")

    def test_a_failed_build_leaves_its_tests_out_and_nothing_runs_before_the_install(self):
        with tempfile.TemporaryDirectory() as tree:
            test = copy_script(tree, "test")
            log = os.path.join(tree, "ran")
            for name in ("check-format", "check-layers", "build-web", "test-tsan", "fuzz", "check-reproducible",
                         "skip-summary"):
                make_tool(os.path.join(tree, "scripts"), name, 'echo "%s $*" >> %s' % (name, log))
            make_tool(os.path.join(tree, "scripts"), "build", '[ "$1" = asan ]')
            make_tool(os.path.join(tree, "scripts"), "install-deps", 'echo install-deps >> %s; [ ! -e %s/stop ]'
                      % (log, tree))
            with open(os.path.join(tree, "stop"), "w"):
                pass
            stopped = subprocess.run([test], capture_output=True, text=True)
            os.remove(os.path.join(tree, "stop"))
            with open(log) as f:
                self.assertEqual(f.read().splitlines(), ["install-deps"])
            os.remove(log)
            result = subprocess.run([test], capture_output=True, text=True)
            with open(log) as f:
                ran = f.read().splitlines()
        self.assertEqual(stopped.returncode, 1)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(ran, ["install-deps", "check-format ", "check-layers ", "build-web ", "test-tsan ",
                               "fuzz --seconds 20", "check-reproducible "])
        self.assertIn("left out: the tests (needs build)", result.stderr)
        self.assertEqual(result.stderr.splitlines()[-1], "== scripts/test: failed: build, asan tests")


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

            pixolune (2.0.0-1) unstable; urgency=medium

              * The first release.

             -- A Packager <ap@example.org>  Sun, 20 Dec 2026 00:00:00 +0000
            """))

    def test_a_changelog_without_the_packages_version_is_refused(self):
        cases = (
            ("# Changelog\n\n## Unreleased\n\n- Something.\n", "2.1.0-1", "has no"),
            ("# Changelog\n\n## 2.00 — 2026-12-20\n\n- Something.\n", "2.1.0-1",
             "the newest release in the changelog is 2.00 (package version 2.0.0), the package being made is 2.1.0-1"),
            ("# Changelog\n\n## two — 2026-12-20\n\n- Something.\n", "2.0.0-1", "not a version such as 2.00"),
        )
        for source, version, message in cases:
            with self.subTest(message=message), tempfile.NamedTemporaryFile("w", suffix=".md") as f:
                f.write(source)
                f.flush()
                result = subprocess.run([DEBIAN_CHANGELOG, f.name, "pixolune", version, "A <a@example.org>"],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")


class PackageMaintainer(unittest.TestCase):
    """Who scripts/package names as the maintainer, decided before anything is installed or built. The
    script runs from a copy in a folder of its own, without the project's files, so after a maintainer is
    found it stops at once."""

    def package(self, environment, git_identity=None):
        with tempfile.TemporaryDirectory() as tree:
            package = copy_script(tree, "package")
            git_config = os.path.join(tree, "gitconfig")
            with open(git_config, "w") as f:
                if git_identity:
                    f.write("[user]\n\tname = %s\n\temail = %s\n" % git_identity)
            env = {"PATH": os.environ["PATH"], "HOME": tree, "GIT_CONFIG_GLOBAL": git_config,
                   "GIT_CONFIG_NOSYSTEM": "1", "GIT_CEILING_DIRECTORIES": os.path.dirname(tree)}
            env.update(environment)
            return subprocess.run([package], capture_output=True, text=True, env=env, cwd=tree)

    def test_the_maintainer_comes_from_the_first_identity_known(self):
        cases = (
            ({"PIXOLUNE_PACKAGE_MAINTAINER": "Ann Example <ann@example.org>", "DEBFULLNAME": "Bob",
              "DEBEMAIL": "bob@example.org"}, None),
            ({"DEBFULLNAME": "Ann Example", "DEBEMAIL": "ann@example.org"}, ("Bob", "bob@example.org")),
            ({"DEBEMAIL": "Ann Example <ann@example.org>"}, ("Bob", "bob@example.org")),
            ({"DEBFULLNAME": "Ann Example", "DEBEMAIL": "Someone <ann@example.org>"}, None),
            ({}, ("Ann Example", "ann@example.org")),
        )
        for environment, git_identity in cases:
            with self.subTest(environment=environment, git=git_identity):
                result = self.package(environment, git_identity)
                self.assertIn("scripts/package: the maintainer: Ann Example <ann@example.org>\n", result.stdout)
                # The copy has no project to package: it stops there, before installing or building anything.
                self.assertEqual(result.returncode, 1)
                self.assertIn("CMakeLists.txt names no project(pixolune VERSION x.y.z)", result.stderr)

    def test_with_no_maintainer_it_stops_and_names_every_way_to_set_one(self):
        for environment, git_identity in (({}, None), ({"DEBFULLNAME": "Ann Example"}, ("Ann Example", ""))):
            with self.subTest(environment=environment):
                result = self.package(environment, git_identity)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                for way in ('PIXOLUNE_PACKAGE_MAINTAINER="Your Name <you@example.org>"',
                            'DEBFULLNAME="Your Name" DEBEMAIL="you@example.org"',
                            'git config --global user.name "Your Name"', 'git config --global user.email'):
                    self.assertIn(way, result.stderr)

    def test_a_maintainer_that_is_not_name_and_address_is_refused(self):
        for maintainer in ("ann@example.org", "Ann Example", "<ann@example.org>", "Ann <ann>",
                           "Ann\nExample <ann@example.org>", "Ann\\tExample <ann@example.org>"):
            with self.subTest(maintainer=maintainer):
                result = self.package({"PIXOLUNE_PACKAGE_MAINTAINER": maintainer})
                self.assertEqual(result.returncode, 1)
                self.assertIn('not "Name <address>"', result.stderr)
                self.assertEqual(result.stdout, "")


class DebianCopyright(unittest.TestCase):
    def test_the_copyright_file_carries_the_licence_of_LICENSE(self):
        with open(os.path.join(ROOT, "LICENSE")) as f:
            licence = f.read().split("\n\n", 2)
        with open(os.path.join(ROOT, "debian", "copyright")) as f:
            copyright_file = f.read()
        self.assertIn("Copyright: " + licence[1].replace("Copyright (c) ", "") + "\n", copyright_file)
        text = copyright_file.split("\nLicense: Expat\n")[-1]
        lines = [line[1:] for line in text.rstrip("\n").split("\n")]
        self.assertEqual("\n".join("" if line == "." else line for line in lines), licence[2].rstrip("\n"))


class OneVersion(unittest.TestCase):
    """The version is written in CMakeLists.txt; what shows it elsewhere by hand must agree."""

    def test_manual_pages_and_changelog_show_the_projects_version(self):
        def read(*path):
            with open(os.path.join(ROOT, *path)) as f:
                return f.read()

        major, minor, patch = re.search(r"^project\(pixolune VERSION (\d+)\.(\d)\.(\d)\b", read("CMakeLists.txt"),
                                        re.M).groups()
        shown = "%s.%s%s" % (major, minor, patch)
        for page in ("pixolune.1", "pixolune-convert.1"):
            with self.subTest(page=page):
                self.assertRegex(read("packaging", page).splitlines()[0], r'^\.TH \S+ 1 "[-0-9]+" "pixolune %s"'
                                 % re.escape(shown))
        newest = re.search(r"^## (\S+) — \d{4}-\d\d-\d\d *$", read("CHANGELOG.md"), re.M).group(1)
        self.assertEqual(newest, shown)


class BuildFlags(unittest.TestCase):
    """A distribution's own hardening flags win over the project's; a plain build gets the project's."""

    def configure(self, cxxflags, ldflags):
        with tempfile.TemporaryDirectory() as build:
            env = dict(os.environ, CXXFLAGS=cxxflags, LDFLAGS=ldflags)
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                            "-DPIXOLUNE_BUILD_TESTS=OFF", "-DPIXOLUNE_BUILD_BENCH=OFF"], check=True,
                           capture_output=True, env=env)
            with open(os.path.join(build, "compile_commands.json")) as f:
                command = next(c["command"] for c in json.load(f) if c["file"].endswith("picture.cpp"))
            with open(os.path.join(build, "build.ninja")) as f:
                link = next(line for line in f if line.strip().startswith("LINK_FLAGS"))
        return command.split(), link

    def test_hardening_is_added_only_where_the_given_flags_say_nothing(self):
        plain, plain_link = self.configure("", "")
        self.assertIn("-D_FORTIFY_SOURCE=2", plain)
        self.assertIn("-fstack-protector-strong", plain)
        self.assertIn("-Wl,-z,relro -Wl,-z,now", plain_link)
        given, given_link = self.configure("-O2 -D_FORTIFY_SOURCE=3 -fstack-protector", "-Wl,-z,relro -Wl,-z,now")
        self.assertIn("-D_FORTIFY_SOURCE=3", given)
        self.assertNotIn("-D_FORTIFY_SOURCE=2", given)
        self.assertNotIn("-U_FORTIFY_SOURCE", given)
        self.assertNotIn("-fstack-protector-strong", given)
        self.assertEqual(given_link.count("relro"), 1, given_link)
        self.assertEqual(given_link.count("now"), 1, given_link)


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


class CheckFormatOfCommits(unittest.TestCase):
    """check-format over a range judges each commit as it was, not the tree at its end."""

    def test_names_each_unformatted_commit_and_file_even_when_a_later_one_mends_it(self):
        with tempfile.TemporaryDirectory() as root:
            def git(*args):
                return subprocess.run(["git", "-C", root, "-c", "user.name=T", "-c", "user.email=t@example.org",
                                       *args], check=True, capture_output=True, text=True).stdout.strip()

            def commit(message, files):
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                git("add", "-A")
                git("commit", "-q", "-m", message)
                return git("rev-parse", "--short", "HEAD")

            git("init", "-q")
            os.makedirs(os.path.join(root, "scripts"))
            with open(CHECK_FORMAT) as src, open(os.path.join(root, "scripts", "check-format"), "w") as dst:
                dst.write(src.read())
            os.chmod(os.path.join(root, "scripts", "check-format"), 0o755)
            with open(os.path.join(ROOT, ".clang-format")) as f:
                style = f.read()
            good = "int f() { return 1; }\n"
            bad = "int  g( ) {return 2;}\n"
            base = commit("base", {".clang-format": style, "scripts/.keep": "", "src/a.cpp": good})
            broken = commit("broken", {"src/b.h": bad, "notes.txt": "not C++ {  }\n"})
            commit("untouched", {"src/a.cpp": good + "int h() { return 3; }\n"})
            commit("mended", {"src/b.h": "int g() { return 2; }\n"})

            run = lambda *args: subprocess.run([os.path.join(root, "scripts", "check-format"), *args],
                                               capture_output=True, text=True)
            self.assertEqual(run().returncode, 0, "the tree at the end is formatted")
            result = run(base + "..HEAD")
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(broken + " broken: src/b.h", result.stderr)
            self.assertEqual(result.stderr.count(": src/"), 1, result.stderr)
            self.assertEqual(run("HEAD~1..HEAD").returncode, 0)
            self.assertEqual(run("nothing..HEAD").returncode, 2)


if __name__ == "__main__":
    unittest.main()
