"""The configuration an environment describes: defaults, what is derived from
what, and the values refused with the variable named."""

import unittest

from corvela.lib import config

CWD = "/srv/here"


class Load(unittest.TestCase):
    def test_values_and_what_follows_from_them(self):
        # (environment, {field: expected})
        cases = [
            ({}, {"API_PORT": 8710, "MCP_PORT": 8712, "API_HOST": "127.0.0.1", "DATA_DIR": CWD,
                  "PROCESS_LOG_DIR": f"{CWD}/logs", "PUBLIC_URL": "", "AGENT_MODELS": ("default",),
                  "AGENT_EFFORTS": (), "MAX_BODY": 1024 * 1024, "DB_PATH": f"{CWD}/corvela.db",
                  "ARCHIVE_DIR": f"{CWD}/run-logs/archive"}),
            ({"CORVELA_API_PORT": "65535"}, {"MCP_PORT": 65533}),
            ({"CORVELA_API_PORT": "9000", "CORVELA_MCP_PORT": "9100"}, {"API_PORT": 9000, "MCP_PORT": 9100}),
            ({"CORVELA_DATA_DIR": "rel/data"}, {"DATA_DIR": f"{CWD}/rel/data", "PROCESS_LOG_DIR": f"{CWD}/rel/data/logs",
                                                 "SETTINGS_PATH": f"{CWD}/rel/data/settings.json"}),
            ({"CORVELA_DATA_DIR": "  ", "CORVELA_PROCESS_LOG_DIR": "/var/log/cv"},
             {"DATA_DIR": CWD, "PROCESS_LOG_DIR": "/var/log/cv"}),
            ({"CORVELA_API_HOST": "192.168.1.20"}, {"PUBLIC_URL": "http://192.168.1.20:8710"}),
            ({"CORVELA_API_HOST": "0.0.0.0", "CORVELA_PUBLIC_URL": "https://board.example/"},
             {"PUBLIC_URL": "https://board.example"}),
            ({"CORVELA_AGENT_MODELS": " big, ,small ", "CORVELA_AGENT_EFFORTS": "low,high"},
             {"AGENT_MODELS": ("big", "small"), "AGENT_EFFORTS": ("low", "high")}),
            ({"CORVELA_MAX_BODY": "2048.9"}, {"MAX_BODY": 2048}),
        ]
        for environ, wanted in cases:
            loaded = config.load(environ, CWD)
            for field, value in wanted.items():
                with self.subTest(environ=environ, field=field):
                    self.assertEqual(getattr(loaded, field), value)

    def test_refused_values_name_their_variable(self):
        cases = [
            ({"CORVELA_API_PORT": "0"}, "CORVELA_API_PORT must be between 1 and 65535"),
            ({"CORVELA_MCP_PORT": "http"}, "CORVELA_MCP_PORT must be a number"),
            ({"CORVELA_WORKER_POLL": "nan"}, "CORVELA_WORKER_POLL must be between"),
            ({"CORVELA_API_HOST": "my-laptop.local"}, "CORVELA_API_HOST must be an IPv4 address"),
            ({"CORVELA_API_HOST": "0.0.0.0"}, "set CORVELA_PUBLIC_URL"),
        ]
        for environ, reason in cases:
            with self.subTest(environ):
                with self.assertRaises(ValueError) as raised:
                    config.load(environ, CWD)
                self.assertIn(reason, str(raised.exception))

    def test_the_module_answers_from_the_configuration_in_use(self):
        previous = config.current()
        self.addCleanup(config.use, previous)
        config.use(config.load({"CORVELA_DATA_DIR": "/elsewhere", "CORVELA_API_PORT": "9999"}, CWD))
        self.assertEqual((config.DATA_DIR, config.PRD_DIR, config.API_PORT), ("/elsewhere", "/elsewhere/prds", 9999))
        with self.assertRaises(AttributeError):
            config.NOT_A_SETTING


if __name__ == "__main__":
    unittest.main()
