import { Download, Trash2 } from "lucide-preact";
import { footerService, footerServiceLink } from "../config";
import { derive, type PageState, type PageStore } from "../store";
import { DownloadCard } from "./DownloadCard";

export function Library({ state, store }: { state: PageState; store: PageStore }) {
  const { completeCount, selectableItems, selectedCount, allSelected } = derive(state);
  // Ids are unique in the backend, but a start reply and its first event may both be listed.
  const seen = new Map<string, number>();
  const cardKey = (id: string) => {
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return n === 0 ? id : `${id}#${n}`;
  };
  return (
    <section class="library">
      <div class="section-heading">
        <div class="section-title">
          <h2>Downloads</h2>
          <span class="count-pill">{completeCount}</span>
        </div>
        {selectableItems.length > 0 && (
          <div class="library-actions">
            <label class="select-all-control">
              <input type="checkbox" checked={allSelected} onChange={store.toggleSelectAll} />
              <span class="select-box" aria-hidden="true" />
              Select all
            </label>
            <button
              type="button"
              class="bulk-delete-button"
              aria-label={`Remove ${selectedCount} selected downloads`}
              title="Remove selected downloads from history (keeps files)"
              disabled={selectedCount === 0}
              onClick={() => void store.removeSelected()}
            >
              <Trash2 size={13} strokeWidth={1.9} />
              <span>{selectedCount}</span>
            </button>
          </div>
        )}
      </div>
      <div class="download-list">
        {state.downloadList.length === 0 ? (
          <div class="empty-state">
            <div class="empty-icon">
              <Download size={21} />
            </div>
            <h3>Paste a link to download</h3>
            <p>
              Supports including Facebook / Youtube / Tiktok / Instagram / Threads and over 1500
              sites
            </p>
          </div>
        ) : (
          state.downloadList.map((item) => (
            <DownloadCard
              key={cardKey(item.id)}
              item={item}
              selected={state.selectedIds.has(item.id)}
              store={store}
            />
          ))
        )}
      </div>
      <footer class="section-footer legal">
        Generate videos and growth your channels with{" "}
        <a href={footerServiceLink()} target="_blank" rel="noreferrer">
          {footerService.name}
        </a>
      </footer>
    </section>
  );
}
