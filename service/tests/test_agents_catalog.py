"""Which agents are offered: the agents file read and checked, the built-in CLIs
found on PATH (and gone again when removed), their order, and what Setup says
of them."""

import os
import stat
import tempfile
import textwrap
import unittest

from corvela.lib import config
from corvela.lib.agents import agentsfile, catalog
from corvela.lib.agents.programs import Programs
from tests.harness import Service, wait_for

PATH = "/home/me/.config/corvela/agents.toml"


def program(folder: str, name: str, body: str) -> str:
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


FAKE_CLAUDE = textwrap.dedent("""\
    case "$1" in
      --version) echo "9.9.9 (Claude Code)" ;;
      --help) printf '  --effort <level>   Effort level for the current session\n      (low, high)\n' ;;
    esac
""")


class AgentsFile(unittest.TestCase):
    def test_files_and_what_is_read_from_them(self):
        cases = [
            # name, text, names read, fragments of the problems said (one problem each)
            ("valid", """
                [[agent]]
                name = "aider"
                label = "Aider"
                command = ["aider", "--model", "{model}", "--message"]
                prompt = "argument"
                models = ["sonnet", "gpt-4o"]

                [[agent]]
                name = "mine"
                command = ["~/bin/my-agent"]
             """, ["aider", "mine"], []),
            ("missing command", """
                [[agent]]
                name = "ok"
                command = ["ok"]

                [[agent]]
                name = "broken"
             """, ["ok"], [f"{PATH}, line 6 (broken): command is missing"]),
            ("bad TOML", """
                [[agent]]
                name = "x
             """, [], [f"{PATH} is not valid TOML: Illegal character '\\n' (at line 3, column 10) — no agents were read from it"]),
            ("duplicate name", """
                [[agent]]
                name = "twin"
                command = ["first"]
                [[agent]]
                name = "twin"
                command = ["second"]
             """, ["twin"], [f"{PATH}, line 5 (twin): a second agent with that name"]),
            ("unknown keys", """
                [[agent]]
                name = "typo"
                command = ["t"]
                modles = ["a"]
             """, [], [f"{PATH}, line 2 (typo): unknown key modles — an agent has name, label, command"]),
            ("corvela's own names and built-ins", """
                [[agent]]
                name = "demo"
                command = ["x"]
                [[agent]]
                name = "claude"
                command = ["my-claude"]
                [[agent]]
                name = "Bad Name"
                command = ["x"]
             """, [], ["(demo): demo is corvela's own agent", "(claude): claude is built in",
                       "line 8: name must be lower-case"]),
            ("wrong types", """
                [[agent]]
                name = "t"
                command = "t --yes"
                [[agent]]
                name = "u"
                command = ["u"]
                models = []
                [[agent]]
                name = "v"
                command = ["v"]
                prompt = "file"
             """, [], ["(t): command must be a list of texts", "(u): models must not be empty",
                       "(v): prompt must be \"stdin\" or \"argument\""]),
        ]
        for name, text, names, problems in cases:
            with self.subTest(name):
                read = agentsfile.parse(textwrap.dedent(text), PATH)
                self.assertEqual([a.name for a in read.agents], names)
                self.assertEqual(len(read.problems), len(problems), read.problems)
                for fragment, problem in zip(problems, read.problems):
                    self.assertIn(fragment, problem)
        valid = agentsfile.parse(textwrap.dedent(cases[0][1]), PATH).agents
        self.assertEqual((valid[0].prompt, valid[0].models, valid[1].models, valid[1].label),
                         ("argument", ("sonnet", "gpt-4o"), ("default",), "mine"))

    def test_an_override_of_a_built_in_sets_its_models(self):
        read = agentsfile.parse('[[agent]]\nname = "codex"\nmodels = ["o9"]\nefforts = ["high"]\n', PATH)
        self.assertEqual((read.agents, read.built_in["codex"].models, read.problems), ((), ("o9",), ()))


class Catalog(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.bin = os.path.join(tmp.name, "bin")
        os.makedirs(self.bin)
        self.clock = [100.0]
        saved = config.current(), catalog.programs
        self.addCleanup(lambda: (config.use(saved[0]), setattr(catalog, "programs", saved[1])))
        config.use(config.load({"CORVELA_DATA_DIR": tmp.name, "CORVELA_AGENT_COMMAND": f"{self.bin}/env-agent --go",
                                "CORVELA_AGENT_MODELS": "m1"}, tmp.name))
        catalog.programs = Programs(now=lambda: self.clock[0], search_path=lambda: self.bin)
        with open(os.path.join(tmp.name, agentsfile.FILE_NAME), "w") as f:
            f.write('[[agent]]\nname = "mine"\nlabel = "Mine"\ncommand = ["my-agent", "{model}"]\n'
                    '[[agent]]\nname = "absent"\ncommand = ["not-installed"]\n'
                    '[[agent]]\nname = "codex"\nmodels = ["o9", "o8"]\n')

    def test_order_labels_and_models(self):
        program(self.bin, "claude", FAKE_CLAUDE)
        for name in ("codex", "my-agent", "env-agent"):
            program(self.bin, name, "exit 0\n")
        agents = catalog.available()
        self.assertEqual([(a.name, a.label) for a in agents],
                         [("claude", "Claude Code"), ("codex", "Codex"), ("mine", "Mine"),
                          ("command", "Command (env-agent)"), ("demo", "Demo (simulated runs)")])
        claude, codex, mine, command, _ = agents
        self.assertEqual((claude.models, claude.efforts, claude.default_effort), (("sonnet", "opus", "haiku"),
                                                                                 ("low", "high"), "low"))
        self.assertEqual((codex.models, codex.efforts, codex.default_effort), (("o9", "o8"), ("low", "medium", "high"),
                                                                               "medium"))
        self.assertEqual((mine.program, mine.argv, command.argv, command.models),
                         (f"{self.bin}/my-agent", ("my-agent", "{model}"), (f"{self.bin}/env-agent", "--go"), ("m1",)))
        self.assertEqual(catalog.version(claude), "9.9.9")
        self.assertEqual(catalog.default_params(claude), {"model": "sonnet", "effort": "low"})

    def test_an_agent_installed_or_removed_shows_within_seconds(self):
        self.assertEqual([a.name for a in catalog.available()], ["demo"])
        path = program(self.bin, "claude", FAKE_CLAUDE)
        self.clock[0] += 1
        self.assertEqual([a.name for a in catalog.available()], ["demo"])
        self.clock[0] += 3
        self.assertEqual([a.name for a in catalog.available()], ["claude", "demo"])
        os.unlink(path)
        self.clock[0] += 4
        self.assertEqual([a.name for a in catalog.available()], ["demo"])


class SetupCheck(unittest.TestCase):
    def test_setup_lists_the_agents_found_and_the_files_mistakes(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        program(tmp.name, "claude", FAKE_CLAUDE)
        service = Service(CORVELA_WORKER_POLL="60", PATH=f"{tmp.name}:{os.environ['PATH']}")
        path = os.path.join(service.data, agentsfile.FILE_NAME)
        with open(path, "w") as f:
            f.write('[[agent]]\nname = "x"\n')
        service.start()
        self.addCleanup(service.stop)
        self.assertEqual([a["name"] for a in service.ok("GET", "/api/agents")], ["claude", "demo"])
        check = next(c for c in service.ok("GET", "/api/preflight")["checks"] if c["id"] == "agent")
        self.assertEqual((check["state"], check["kind"]), ("fail", "should"))
        self.assertEqual([(c["state"], c["detail"]) for c in check["children"]],
                         [("ok", f"claude 9.9.9 at {tmp.name}/claude"),
                          ("fail", f"{path}, line 1 (x): command is missing — the program and its arguments, "
                                   "such as [\"my-agent\", \"--yes\"]")])
        self.assertIn(f"agents: {path}, line 1 (x): command is missing", service.log("api.log"))

        os.unlink(path)
        os.unlink(os.path.join(tmp.name, "claude"))
        # The PATH lookup is kept for a few seconds.
        check = wait_check(service)
        self.assertEqual((check["state"], check["children"]), ("warn", []))
        self.assertIn(f"define a command in {path}", check["detail"])


def wait_check(service: Service) -> dict:
    return wait_for(lambda: (c := next(c for c in service.ok("GET", "/api/preflight")["checks"] if c["id"] == "agent"))
                    ["state"] == "warn" and c, 15, "the agent check to see claude gone")


if __name__ == "__main__":
    unittest.main()
