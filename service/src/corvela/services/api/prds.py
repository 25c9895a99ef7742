"""/api/prds: PRD documents and processing them."""

from corvela.lib.failure import Failure
from corvela.lib.prds import store
from corvela.services.api.http import Route


def list_prds(ctx, req, conn):
    return store.list_prds(conn)


def get_prd(ctx, req, conn, prd_id: int):
    return store.get(conn, prd_id)


def patch_prd(ctx, req, conn, prd_id: int):
    data = req.json_object()
    return data if isinstance(data, Failure) else store.patch(conn, prd_id, data)


ROUTES = [
    Route("GET", r"/api/prds", list_prds),
    Route("GET", r"/api/prds/(\d+)", get_prd),
    Route("PATCH", r"/api/prds/(\d+)", patch_prd),
]
