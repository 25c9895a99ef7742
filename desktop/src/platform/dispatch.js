window.__corvela && window.__corvela.__dispatch($EVENT, JSON.parse($PAYLOAD));
