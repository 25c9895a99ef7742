// Watches the splash for the end-to-end test and reports to its server.
const __e2eReport = $REPORT;
(() => {
  const post = (kind, data) => fetch(`${__e2eReport}/${kind}`, { method: "POST", body: JSON.stringify(data) });
  const snapshot = () => ({
    status: document.getElementById("status").textContent,
    trail: [...document.querySelectorAll("#trail li")].map((li) => li.textContent),
    failure: document.getElementById("failure").textContent,
    isDesktopShell: window.isDesktopShell === true,
    secure: window.isSecureContext,
    origin: location.origin,
  });
  addEventListener("DOMContentLoaded", async () => {
    // The page's own listen calls went first; once this one has an answer the
    // page is listening.
    await window.__corvela.event.listen("e2e:none", () => {});
    requestAnimationFrame(() => requestAnimationFrame(() => window.__corvela.event.emit("e2e:painted")));
    await post("splash-ready", snapshot());
    await fetch(`${__e2eReport}/go`);
    new MutationObserver(async () => {
      const now = snapshot();
      await post("splash", now);
      await window.__corvela.event.emit("e2e:seen", now.status);
    }).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
    await window.__corvela.event.emit("e2e:go");
  });
})();
