// SPDX-License-Identifier: GPL-3.0-or-later
import { useLayoutEffect, useMemo, useState } from "preact/hooks";
import type { Backend } from "../bridge";
import { listenForDrops } from "../drop";
import type { CatalogueLoader } from "../i18n";
import { listenForShortcuts } from "../keyboard";
import { PageStore } from "../store";
import { CloseConfirm } from "./CloseConfirm";
import { DownloadsScreen } from "./DownloadsScreen";
import { LoadingLayout } from "./LoadingLayout";
import { RemoveConfirm } from "./RemoveConfirm";
import { SettingsScreen } from "./SettingsScreen";
import { ShortcutsSheet } from "./ShortcutsSheet";
import { TitleBar } from "./TitleBar";

export function App(props: { backend: Backend; loadCatalogue?: CatalogueLoader }) {
  const { backend, loadCatalogue } = props;
  const store = useMemo(() => new PageStore(backend, loadCatalogue), [backend, loadCatalogue]);
  const [state, setState] = useState(() => store.getState());

  useLayoutEffect(() => {
    const unsubscribe = store.subscribe(() => setState(store.getState()));
    store.start();
    const stopDrops = listenForDrops(window, store.dropAddress);
    const stopShortcuts = listenForShortcuts(window, store);
    return () => {
      stopShortcuts();
      stopDrops();
      unsubscribe();
      store.dispose();
    };
  }, [store]);

  if (!state.initialLoadDone) return <LoadingLayout />;

  return (
    <main class="app-shell">
      <TitleBar screen={state.screen} store={store} />
      {state.screen === "settings" ? (
        <SettingsScreen state={state} store={store} />
      ) : (
        <DownloadsScreen state={state} store={store} />
      )}
      <RemoveConfirm state={state} store={store} />
      <CloseConfirm state={state} store={store} />
      {state.shortcutsOpen && <ShortcutsSheet store={store} />}
    </main>
  );
}
