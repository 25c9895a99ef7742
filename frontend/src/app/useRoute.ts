// The route as React state: parsed from the location at start (and the path
// rewritten to its canonical form once), parsed again on every popstate, and
// set directly by the navigation operations.
import { useEffect, useMemo, useRef, useState } from 'react';
import { createNavigation } from './navigation';
import { formatRoute, parseRoute, type Route } from './routes';

export function useRoute() {
  const [route, setRoute] = useState<Route>(() => parseRoute(window.location.pathname));
  const current = useRef(route);
  current.current = route;

  useEffect(() => {
    const canonical = formatRoute(parseRoute(window.location.pathname));
    if (canonical !== window.location.pathname) window.history.replaceState(null, '', canonical);
    const onPop = () => setRoute(parseRoute(window.location.pathname));
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  const navigation = useMemo(
    () =>
      createNavigation(
        window.history,
        window.location,
        () => current.current,
        (next) => {
          current.current = next;
          setRoute(next);
        },
      ),
    [],
  );
  return { route, navigation };
}
