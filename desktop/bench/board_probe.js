// Reports the board's first paint with tickets to the benchmark: two animation
// frames after the first ticket card enters the document, that frame is on screen.
(() => {
  const observer = new MutationObserver(() => {
    if (!document.querySelector(".corvela-card")) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => window.__corvela.event.emit("bench:painted")));
  });
  observer.observe(document, { childList: true, subtree: true });
})();
