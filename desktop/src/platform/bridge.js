// The event bridge of every web view, run before any script of the page. The
// page keeps its handlers; the shell only knows which windows listen to which
// event, and sends each event once per window.
(() => {
  Object.defineProperty(window, "isDesktopShell", { value: true, enumerable: true });
  const call = (message) => window.webkit.messageHandlers.corvela.postMessage(message);
  const handlers = new Map();
  const unlisten = (event, id) => {
    handlers.delete(id);
    return call({ op: "unlisten", event, id }).then(() => undefined);
  };
  const listen = (event, handler) =>
    call({ op: "listen", event }).then((id) => {
      handlers.set(id, { event, handler });
      return () => unlisten(event, id);
    });
  const emit = (event, payload) => call({ op: "emit", event, payload }).then(() => undefined);
  const emitTo = (target, event, payload) =>
    call({ op: "emit_to", target, event, payload }).then(() => undefined);
  const dispatch = (event, payload) => {
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  };
  const event = Object.freeze({ listen, unlisten, emit, emitTo });
  Object.defineProperty(window, "__corvela", {
    value: Object.freeze({ event, __dispatch: dispatch }),
    enumerable: true,
  });
})();
