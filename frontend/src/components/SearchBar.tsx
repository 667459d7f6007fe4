// SPDX-License-Identifier: GPL-3.0-or-later
import { c, t } from "ttag";
import { Search } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { formatNumber } from "../format";
import { statusFilters, warmSearch } from "../search";
import type { Derived, PageState, PageStore } from "../store";
import "./SearchBar.css";

/** The search field and the status chips above the list. */
export function SearchBar({
  state,
  derived,
  store,
}: {
  state: PageState;
  derived: Derived;
  store: PageStore;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (state.searchFocus > 0) field.current?.focus();
  }, [state.searchFocus]);
  // The history as it was when the field appeared; later entries fold as they are met.
  const { downloadList } = state;
  useEffect(() => warmSearch(downloadList), []);
  return (
    <div class="library-search">
      <div class="search-field">
        <Search class="search-icon" size={13} strokeWidth={2} aria-hidden="true" />
        <input
          ref={field}
          type="search"
          aria-label={t`Search downloads`}
          placeholder={t`Search downloads`}
          value={state.searchText}
          onInput={(event) => store.setSearchText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape" && state.searchText) {
              event.preventDefault();
              store.clearSearch();
            }
          }}
        />
      </div>
      <div class="filter-chips" role="group" aria-label={c("filter").t`Show`}>
        {statusFilters().map(([filter, label]) => (
          <button
            key={filter}
            type="button"
            class={`filter-chip${state.statusFilter === filter ? " active" : ""}`}
            aria-pressed={state.statusFilter === filter}
            onClick={() => store.setStatusFilter(filter)}
          >
            {label}
            <span class="filter-count">{formatNumber(derived.filterCounts[filter])}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** Nothing shown: says so, with the way back. */
export function NoMatch({ state, store }: { state: PageState; store: PageStore }) {
  const text = state.searchText.trim();
  // Translators: ${ text } is what was typed into the search field.
  const heading = text ? t`No downloads match “${text}”` : t`No downloads match this filter`;
  return (
    <div class="download-list">
      <div class="empty-state no-match">
        <h3>{heading}</h3>
        {text ? (
          <button type="button" class="install-guide-button" onClick={store.clearSearch}>
            {t`Clear search`}
          </button>
        ) : (
          <button
            type="button"
            class="install-guide-button"
            onClick={() => store.setStatusFilter("all")}
          >
            {t`Show all`}
          </button>
        )}
      </div>
    </div>
  );
}
