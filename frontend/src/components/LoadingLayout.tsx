// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { Download } from "lucide-preact";
import "./LoadingLayout.css";

export function LoadingLayout() {
  return (
    <main class="app-shell layout-loading" data-drag-region>
      <div class="layout-loader" data-drag-region>
        <div class="brand-mark">
          <Download size={16} strokeWidth={2.3} />
        </div>
        <div class="layout-spinner" role="status" aria-label={t`Loading`} />
      </div>
    </main>
  );
}
