// Reports the board's first paint with tickets to the benchmark: two animation
// frames after the first ticket card enters the document, that frame is on
// screen. With it goes where the page's time went, in milliseconds since the
// epoch, so the benchmark can line it up with the process start: the document's
// load, when the script began (its first ticket request), the ticket list's
// answer, the first render into the root and the first card.
(() => {
  const at = (ms) => (ms ? +(performance.timeOrigin + ms).toFixed(1) : null);
  const marks = {};
  const observer = new MutationObserver(() => {
    const root = document.getElementById("root");
    if (!marks.first_render && root && root.firstChild) marks.first_render = at(performance.now());
    if (!document.querySelector(".corvela-card")) return;
    observer.disconnect();
    marks.first_card = at(performance.now());
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        marks.painted = at(performance.now());
        const navigation = performance.getEntriesByType("navigation")[0];
        const resources = performance.getEntriesByType("resource");
        const tickets = resources.find((r) => /\/api\/tickets(\?|$)/.test(r.name));
        const timings = {
          document_start: at(navigation ? navigation.startTime || 0.001 : 0.001),
          document_loaded: at(navigation && navigation.responseEnd),
          dom_content_loaded: at(navigation && navigation.domContentLoadedEventStart),
          tickets_asked: at(tickets && tickets.startTime),
          tickets_answered: at(tickets && tickets.responseEnd),
          ...marks,
        };
        window.__corvela.event.emit("bench:painted", JSON.stringify(timings));
      }),
    );
  });
  observer.observe(document, { childList: true, subtree: true });
})();
