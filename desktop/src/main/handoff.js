window.__CORVELA_API_BASE__ = $API_BASE;
try { window.localStorage.setItem($TOKEN_KEY, $TOKEN) } catch (e) { console.error(e) }
