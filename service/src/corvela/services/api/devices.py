"""/api/pair and /api/devices: pairing phones and managing their tokens."""

from corvela.lib import clock, db
from corvela.lib.devices import pairing, registry
from corvela.lib.failure import Failure, invalid
from corvela.services.api.http import Route


def pair_start(ctx, req, conn):
    with db.transaction(conn):
        return pairing.start(conn, clock.now())


def pair_redeem(ctx, req, conn):
    """Open to devices without a token: that is what it hands out. Failed attempts
    count against the client, so codes cannot be guessed."""
    limited = ctx.pairing_limit.check(req.client)
    if limited:
        return limited
    data = req.json_object()
    if isinstance(data, Failure):
        return data
    code, name = data.get("code"), data.get("device_name", "")
    if not isinstance(code, str) or not code.strip():
        return invalid("send the pairing code shown on the desktop as code")
    if name is None:
        name = ""
    if not isinstance(name, str):
        return invalid("device_name must be a text")
    result = db.atomic(conn, lambda c: pairing.redeem(c, code, name, clock.now()))
    if isinstance(result, Failure):
        ctx.pairing_limit.failed(req.client)
    return result


def list_devices(ctx, req, conn):
    return registry.list_devices(conn)


def revoke_device(ctx, req, conn, device_id: int):
    device = db.atomic(conn, lambda c: registry.revoke(c, device_id))
    return device if isinstance(device, Failure) else {"revoked": device}


def dismiss_device(ctx, req, conn, device_id: int):
    return db.atomic(conn, lambda c: registry.dismiss(c, device_id))


ROUTES = [
    Route("POST", r"/api/pair/start", pair_start),
    Route("POST", r"/api/pair/redeem", pair_redeem, open=True),
    Route("GET", r"/api/devices", list_devices),
    Route("DELETE", r"/api/devices/(\d+)", revoke_device),
    Route("POST", r"/api/devices/(\d+)/dismiss", dismiss_device),
]
