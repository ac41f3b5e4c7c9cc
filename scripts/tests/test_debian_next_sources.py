"""The apt entries the set-up derives for Debian's next release from the machine's own sources."""

import pathlib
import subprocess
import textwrap
import unittest

LIBRARY = pathlib.Path(__file__).resolve().parent.parent / "lib" / "debian-next.sh"


def derive(function, text):
    result = subprocess.run(
        ["bash", "-c", f'source "{LIBRARY}" && {function} bookworm trixie'],
        input=textwrap.dedent(text), capture_output=True, text=True, check=True)
    return result.stdout


class OneLineEntries(unittest.TestCase):
    CASES = [
        ("plain entry",
         "deb http://mirror/debian bookworm main contrib\n",
         "deb http://mirror/debian trixie main contrib\n"),
        ("options in one bracket",
         "deb [arch=amd64 signed-by=/k.gpg] http://m/debian bookworm main\n",
         "deb [arch=amd64 signed-by=/k.gpg] http://m/debian trixie main\n"),
        ("options with spaces inside the bracket",
         "deb [ arch=amd64 ] http://m/debian bookworm main\n",
         "deb [ arch=amd64 ] http://m/debian trixie main\n"),
        ("other suites, sources and comments are left out",
         """\
         # deb http://m/debian bookworm main
         deb-src http://m/debian bookworm main
         deb http://m/debian bookworm-updates main
         deb http://m/debian-security bookworm-security main
         deb http://m/debian bookworm main # trailing note
         """,
         "deb http://m/debian trixie main\n"),
        ("a suite that only starts like the release is not it",
         "deb http://m/debian bookworm-backports main\n",
         ""),
    ]

    def test_cases(self):
        for name, given, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(derive("_next_one_line_entries", given), expected)


class Deb822Entries(unittest.TestCase):
    CASES = [
        ("the release among several suites; other fields kept",
         """\
         Types: deb
         # a comment
         URIs: http://mirror/debian
         Suites: bookworm bookworm-updates
         Components: main
         Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
         """,
         """\
         Types: deb
         Suites: trixie
         URIs: http://mirror/debian
         Components: main
         Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

         """),
        ("source packages dropped, an inline key kept whole",
         """\
         Types: deb deb-src
         URIs: http://m/debian
         Suites: bookworm
         Components: main
         Signed-By:
          -----BEGIN PGP PUBLIC KEY BLOCK-----
          .
          abc
          -----END PGP PUBLIC KEY BLOCK-----
         """,
         """\
         Types: deb
         Suites: trixie
         URIs: http://m/debian
         Components: main
         Signed-By:
          -----BEGIN PGP PUBLIC KEY BLOCK-----
          .
          abc
          -----END PGP PUBLIC KEY BLOCK-----

         """),
        ("disabled, source-only and other-suite stanzas are left out",
         """\
         Types: deb
         URIs: http://a/debian
         Suites: bookworm
         Enabled: no

         Types: deb-src
         URIs: http://b/debian
         Suites: bookworm

         Types: deb
         URIs: http://c/debian-security
         Suites: bookworm-security
         """,
         ""),
        ("fields folded over several lines",
         """\
         Types: deb-src
          deb
         URIs: http://m/debian
         Suites: bookworm-updates
          bookworm
         Components: main
         """,
         """\
         Types: deb
         Suites: trixie
         URIs: http://m/debian
         Components: main

         """),
        ("field names in any case; each matching stanza once",
         """\
         types: deb
         uris: http://a/debian
         suites: bookworm
         components: main

         Types: deb
         URIs: http://b/debian
         Suites: bookworm
         Components: main
         """,
         """\
         Types: deb
         Suites: trixie
         uris: http://a/debian
         components: main

         Types: deb
         Suites: trixie
         URIs: http://b/debian
         Components: main

         """),
    ]

    def test_cases(self):
        for name, given, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(derive("_next_deb822_entries", given), textwrap.dedent(expected))


if __name__ == "__main__":
    unittest.main()
