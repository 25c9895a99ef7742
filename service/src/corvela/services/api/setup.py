"""Setup-side endpoints: onboarding, preflight, settings, repositories, agents,
the network addresses for phones, and what the service offers: feature flags and
the programs that serve local speech."""

from corvela.lib import config, onboarding, preflight, repos, settings
from corvela.lib.agents import catalog
from corvela.lib.failure import Failure
from corvela.lib.voice import engines
from corvela.services.api import lan
from corvela.services.api.http import Route


def _onboarding_state(conn) -> dict:
    return {"completed_at": onboarding.completed_at(conn),
            "blockers": preflight.blockers(preflight.local()["checks"])}


def get_onboarding(ctx, req, conn):
    return _onboarding_state(conn)


def complete_onboarding(ctx, req, conn):
    onboarding.complete(conn)
    return _onboarding_state(conn)


def get_preflight(ctx, req, conn):
    return preflight.local()


def get_preflight_network(ctx, req, conn):
    return preflight.network()


def get_settings(ctx, req, conn):
    return settings.load()


def put_settings(ctx, req, conn):
    data = req.json()
    return data if isinstance(data, Failure) else settings.save(data)


def get_repos(ctx, req, conn):
    return repos.list_repos(settings.working_dir())


def get_agents(ctx, req, conn):
    return catalog.descriptors()


def get_network(ctx, req, conn):
    return lan.describe(ctx.lan, config.API_PORT)


def get_features(ctx, req, conn):
    return {"prds": True, "speech": engines.report()}


ROUTES = [
    Route("GET", r"/api/onboarding", get_onboarding),
    Route("POST", r"/api/onboarding/complete", complete_onboarding),
    Route("GET", r"/api/preflight", get_preflight),
    Route("GET", r"/api/preflight/network", get_preflight_network),
    Route("GET", r"/api/settings", get_settings),
    Route("PUT", r"/api/settings", put_settings),
    Route("GET", r"/api/repos", get_repos),
    Route("GET", r"/api/agents", get_agents),
    Route("GET", r"/api/network", get_network),
    Route("GET", r"/api/features", get_features),
]
